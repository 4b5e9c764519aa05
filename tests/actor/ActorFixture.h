// Fixtures for the actor tests: definitions assembled from step records, written with the archive
// writer into a throw-away game folder, and loaded by the real library with real scripts.
#pragma once

#include "GameFolder.h"
#include "actor/ActorLibrary.h"
#include "actor/ActorManager.h"
#include "actordata/ActorArchive.h"
#include "actordata/MotionSteps.h"
#include "app/ScriptClasses.h"
#include "script/XtalHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

namespace fixture {

inline std::shared_ptr<IScript> img(const std::string& key, int wait, int offsetX = 8, int offsetY = 16, int x = 0,
                                    int y = 0) {
    auto s = std::make_shared<CScriptImg>();
    s->img_key = key;
    s->img_wait = wait;
    s->img_x = x;
    s->img_y = y;
    s->img_offset_x = offsetX;
    s->img_offset_y = offsetY;
    return s;
}
inline std::shared_ptr<IScript> move(double vx, double vy, double gx = 0, double gy = 0, bool gravity = false) {
    auto s = std::make_shared<CScriptMove>();
    s->move_x = vx;
    s->move_y = vy;
    s->grav_x = gx;
    s->grav_y = gy;
    s->grav_x_disable = !gravity;
    s->grav_y_disable = !gravity;
    s->grav_x_limit_disable = true;
    s->grav_y_limit_disable = true;
    return s;
}
inline std::shared_ptr<IScript> hit(int group, int x1, int y1, int x2, int y2, int target, bool disable = false) {
    auto s = std::make_shared<CScriptHit>();
    s->group = group;
    s->x1 = x1;
    s->y1 = y1;
    s->x2 = x2;
    s->y2 = y2;
    s->target_group = target;
    s->disable = disable;
    return s;
}
inline std::shared_ptr<IScript> transition(const std::string& motion, int step) {
    auto s = std::make_shared<CScriptTransition>();
    s->motion = motion;
    s->step = step;
    return s;
}
inline std::shared_ptr<IScript> script(const std::string& function) {
    auto s = std::make_shared<CScriptXtal>();
    s->function_name = function;
    return s;
}
inline std::shared_ptr<IScript> exitStep() { return std::make_shared<CScriptExit>(); }

// A game folder that is the working directory while it lives, with the library and the actor
// manager emptied for each test and the engine classes published.
class ActorGame {
public:
    ActorGame() : cwd_(folder_.path()) {
        CXtalHost::instance();
        registerScriptClasses();
        CActorManager::instance().init();
        CActorLibrary::instance().presets.clear();
    }
    ~ActorGame() {
        CActorManager::instance().init();
        CActorLibrary::instance().presets.clear();
    }

    // Writes data/actor/<name>/code/preset.act (and script.xtal when given).
    void actor(const std::string& name, actorPreset preset, const std::string& script = "") const {
        folder_.write("data/actor/" + name + "/code/preset.act", writePreset(preset));
        if (!script.empty()) folder_.write("data/actor/" + name + "/code/script.xtal", script);
    }
    void write(const std::string& relative, const std::string& bytes) const { folder_.write(relative, bytes); }
    void load() const { CActorLibrary::instance().loadAll(); }
    const std::filesystem::path& path() const { return folder_.path(); }

private:
    GameFolder folder_;
    WorkingDirectory cwd_;
};

// One motion "m" of the given steps (plus any further motions), texture list as given.
inline actorPreset preset(std::initializer_list<std::pair<std::string, Motion>> motions, bool passive = false,
                          std::vector<std::string> textures = {}) {
    actorPreset p;
    for (const auto& [name, steps] : motions) p.motion_map.emplace(name, steps);
    p.xtal_passive = passive;
    p.texture_list = std::move(textures);
    return p;
}

// Captures what the engine prints on standard output (script errors, reports), or on standard
// error with `fd` 2, while it lives.
class CapturedOutput {
public:
    explicit CapturedOutput(int fd = 1) : fd_(fd) {
        std::fflush(nullptr);
        std::cout.flush();
        std::cerr.flush();
        saved_ = dup(fd_);
        file_ = std::tmpfile();
        dup2(fileno(file_), fd_);
    }
    ~CapturedOutput() { text(); }
    std::string text() {
        if (saved_ >= 0) {
            std::fflush(nullptr);
            std::cout.flush();
            std::cerr.flush();
            dup2(saved_, fd_);
            close(saved_);
            saved_ = -1;
            std::rewind(file_);
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text_.append(buffer, n);
            std::fclose(file_);
        }
        return text_;
    }

private:
    int fd_;
    int saved_ = -1;
    std::FILE* file_ = nullptr;
    std::string text_;
};

} // namespace fixture
