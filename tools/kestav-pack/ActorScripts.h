// ActorScripts: inside an archive the engine reads an actor's compiled code/code.byte, never its
// code/script.xtal, so the packer compiles each actor script into the code.byte beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// True for data/actor/NAME/code/script.xtal (judged by the path's last four folders).
bool isActorScript(const std::filesystem::path& file);
// True for a code.byte that the compiled script.xtal beside it replaces in the archive.
bool isReplacedBytecode(const std::filesystem::path& file);
// The script compiled to bytecode, or none with the compiler's message (naming the file) in `error`.
std::optional<std::string> compileActorScript(const std::filesystem::path& file, std::string& error);
