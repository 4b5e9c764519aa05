#include "GameFolder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

GameFolder::GameFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestav-game-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary game folder");
    // The game is a folder inside a scratch folder of its own, so what tests write beside it
    // (state hashes, screenshots, captured output) goes when the scratch folder goes.
    path_ = std::filesystem::path(pattern) / "game";
    std::filesystem::create_directory(path_);
}

GameFolder::~GameFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_.parent_path(), ignored);
}

void GameFolder::write(const std::string& relative, const std::string& bytes) const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

WorkingDirectory::WorkingDirectory(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

WorkingDirectory::~WorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}
