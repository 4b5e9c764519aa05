// ActorJson: the JSON form of preset.act and command.dat in which game makers write and read actors.
//
// A document is an object with one key, "Preset" or "Command", mirroring the archive's top
// element; inside, the archive's element names are the keys (docs/actor-json.md). Names are
// UTF-8 in JSON and Shift-JIS in the records; a name that has no form in the other encoding is
// an error, so that dump and build never alter a name.
#pragma once

#include "actordata/ActorPreset.h"
#include "actordata/Command.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

using Json = nlohmann::ordered_json;

enum class ActorFileKind { Preset, Command };

// Steps that stand in more than one place get an "id" where first shown and {"ref": id} after.
std::optional<Json> presetToJson(const actorPreset& preset, std::string& error);
std::optional<Json> commandToJson(const CCommand& commands, std::string& error);

// The kind of document, or none (with `error`) when its top level is neither.
std::optional<ActorFileKind> jsonKind(const Json& document, std::string& error);
std::optional<actorPreset> presetFromJson(const Json& document, std::string& error);
std::optional<CCommand> commandFromJson(const Json& document, std::string& error);
