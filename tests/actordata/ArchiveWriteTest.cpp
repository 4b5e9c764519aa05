// Writing archives with the same definitions: what is written reads back the same.
#include "actordata/ActorArchive.h"
#include "actordata/MotionSteps.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

namespace {

// Writes records back to archive text and reads them again. hero.act is read, written, re-read and
// written once more; byte-equal outputs stand for equal records because every field is written. A
// preset built in two insertion orders must write the same bytes, and a hand-built command table
// must keep its lenient direction, buttons, frames and false trigger. The 1.00000000000000006e-01
// form checks that reals are printed with 17 significant digits, enough to restore the double
// exactly.
TEST(ArchiveWrite, PresetRoundTripKeepsFieldsAndSharing) {
    std::string error;
    const auto original = readPreset(fixtureBytes("hero.act"), "hero.act", error);
    ASSERT_TRUE(original) << error;
    const std::string written = writePreset(original->preset);
    EXPECT_NE(written.find("class_name=\"CScriptImg\""), std::string::npos);
    EXPECT_NE(written.find("<move_x>1.00000000000000006e-01</move_x>"), std::string::npos)
        << "reals are written with 17 significant digits";

    const auto reread = readPreset(written, "written.act", error);
    ASSERT_TRUE(reread) << error;
    // Every field is written, so equal bytes mean equal records.
    EXPECT_EQ(writePreset(reread->preset), written);
    const auto& motions = reread->preset.motion_map;
    EXPECT_EQ(motions.at("walk")[0], motions.at("stand")[0]) << "a shared step stays one object";
    EXPECT_EQ(motions.at("\x97\xA7\x82\xBF").at(0), motions.at("stand")[0]);
    EXPECT_TRUE(reread->preset.xtal_passive);
}

// Eight names share one step object and are inserted in opposite orders. Equal bytes show that
// names come out in a set order and that the shared step gets the same object id either way.
TEST(ArchiveWrite, OutputDoesNotDependOnInsertionOrder) {
    const auto exitStep = std::make_shared<CScriptExit>();
    actorPreset a;
    actorPreset b;
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"}) a.motion_map[name] = {exitStep};
    for (const char* name : {"h", "g", "f", "e", "d", "c", "b", "a"}) b.motion_map[name] = {exitStep};
    EXPECT_EQ(writePreset(a), writePreset(b));
}

TEST(ArchiveWrite, CommandRoundTripKeepsLenientEntriesAndTrigger) {
    CCommand commands;
    auto& preset = commands.command_map["dash"];
    preset.command = {CCommand::COMMAND_RIGHT, CCommand::commandType(CCommand::COMMAND_LOOSE | CCommand::COMMAND_RIGHT)};
    preset.button = {CCommand::buttonType(0x30)};
    preset.command_frame = 8;
    preset.button_frame = 2;
    preset.trigger = false;
    // operator[] alone adds an entry with default fields, so an empty preset must round-trip as
    // well.
    commands.command_map["none"];

    std::string error;
    const auto reread = readCommand(writeCommand(commands), "command.dat", error);
    ASSERT_TRUE(reread) << error;
    const auto& dash = reread->command_map.at("dash");
    EXPECT_EQ(dash.command, preset.command);
    EXPECT_EQ(dash.button, preset.button);
    EXPECT_EQ(dash.command_frame, 8);
    EXPECT_EQ(dash.button_frame, 2);
    EXPECT_FALSE(dash.trigger);
    EXPECT_TRUE(reread->command_map.at("none").command.empty());
}

} // namespace
