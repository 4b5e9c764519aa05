// Scene scripts: init and passive around the slots, scene changes from slots and from passive,
// and the error lines a broken scene prints.
#include "app/ScriptClasses.h"
#include "scene/SceneManager.h"
#include "script/XtalHost.h"

#include "GameFolder.h"

#include "xtal/Bind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

// Scenes a and b print a line from init and from passive, so the capture shows exactly which
// function ran and in what order.
class Scenes : public ::testing::Test {
protected:
    void SetUp() override {
        CXtalHost::instance();
        registerScriptClasses();
        game.write("data/scene/a.xtal", "init: fun(scene) { \"a init\".p; }\n"
                                         "passive: fun(scene) { \"a passive\".p; }\n");
        game.write("data/scene/b.xtal", "init: fun(scene) { \"b init\".p; }\n"
                                         "passive: fun(scene) { \"b passive\".p; }\n");
    }
    // A slot that prints its text and a newline to the same stdout the scripts print to, so slot
    // and script output interleave in one capture; the text pointer is kept, so it must outlive
    // the slot.
    std::function<void()> say(const char* text) {
        return [text] {
            std::fputs(text, stdout);
            std::fputc('\n', stdout);
        };
    }
    std::string frame() {
        ::testing::internal::CaptureStdout();
        scenes.runFrame();
        return ::testing::internal::GetCapturedStdout();
    }
    std::string change(const char* name) {
        ::testing::internal::CaptureStdout();
        scenes.changeScene(name);
        return ::testing::internal::GetCapturedStdout();
    }
    GameFolder game;
    WorkingDirectory inGame{game.path()};
    CSceneManager scenes;
};

// A change runs only the new init; each frame then runs the slots first and the scene's passive
// after them.
TEST_F(Scenes, InitOnChangeThenSlotsThenPassiveEachFrame) {
    scenes.addSlot(5, say("slot 5"));
    EXPECT_EQ("a init\n", change("a"));
    EXPECT_EQ("slot 5\na passive\n", frame());
    EXPECT_EQ("b init\n", change("b"));
    EXPECT_EQ("slot 5\nb passive\n", frame()) << "slots survive a scene change";
}

TEST_F(Scenes, ChangeFromPassiveFinishesTheOldPassive) {
    game.write("data/scene/c.xtal", "init: fun(scene) { }\n"
                                     "passive: fun(scene) { \"c before\".p; scene.changeScene(\"b\"); \"c after\".p; }\n");
    change("c");
    // b's init runs at once inside c's passive, yet c's passive still finishes; b's passive first
    // runs on the following frame.
    EXPECT_EQ("c before\nb init\nc after\n", frame());
    EXPECT_EQ("b passive\n", frame());
}

TEST_F(Scenes, ChangeFromASlotRunsTheNewPassiveInTheSameFrame) {
    change("a");
    // The slot removes itself first so the change happens once; slot 2 still runs after it and b's
    // passive follows in the same frame.
    scenes.addSlot(1, [this] {
        scenes.removeSlot(1);
        scenes.changeScene("b");
    });
    scenes.addSlot(2, say("slot 2"));
    EXPECT_EQ("b init\nslot 2\nb passive\n", frame());
}

TEST_F(Scenes, ClearSlotFromScriptStopsLaterSlotsButNotPassive) {
    game.write("data/scene/clear.xtal", "init: fun(scene) { }\n"
                                         "passive: fun(scene) { \"passive\".p; }\n"
                                         "clear: fun(scene) { scene.clearSlot(); }\n");
    change("clear");
    // Slot 1 calls the script's clear member with the manager; clearSlot there drops slot 2 before
    // it runs, but passive still runs and no slot is left.
    scenes.addSlot(1, [this] { CXtalHost::callMember(scenes.sceneCode.get(), "clear", {xtal::ref(&scenes)}); });
    scenes.addSlot(2, say("slot 2"));
    EXPECT_EQ("passive\n", frame());
    EXPECT_TRUE(scenes.slotConnections.empty());
}

TEST_F(Scenes, RemoveSlotFromScript) {
    // Removing a number that has no slot, such as 99, does nothing.
    game.write("data/scene/remove.xtal", "init: fun(scene) { scene.removeSlot(2); scene.removeSlot(99); }\n"
                                          "passive: fun(scene) { }\n");
    scenes.addSlot(1, say("slot 1"));
    scenes.addSlot(2, say("slot 2"));
    change("remove");
    EXPECT_EQ("slot 1\n", frame());
}

TEST_F(Scenes, ASceneWithoutAFileCallsNothing) {
    change("a");
    ::testing::internal::CaptureStderr();
    // A missing scene file prints nothing to stdout and one warning to stderr, leaves no scene
    // code, and slots keep running without repeating the warning.
    EXPECT_EQ("", change("nowhere"));
    EXPECT_EQ("kestav: warning: data/scene/nowhere.xtal: there is no such file, so the scene \"nowhere\" has no "
              "script to run\n",
              ::testing::internal::GetCapturedStderr());
    EXPECT_FALSE(scenes.sceneCode);
    scenes.addSlot(1, say("slot 1"));
    EXPECT_EQ("slot 1\n", frame()) << "no error line every frame";
}

TEST_F(Scenes, ScriptErrorsArePrintedAndTheSceneStays) {
    game.write("data/scene/broken.xtal", "init: fun(scene) { \"init\".p; missing_in_init(); }\n"
                                          "passive: fun(scene) { \"passive\".p; missing_in_passive(); }\n");
    const std::string init = change("broken");
    // Position 0 means the init line comes first, before the error text that follows it.
    EXPECT_EQ(0u, init.find("init\n"));
    EXPECT_NE(std::string::npos, init.find("missing_in_init")) << init;
    const std::string first = frame();
    EXPECT_EQ(0u, first.find("passive\n")) << first;
    EXPECT_NE(std::string::npos, first.find("missing_in_passive")) << first;
    // The second frame prints only the passive line, because the repeated error is counted instead
    // of printed.
    EXPECT_EQ("passive\n", frame()) << "the scene goes on; the same error again is counted, not printed";
    CXtalHost::instance().flushRepeatedErrors();
}

TEST_F(Scenes, AMissingInitOrPassiveIsNamedOnceWhenTheSceneStarts) {
    const struct {
        const char* why;
        const char* scene;
        const char* warning;
    } kCases[] = {
        {"no passive", "init: fun(scene) { }\n",
         "kestav: warning: data/scene/s.xtal: the scene has no passive function; the engine skips it\n"},
        {"no init", "passive: fun(scene) { }\n",
         "kestav: warning: data/scene/s.xtal: the scene has no init function; the engine skips it\n"},
        {"neither", "1;\n",
         "kestav: warning: data/scene/s.xtal: the scene has no init function; the engine skips it\n"
         "kestav: warning: data/scene/s.xtal: the scene has no passive function; the engine skips it\n"},
    };
    // Each case rewrites the same s.xtal; "1;" defines neither function, so it gets both warnings,
    // init's first, and a frame after the change prints nothing anywhere.
    for (const auto& c : kCases) {
        game.write("data/scene/s.xtal", c.scene);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ("", change("s")) << c.why;
        EXPECT_EQ(c.warning, ::testing::internal::GetCapturedStderr()) << c.why;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ("", frame()) << c.why << ": nothing every frame";
        EXPECT_EQ("", ::testing::internal::GetCapturedStderr()) << c.why;
    }
}

} // namespace
