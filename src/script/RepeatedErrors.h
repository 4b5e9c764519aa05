// RepeatedErrors: keeps a script error that repeats frame after frame (one failing call in a
// passive function) from flooding the output. Each error is printed the first time; while it
// repeats it is counted, and printed again with its count at most every 60 frames, or when it
// stops repeating, so every occurrence is accounted for:
//   "TEXT (the same error 59 more times)" stands for this line and 59 that were not printed.
#pragma once

#include <string>
#include <vector>

class RepeatedErrors {
public:
    static constexpr int kFrames = 60;

    // The lines to print now for `text` raised during `frame`: the count lines of errors that
    // have stopped repeating, then `text` itself when it is new or its 60 frames are over.
    std::vector<std::string> report(const std::string& text, int frame);
    // The count lines of every error with occurrences not printed yet (at the end of the run).
    std::vector<std::string> flush();

private:
    struct Seen {
        std::string text;
        int lastLine = 0;  // frame of its last printed line
        int lastSeen = 0;  // frame of its last occurrence
        int pending = 0;   // occurrences since that line, none of them printed
    };
    static std::string line(const Seen& seen);

    std::vector<Seen> seen_; // the errors of the last 60 frames, in order of first appearance
};
