// ActorArchive: reads and writes preset.act and command.dat, the actor data's XML archives.
//
// Reading takes the file's bytes (the caller reads the file whole) and the file name for
// messages; a rejected archive yields no value and an error naming the file, the line the
// reader had reached and the reader's message. Writing produces the archive text for the same
// records, in the form of the archive library this program is built with.
#pragma once

#include "actordata/ActorPreset.h"
#include "actordata/Command.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct LoadedPreset {
    actorPreset preset;
    std::vector<std::string> warnings; // one line per step the motion check marked ignored
};

std::optional<LoadedPreset> readPreset(std::string_view bytes, const std::string& fileName, std::string& error);
std::optional<CCommand> readCommand(std::string_view bytes, const std::string& fileName, std::string& error);

// Map entries are written in byte order of their keys, so the same records give the same file.
std::string writePreset(const actorPreset& preset);
std::string writeCommand(const CCommand& commands);
