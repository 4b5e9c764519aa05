// GameReload: puts edited game files into the running game at a frame boundary (--watch, and F5
// of the debug mode), keeping the game where it is:
//   data/scene/<current>.xtal       the scene's code is replaced; slots stay, init does not run again
//   data/actor/<a>/code/script.xtal the definition's script: passive, script steps (their function
//                                   table rebuilt) and live actors' reaction handlers call the new one
//   data/actor/<a>/code/preset.act, command.dat   a new definition (see CActorLibrary::reloadDefinition)
//   data/actor/<a>/tex/<file>       the texture is loaded again into the same handle
//   data/map/<current>/...          the current map is rebuilt in its place; no actor is placed
//   data/xtal/...                   every library script again, in the order of define.txt
// A file that does not compile or load is reported once, naming it (standard error, and the
// debug mode's error bar); the old version keeps running and the next save tries again.
#pragma once

#include <string>
#include <vector>

class GameReload {
public:
    // `changed`: paths relative to the game folder, with '/' separators. Paths of other files
    // (another scene, another map, the settings) need nothing and are skipped.
    void reload(const std::vector<std::string>& changed);
    // Every kind above, for the current scene and map and for every actor.
    void reloadEverything();

    // Failures reported so far, and the last one's message.
    int failures() const { return failures_; }
    const std::string& lastFailure() const { return lastFailure_; }

private:
    void fail(const std::string& file, const std::string& reason);
    void reloadLibraries();
    void reloadDefinition(const std::string& actor);
    void reloadActorScript(const std::string& actor);
    void reloadTexture(const std::string& actor, const std::string& texture);
    void rebuildMap();
    void reloadScene();

    int failures_ = 0;
    std::string lastFailure_;
};
