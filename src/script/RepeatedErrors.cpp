/*
 * Collapses repeated error texts, matched exactly, into occasional summary lines. report prints a
 * new text at once, counts its repeats and prints one summary per kFrames window, and drops texts
 * idle longer than that after stating their count. flush states every pending count and forgets
 * everything.
 */
#include "script/RepeatedErrors.h"

#include "util/Diagnostics.h"
#include "util/Messages.h"

#include <algorithm>

std::string RepeatedErrors::line(const Seen& seen) {
    // With pending 3 the line is the text plus a note of 2 more times.
    if (seen.pending <= 1) return seen.text;
    return seen.text + " (" +
           diag::formatMessage(messages::text("the same error {} more times"), {std::to_string(seen.pending - 1)}) +
           ")";
}

std::vector<std::string> RepeatedErrors::report(const std::string& text, int frame) {
    std::vector<std::string> lines;
    // Errors not seen for 60 frames have stopped: their count is said and they are forgotten.
    std::erase_if(seen_, [&](const Seen& s) {
        if (frame - s.lastSeen <= kFrames) return false;
        if (s.pending > 0) lines.push_back(line(s));
        return true;
    });
    const auto found = std::find_if(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.text == text; });
    if (found == seen_.end()) {
        // Printed now, so nothing is pending.
        seen_.push_back(Seen{text, frame, frame, 0});
        lines.push_back(text);
        return lines;
    }
    ++found->pending;
    found->lastSeen = frame;
    // Repeats inside the window are only counted.
    if (frame - found->lastLine >= kFrames) {
        lines.push_back(line(*found));
        found->pending = 0;
        found->lastLine = frame;
    }
    return lines;
}

std::vector<std::string> RepeatedErrors::flush() {
    std::vector<std::string> lines;
    for (const Seen& s : seen_)
        if (s.pending > 0) lines.push_back(line(s));
    seen_.clear();
    return lines;
}
