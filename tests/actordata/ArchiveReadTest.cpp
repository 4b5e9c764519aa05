// Reading preset.act and command.dat archives: the stored version-10 form, class versions,
// shared steps, names as bytes, and every way a damaged archive must be turned away.
#include "actordata/ActorArchive.h"
#include "actordata/MotionSteps.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Reads archives in the Boost.Serialization XML form and checks the records built from them: a
// minimal preset, one with every step class plus shared steps and Shift-JIS names, new and old
// command tables, and older class versions built by onePresetArchive. The damaged-input tests edit
// a good fixture with replaced or cutBefore, which throw when their marker is missing, so a
// changed fixture cannot quietly turn a case into a copy of the good file. A refusal must return
// an empty result and an error that begins with the file name. mustReadPreset and stepAs keep the
// passing tests short.
const std::string kTachi = "\x97\xA7\x82\xBF";           // a motion name in Shift-JIS
const std::string kArukiPng = "\x95\xE0\x82\xAB.png";    // a texture name in Shift-JIS
const std::string kHadou = "\x94\x67\x93\xAE\x8C\x9D";   // a command name in Shift-JIS

// Returns the step at index viewed as Step. The kind check is only an EXPECT, so a mismatch is
// reported with the index and the test carries on. at() throws when the index is past the end.
template <typename Step>
const Step& stepAs(const Motion& motion, std::size_t index) {
    const IScript* step = motion.at(index).get();
    EXPECT_EQ(step->kind(), Step::stepKind) << "step " << index;
    return static_cast<const Step&>(*step);
}

// Turns a failed read into an exception that carries the reader's message, so a test using it
// fails with that text instead of touching an empty result. The record is moved out.
LoadedPreset mustReadPreset(const std::string& bytes, const std::string& name = "preset.act") {
    std::string error;
    auto loaded = readPreset(bytes, name, error);
    if (!loaded) throw std::runtime_error(error);
    return std::move(*loaded);
}

// Compares the object bytes rather than using ==, so the test proves that the exact double came
// back, and it would tell 0.0 from -0.0.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The fixture's line ends are CRLF, so this test also shows that the reader accepts them between
// tags.
TEST(ArchiveRead, ExamplePresetWithWindowsLineEnds) {
    const LoadedPreset loaded = mustReadPreset(fixtureBytes("example.act"));
    const actorPreset& preset = loaded.preset;
    ASSERT_EQ(preset.motion_map.size(), 1u);
    const Motion& stand = preset.motion_map.at("stand");
    ASSERT_EQ(stand.size(), 2u);
    const auto& img = stepAs<CScriptImg>(stand, 0);
    EXPECT_EQ(img.img_key, "stand.png");
    EXPECT_EQ(img.img_wait, 4);
    EXPECT_EQ(img.img_x, 2);
    EXPECT_EQ(img.img_y, -3);
    EXPECT_EQ(img.img_offset_x, 32);
    EXPECT_EQ(img.img_offset_y, 64);
    // Reading loads no texture, so each image step's cache starts out empty.
    EXPECT_EQ(img.cachedTexture, platform::noHandle);
    EXPECT_EQ(stand[1]->kind(), StepKind::Exit);
    EXPECT_EQ(preset.tex_scale, 1.5);
    EXPECT_EQ(preset.texture_list, std::vector<std::string>{"stand.png"});
    EXPECT_FALSE(preset.xtal_passive);
    EXPECT_TRUE(loaded.warnings.empty());
}

// hero.act covers each step class once in stand, shares one image step across three motions, and
// repeats a motion name.
TEST(ArchiveRead, EveryStepClassWithSharedStepsAndShiftJisNames) {
    const LoadedPreset loaded = mustReadPreset(fixtureBytes("hero.act"));
    const actorPreset& preset = loaded.preset;
    EXPECT_TRUE(loaded.warnings.empty());

    // Five entries, the second "stand" dropped: the first of duplicate names wins.
    ASSERT_EQ(preset.motion_map.size(), 4u);
    const Motion& stand = preset.motion_map.at("stand");
    ASSERT_EQ(stand.size(), 9u);
    // A motion with no steps is kept as an empty list, not dropped.
    EXPECT_TRUE(preset.motion_map.at("empty").empty());

    const auto& img = stepAs<CScriptImg>(stand, 0);
    EXPECT_EQ(img.img_key, "stand.png");
    EXPECT_EQ(img.img_wait, 3);
    EXPECT_EQ(img.img_offset_y, 48);

    const auto& move = stepAs<CScriptMove>(stand, 1);
    // 0.1 has no exact double, so the 17-digit text in the archive must round to the very same
    // bits.
    EXPECT_TRUE(sameBits(move.move_x, 0.1)) << "17 significant digits read back as the same double";
    EXPECT_FALSE(move.move_x_disable);
    EXPECT_EQ(move.move_y, -2.5);
    EXPECT_TRUE(move.move_y_disable);
    EXPECT_TRUE(sameBits(move.grav_y, 0.5));
    // -10/3 is inexact too, which gives a second check of the decimal-to-double rounding.
    EXPECT_TRUE(sameBits(move.grav_x_limit, -10.0 / 3.0));
    EXPECT_TRUE(move.grav_x_limit_disable);
    EXPECT_EQ(move.grav_y_limit, 8.0);
    EXPECT_FALSE(move.grav_y_limit_disable);

    const auto& hit = stepAs<CScriptHit>(stand, 2);
    EXPECT_EQ(std::vector<int>({hit.x1, hit.y1, hit.x2, hit.y2, hit.group, hit.target_group}),
              std::vector<int>({-10, -40, 10, 0, 3, 4}));
    EXPECT_FALSE(hit.disable);
    EXPECT_FALSE(hit.ignored);

    const auto& scaling = stepAs<CScriptScaling>(stand, 3);
    EXPECT_EQ(scaling.x, 1.5);
    EXPECT_EQ(scaling.y, 2.25);
    EXPECT_TRUE(scaling.y_disable);
    EXPECT_EQ(scaling.dynamic_x, -0.125);
    EXPECT_TRUE(scaling.dynamic_y_disable);

    const auto& rotation = stepAs<CScriptRotation>(stand, 4);
    EXPECT_EQ(rotation.z, 90.0);
    EXPECT_EQ(rotation.dynamic_z, 1.25);
    EXPECT_TRUE(rotation.dynamic_z_disable);

    const auto& blend = stepAs<CScriptBlend>(stand, 5);
    EXPECT_EQ(std::vector<int>({blend.type, blend.factor, blend.dynamic_factor}), std::vector<int>({2, 128, -4}));

    EXPECT_EQ(stepAs<CScriptSE>(stand, 6).name, "hit & run <1>") << "entities are decoded";
    EXPECT_EQ(stepAs<CScriptXtal>(stand, 7).function_name, "onStand");

    // The transition's target is a motion name, compared here as raw bytes.
    const auto& transition = stepAs<CScriptTransition>(stand, 8);
    EXPECT_EQ(transition.motion, kTachi) << "Shift-JIS bytes pass through unchanged";
    EXPECT_EQ(transition.step, 1);

    // The image step written once and referenced twice is one object in all three places.
    const Motion& walk = preset.motion_map.at("walk");
    const Motion& tachi = preset.motion_map.at(kTachi);
    ASSERT_EQ(walk.size(), 2u);
    ASSERT_EQ(tachi.size(), 3u);
    // Pointer equality shows that the reader gives out the object made for an object_id again at
    // each later reference to it.
    EXPECT_EQ(walk[0], stand[0]);
    EXPECT_EQ(tachi[0], stand[0]);
    // Writing through one motion's pointer and reading through another's proves that the two share
    // storage and not merely equal fields.
    static_cast<CScriptImg&>(*walk[0]).cachedTexture = platform::GraphHandle{7};
    EXPECT_EQ(img.cachedTexture, platform::GraphHandle{7}) << "one cache serves every place the step stands";

    // A later object of an already seen class is a new object with its own fields.
    const auto& second = stepAs<CScriptImg>(tachi, 1);
    EXPECT_NE(tachi[1], stand[0]);
    EXPECT_EQ(second.img_key, kArukiPng);
    EXPECT_EQ(second.img_wait, 2);
    EXPECT_EQ(stepAs<CScriptTransition>(tachi, 2).motion, "stand");

    EXPECT_EQ(preset.tex_scale, 2.0);
    EXPECT_EQ(preset.texture_list, (std::vector<std::string>{"stand.png", kArukiPng}));
    EXPECT_TRUE(preset.xtal_passive);
}

TEST(ArchiveRead, ExampleCommandTable) {
    std::string error;
    const auto commands = readCommand(fixtureBytes("example_command.dat"), "command.dat", error);
    ASSERT_TRUE(commands) << error;
    ASSERT_EQ(commands->command_map.size(), 1u);
    const auto& hadou = commands->command_map.at("hadou");
    EXPECT_EQ(hadou.command, (std::vector<CCommand::commandType>{CCommand::COMMAND_DOWN, CCommand::COMMAND_DOWN_RIGHT}));
    EXPECT_EQ(hadou.button, std::vector<CCommand::buttonType>{CCommand::buttonType(16)});
    EXPECT_EQ(hadou.command_frame, 10);
    EXPECT_EQ(hadou.button_frame, 3);
    EXPECT_TRUE(hadou.trigger);
}

// commands_v1.dat uses class version 1 of the command preset, which has no trigger element, and it
// lists one name twice.
TEST(ArchiveRead, OldCommandPresetsTriggerAndFirstDuplicateWins) {
    std::string error;
    const auto commands = readCommand(fixtureBytes("commands_v1.dat"), "command.dat", error);
    ASSERT_TRUE(commands) << error;
    ASSERT_EQ(commands->command_map.size(), 2u);
    const auto& hadou = commands->command_map.at(kHadou);
    EXPECT_TRUE(hadou.trigger) << "class version 1 has no trigger element and means true";
    ASSERT_EQ(hadou.command.size(), 3u);
    EXPECT_EQ(hadou.command[1], CCommand::COMMAND_LOOSE | CCommand::COMMAND_DOWN_RIGHT)
        << "the stored signed number keeps the lenient top bit";
    EXPECT_EQ(hadou.button, (std::vector<CCommand::buttonType>{CCommand::buttonType(16), CCommand::buttonType(32)}));
    const auto& jab = commands->command_map.at("jab");
    EXPECT_TRUE(jab.trigger);
    // Only the first jab's button_frame is 1, so this value picks out which duplicate was kept.
    EXPECT_EQ(jab.button_frame, 1) << "the first of two commands named alike wins";
    EXPECT_TRUE(jab.command.empty());
}

// Each case builds a one-step archive with onePresetArchive(class, class version, inner XML,
// optional preset version). It then checks that the fields an older version does not store keep
// their defaults.
TEST(ArchiveRead, OlderClassVersionsReadTheirOwnFields) {
    const struct {
        const char* why;
        std::string archive;
        std::function<void(const actorPreset&)> check;
    } cases[] = {
        {"hit version 1 has no groups: group 0, target 1",
         onePresetArchive("CScriptHit", 1, "<disable>1</disable><x1>-5</x1><y1>-6</y1><x2>7</x2><y2>8</y2>"),
         [](const actorPreset& p) {
             const auto& hit = stepAs<CScriptHit>(p.motion_map.at("m"), 0);
             EXPECT_TRUE(hit.disable);
             EXPECT_EQ(hit.x1, -5);
             EXPECT_EQ(hit.y2, 8);
             EXPECT_EQ(hit.group, 0);
             EXPECT_EQ(hit.target_group, 1);
         }},
        {"move version 0 carries no field",
         onePresetArchive("CScriptMove", 0, ""),
         [](const actorPreset& p) {
             const auto& move = stepAs<CScriptMove>(p.motion_map.at("m"), 0);
             EXPECT_EQ(move.move_x, 0.0);
             EXPECT_FALSE(move.grav_y_disable);
             EXPECT_EQ(move.grav_y_limit, 0.0);
         }},
        {"move version 1 has no limits",
         onePresetArchive("CScriptMove", 1,
                          "<move_x>1.5</move_x><move_x_disable>0</move_x_disable><move_y>2</move_y>"
                          "<move_y_disable>1</move_y_disable><grav_x>3</grav_x><grav_x_disable>0</grav_x_disable>"
                          "<grav_y>0.25</grav_y><grav_y_disable>1</grav_y_disable>"),
         [](const actorPreset& p) {
             const auto& move = stepAs<CScriptMove>(p.motion_map.at("m"), 0);
             EXPECT_EQ(move.move_x, 1.5);
             EXPECT_TRUE(move.move_y_disable);
             EXPECT_EQ(move.grav_y, 0.25);
             EXPECT_TRUE(move.grav_y_disable);
             EXPECT_EQ(move.grav_x_limit, 0.0);
             EXPECT_FALSE(move.grav_x_limit_disable);
         }},
        {"script step version 0 has an empty name", onePresetArchive("CScriptXtal", 0, ""),
         [](const actorPreset& p) { EXPECT_EQ(stepAs<CScriptXtal>(p.motion_map.at("m"), 0).function_name, ""); }},
        {"script step version 1 has an empty name", onePresetArchive("CScriptXtal", 1, ""),
         [](const actorPreset& p) { EXPECT_EQ(stepAs<CScriptXtal>(p.motion_map.at("m"), 0).function_name, ""); }},
        {"image step version 0 carries no field", onePresetArchive("CScriptImg", 0, ""),
         [](const actorPreset& p) {
             const auto& img = stepAs<CScriptImg>(p.motion_map.at("m"), 0);
             EXPECT_EQ(img.img_key, "");
             EXPECT_EQ(img.img_wait, 0);
         }},
        {"transition version 0 carries no field", onePresetArchive("CScriptTransition", 0, ""),
         [](const actorPreset& p) {
             const auto& transition = stepAs<CScriptTransition>(p.motion_map.at("m"), 0);
             EXPECT_EQ(transition.motion, "");
             EXPECT_TRUE(transition.ignored) << "an empty motion name names no motion";
         }},
        {"preset version 1 has no xtal_passive", onePresetArchive("CScriptExit", 0, "", 1),
         [](const actorPreset& p) { EXPECT_FALSE(p.xtal_passive); }},
    };
    // Each case reads its own archive, so a failed case stops only its loop pass under the trace
    // and names the version case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string error;
        const auto loaded = readPreset(c.archive, "old.act", error);
        ASSERT_TRUE(loaded) << error;
        c.check(loaded->preset);
    }
}

// Replaces the first occurrence only. A missing marker throws, so the case fails loudly instead of
// testing the unedited fixture.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("fixture lacks " + from);
    return text.replace(at, from.size(), to);
}

// Keeps the bytes before the first occurrence of marker, as if the file had been cut off there.
std::string cutBefore(const std::string& text, const std::string& marker) {
    const auto at = text.find(marker);
    if (at == std::string::npos) throw std::runtime_error("fixture lacks " + marker);
    return text.substr(0, at);
}

// The archive with `levels` elements nested inside its tex_scale element (itself at level 3).
std::string nestedInTexScale(const std::string& archive, int levels) {
    // Inserts `levels` empty <x> pairs at the start of tex_scale's text. Since tex_scale sits at
    // level 3, 510 pairs put the innermost at level 513, one past 512; 509 reach exactly 512.
    std::string open, close;
    for (int i = 0; i < levels; ++i) open += "<x>", close += "</x>";
    return replaced(archive, "<tex_scale>1.5<", "<tex_scale>" + open + close + "1.5<");
}

// Each case is a damaged copy of example.act with a fragment of the expected message. The error
// must also begin with the path passed in, followed by a colon.
TEST(ArchiveRead, DamagedPresetsAreRejectedWithFileLineAndReason) {
    const std::string good = fixtureBytes("example.act");
    const struct {
        const char* why;
        std::string bytes;
        const char* message; // part of the error after "bad.act:"
    } cases[] = {
        {"unknown class name", replaced(good, "\"CScriptExit\"", "\"CScriptQuit\""), "unregistered class \"CScriptQuit\""},
        {"end tag of another name", replaced(good, "</img_wait>", "</img_waits>"), "img_wait"},
        {"flag as a word", replaced(good, "<xtal_passive>0<", "<xtal_passive>false<"), "stream error"},
        {"flag out of range", replaced(good, "<xtal_passive>0<", "<xtal_passive>2<"), "stream error"},
        {"number that does not parse", replaced(good, "<img_wait>4<", "<img_wait>four<"), "stream error"},
        {"number beyond 32 bits", replaced(good, "<img_wait>4<", "<img_wait>4294967296<"), "stream error"},
        {"real that does not parse", replaced(good, "<tex_scale>1.5<", "<tex_scale>x1.5<"), "stream error"},
        {"null step pointer", replaced(good, "<px class_id=\"7\" class_name=\"CScriptExit\" tracking_level=\"1\" version=\"0\" object_id=\"_1\">\r\n\t\t\t\t\t\t<script></script>\r\n\t\t\t\t\t</px>", "<px class_id=\"-1\"></px>"),
         "motion \"stand\" step 1 is a null step pointer"},
        {"class number skipping ahead", replaced(good, "class_id=\"7\"", "class_id=\"70\""), "out of sequence"},
        {"negative class number", replaced(good, "class_id=\"7\"", "class_id=\"-7\""), "out of sequence"},
        {"class introduced twice", replaced(good, "class_id=\"7\" class_name=\"CScriptExit\"", "class_id=\"7\" class_name=\"CScriptImg\""),
         "class \"CScriptImg\" is introduced twice"},
        {"reference to an unwritten object", replaced(good, "<px class_id=\"7\" class_name=\"CScriptExit\" tracking_level=\"1\" version=\"0\" object_id=\"_1\">\r\n\t\t\t\t\t\t<script></script>\r\n\t\t\t\t\t</px>", "<px class_id_reference=\"5\" object_id_reference=\"_4\"></px>"),
         "error"},
        {"end tag longer than the element's name", replaced(good, "</img_wait>", "</img_wait_and_then_some>"),
         "img_wait"},
        {"end tag longer than any element name", replaced(good, "</img_wait>", "</" + std::string(80, 'w') + ">"),
         "longer than 63 bytes"},
        {"byte-order mark", "\xEF\xBB\xBF" + good, "byte-order mark"},
        {"empty file", "", "error"},
        {"truncated inside a step", cutBefore(good, "<img_x>"), "ends early"},
        {"truncated after the top element", cutBefore(good, "</boost_serialization>"), "</boost_serialization>"},
        {"closing root tag misspelt", replaced(good, "</boost_serialization>", "</boost_serialisation>"),
         "</boost_serialization>"},
        {"element after the top element", replaced(good, "</Preset>", "</Preset><Extra>1</Extra>"),
         "</boost_serialization>"},
        {"elements nested one level deeper than the limit", nestedInTexScale(good, 510), "nested deeper than 512 levels"},
        {"30,000 nested elements", nestedInTexScale(good, 29997), "nested deeper than 512 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string error;
        const auto loaded = readPreset(c.bytes, "data/actor/bad/code/bad.act", error);
        EXPECT_FALSE(loaded);
        // rfind at position 0 tests for a prefix. The whole path as given must lead the message,
        // not just its last part.
        EXPECT_EQ(error.rfind("data/actor/bad/code/bad.act:", 0), 0u) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// At 508 and 509 levels the stray <x> elements are within the depth limit. The refusal then comes
// from the reader meeting an element it does not expect, and its message must not speak of
// nesting.
TEST(ArchiveRead, NestingUpToTheLimitIsLeftToTheReader) {
    // At the limit and just under it, the archive reader itself turns the stray elements away.
    for (int levels : {508, 509}) {
        std::string error;
        EXPECT_FALSE(readPreset(nestedInTexScale(fixtureBytes("example.act"), levels), "bad.act", error));
        EXPECT_EQ(std::string::npos, error.find("nested")) << error;
    }
}

// The step of a dropped duplicate motion, referenced again later, must still be alive.
TEST(ArchiveRead, StepOfADroppedDuplicateMotionServesLaterReferences) {
    // The first "a" is empty and wins. The second "a" brings in object _0 and is dropped, and "b"
    // then points to _0 through object_id_reference. So the object table must keep _0 alive even
    // though its motion was thrown away.
    const std::string archive =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<!DOCTYPE boost_serialization>\n"
        "<boost_serialization signature=\"serialization::archive\" version=\"10\">\n"
        "<Preset class_id=\"0\" tracking_level=\"0\" version=\"2\">"
        "<motion_map class_id=\"1\" tracking_level=\"0\" version=\"0\"><count>3</count><item_version>0</item_version>"
        "<item class_id=\"2\" tracking_level=\"0\" version=\"0\"><first>a</first>"
        "<second class_id=\"3\" tracking_level=\"0\" version=\"0\"><count>0</count><item_version>1</item_version></second></item>"
        "<item><first>a</first><second><count>1</count><item_version>1</item_version>"
        "<item class_id=\"4\" tracking_level=\"0\" version=\"1\">"
        "<px class_id=\"5\" class_name=\"CScriptSE\" tracking_level=\"1\" version=\"0\" object_id=\"_0\">"
        "<script class_id=\"6\" tracking_level=\"0\" version=\"0\"></script><name>boom</name></px></item>"
        "</second></item>"
        "<item><first>b</first><second><count>1</count><item_version>1</item_version>"
        "<item><px class_id_reference=\"5\" object_id_reference=\"_0\"></px></item></second></item>"
        "</motion_map><tex_scale>1</tex_scale>"
        "<texture_list class_id=\"7\" tracking_level=\"0\" version=\"0\"><count>0</count><item_version>0</item_version></texture_list>"
        "<xtal_passive>0</xtal_passive></Preset>\n</boost_serialization>\n";
    const LoadedPreset loaded = mustReadPreset(archive);
    EXPECT_TRUE(loaded.preset.motion_map.at("a").empty());
    // The reference resolves to the SE step written inside the dropped duplicate.
    EXPECT_EQ(stepAs<CScriptSE>(loaded.preset.motion_map.at("b"), 0).name, "boom");
}

// The error prefix is file:line:, with the line counted in the fixture's text where the bad img_y
// value stopped the reader.
TEST(ArchiveRead, ErrorsNameTheLineTheReaderReached) {
    const std::string good = fixtureBytes("example.act");
    std::string error;
    EXPECT_FALSE(readPreset(replaced(good, "<img_y>-3<", "<img_y>minus<"), "a.act", error));
    EXPECT_EQ(error.rfind("a.act:19: ", 0), 0u) << error;
}

// Command tables are checked only for refusal and the file-name prefix, not for a particular
// message.
TEST(ArchiveRead, DamagedCommandTablesAreRejected) {
    const std::string good = fixtureBytes("example_command.dat");
    const struct {
        const char* why;
        std::string bytes;
    } cases[] = {
        {"trigger as a word", replaced(good, "<trigger>1<", "<trigger>yes<")},
        {"direction that does not parse", replaced(good, "<item>5<", "<item>5x<")},
        {"truncated", cutBefore(good, "<button_frame>")},
        {"truncated after the top element", cutBefore(good, "</boost_serialization>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string error;
        EXPECT_FALSE(readCommand(c.bytes, "command.dat", error));
        EXPECT_EQ(error.rfind("command.dat:", 0), 0u) << error;
    }
}

// Every prefix of an archive is a truncated file; none may end the process or be accepted.
TEST(ArchiveRead, EveryTruncationIsRejected) {
    const std::string good = fixtureBytes("example.act");
    // end is the index of the final '>' of the closing root tag, so no prefix tested contains a
    // complete root close.
    const std::size_t end = good.find("</boost_serialization>") + std::strlen("</boost_serialization");
    // Steps of 7 sample prefixes across the whole file, starting with the empty one, instead of
    // trying every length.
    for (std::size_t length = 0; length < end; length += 7) {
        std::string error;
        EXPECT_FALSE(readPreset(good.substr(0, length), "cut.act", error)) << "length " << length;
    }
}

} // namespace
