// The actor tool's JSON form: built archives read back in the engine's reader with Shift-JIS
// names, shared steps stay shared, and mistakes in a description are named by their path.
#include "ActorJson.h"

#include "actordata/ActorArchive.h"
#include "actordata/MotionSteps.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

namespace {

// Checks the JSON form of actor data against the archive form. A description is parsed, built into
// records with presetFromJson or commandFromJson, written and read back through the archive
// reader, then dumped again and compared with the first JSON. Names in the records are Shift-JIS
// bytes while the JSON holds them as text, so each round trip converts names both ways. jsonKind
// picks the builder for a document, and each failing call fills the error string that the tests
// search.
const std::string kTachi = "\x97\xA7\x82\xBF";   // 立ち in Shift-JIS

// Runs the full cycle from JSON to records to archive bytes to records to JSON. The last equality
// holds only if the dump gives back every field, the shared-step ids and the name encoding exactly
// as the fixture wrote them.
TEST(ActorJson, BuiltPresetReadsBackWithShiftJisNamesAndSharedSteps) {
    std::string error;
    const auto description = Json::parse(fixtureBytes("knight.json"));
    const auto preset = presetFromJson(description, error);
    ASSERT_TRUE(preset) << error;
    // The writer's output goes straight into the reader, so this also checks that the two agree on
    // the format. The name passed in is the one that error messages would begin with.
    const auto loaded = readPreset(writePreset(*preset), "knight.act", error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_TRUE(loaded->warnings.empty());

    const auto& motions = loaded->preset.motion_map;
    // The key is looked up by its raw bytes, so a builder that kept the JSON text's own encoding
    // would fail here.
    ASSERT_TRUE(motions.contains(kTachi)) << "motion names are stored in Shift-JIS";
    const Motion& tachi = motions.at(kTachi);
    const Motion& attack = motions.at("attack");
    ASSERT_EQ(tachi.size(), 7u);
    // This compares the shared pointers, not the steps' contents: equality means attack's third
    // step and tachi's first are one object.
    EXPECT_EQ(attack.at(2), tachi.at(0)) << "a referenced step is one object";
    // The static_casts follow the fixture's step order: index 0 is an image step, 1 a move and 2 a
    // blend.
    const auto& img = static_cast<const CScriptImg&>(*tachi[0]);
    // A derived name keeps the Shift-JIS bytes with an ASCII suffix appended.
    EXPECT_EQ(img.img_key, kTachi + ".png");
    EXPECT_EQ(static_cast<const CScriptMove&>(*tachi[1]).move_x, 0.1);
    EXPECT_EQ(static_cast<const CScriptBlend&>(*tachi[2]).type, 3);
    EXPECT_EQ(static_cast<const CScriptSE&>(*attack[1]).name, "\x8E\x61\x8C\x82");
    EXPECT_EQ(loaded->preset.texture_list, std::vector<std::string>{kTachi + ".png"});
    EXPECT_EQ(loaded->preset.tex_scale, 0.5);

    // Dumping the re-read record rather than the first build shows that the archive round trip
    // neither changed nor lost anything that the JSON can express.
    const auto dumped = presetToJson(loaded->preset, error);
    ASSERT_TRUE(dumped) << error;
    EXPECT_EQ(*dumped, description);
}

// The same cycle for the command table. The direction list mixes a plain entry, a lenient one and
// a value given as a raw number, so each must survive as its number.
TEST(ActorJson, BuiltCommandTableReadsBack) {
    std::string error;
    const auto description = Json::parse(fixtureBytes("knight_commands.json"));
    const auto commands = commandFromJson(description, error);
    ASSERT_TRUE(commands) << error;
    const auto reread = readCommand(writeCommand(*commands), "command.dat", error);
    ASSERT_TRUE(reread) << error;
    const auto& hadou = reread->command_map.at("\x94\x67\x93\xAE\x8C\x9D");
    EXPECT_EQ(hadou.command, (std::vector<CCommand::commandType>{
                                 CCommand::COMMAND_DOWN,
                                 CCommand::commandType(CCommand::COMMAND_LOOSE | CCommand::COMMAND_DOWN_RIGHT),
                                 CCommand::COMMAND_RIGHT, CCommand::commandType(0x80000010u)}));
    // A false trigger must be written and read back rather than fall back to a true default.
    EXPECT_FALSE(reread->command_map.at("dash").trigger);
    const auto dumped = commandToJson(*reread, error);
    ASSERT_TRUE(dumped) << error;
    EXPECT_EQ(*dumped, description);
}

// A step or the preset may leave fields out, and the builder fills them from the record defaults:
// target_group 1, x2 0, tex_scale 1.0 and xtal_passive false.
TEST(ActorJson, OmittedFieldsTakeTheRecordDefaults) {
    std::string error;
    const auto preset = presetFromJson(
        Json::parse(R"({"Preset": {"motion_map": {"m": [{"class": "CScriptHit", "group": 2}]}}})"), error);
    ASSERT_TRUE(preset) << error;
    const auto& hit = static_cast<const CScriptHit&>(*preset->motion_map.at("m").at(0));
    EXPECT_EQ(hit.group, 2);
    EXPECT_EQ(hit.target_group, 1);
    EXPECT_EQ(hit.x2, 0);
    EXPECT_EQ(preset->tex_scale, 1.0);
    EXPECT_FALSE(preset->xtal_passive);
}

// Each case holds a broken document and a fragment that the error must contain. Most fragments
// begin with the path to the bad value, made of dotted keys, quoted map keys in brackets and array
// indexes, as in Preset.motion_map["m"][0].img_wait.
TEST(ActorJson, MistakesAreNamedByTheirPath) {
    const struct {
        const char* why;
        const char* json;
        const char* message;
    } cases[] = {
        {"misspelt field", R"({"Preset": {"motion_map": {"m": [{"class": "CScriptImg", "img_wiat": 3}]}}})",
         R"(Preset.motion_map["m"][0]: unknown key "img_wiat" for CScriptImg)"},
        {"misspelt preset key", R"({"Preset": {"tex_scal": 1}})", R"(Preset: unknown key "tex_scal")"},
        {"unknown step class", R"({"Preset": {"motion_map": {"m": [{"class": "CScriptWait"}]}}})",
         R"(Preset.motion_map["m"][0].class: unknown step class "CScriptWait")"},
        {"step without class", R"({"Preset": {"motion_map": {"m": [{"img_wait": 3}]}}})", "needs \"class\""},
        {"text where a number belongs", R"({"Preset": {"motion_map": {"m": [{"class": "CScriptImg", "img_wait": "3"}]}}})",
         R"(Preset.motion_map["m"][0].img_wait: expected an integer)"},
        {"integer beyond 32 bits", R"({"Preset": {"motion_map": {"m": [{"class": "CScriptImg", "img_wait": 2147483648}]}}})",
         "expected an integer from -2147483648 to 2147483647"},
        {"fraction where an integer belongs", R"({"Preset": {"motion_map": {"m": [{"class": "CScriptImg", "img_x": 1.5}]}}})",
         "expected an integer"},
        {"number where a flag belongs", R"({"Preset": {"motion_map": {"m": [{"class": "CScriptHit", "disable": 1}]}}})",
         "expected true or false"},
        {"reference to no step", R"({"Preset": {"motion_map": {"m": [{"ref": "s9"}]}}})",
         R"(Preset.motion_map["m"][0].ref: no step has the id "s9")"},
        {"reference with fields", R"({"Preset": {"motion_map": {"m": [{"class": "CScriptExit", "id": "a"}, {"ref": "a", "x": 1}]}}})",
         R"(unknown key "x")"},
        {"one id on two steps",
         R"({"Preset": {"motion_map": {"m": [{"class": "CScriptExit", "id": "a"}, {"class": "CScriptExit", "id": "a"}]}}})",
         R"(id "a" is given to two steps)"},
        {"motion that is not a list", R"({"Preset": {"motion_map": {"m": {}}}})", "expected an array"},
        {"name without a Shift-JIS form", R"({"Preset": {"texture_list": ["😀.png"]}})",
         R"(Preset.texture_list[0]: "😀.png" has no Shift-JIS form)"},
        {"unknown direction", R"({"Command": {"command_map": {"c": {"command": ["forward"]}}}})",
         R"(Command.command_map["c"].command[0]: unknown direction "forward")"},
        {"button beyond 32 bits", R"({"Command": {"command_map": {"c": {"button": [4294967296]}}}})",
         R"(Command.command_map["c"].button[0]: expected an integer)"},
        {"misspelt command key", R"({"Command": {"command_map": {"c": {"triger": true}}}})", R"(unknown key "triger")"},
    };
    // jsonKind must accept each document first, so the failure under test lies in the builder and
    // not in spotting the top-level key.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Json document = Json::parse(c.json);
        std::string error;
        const auto kind = jsonKind(document, error);
        ASSERT_TRUE(kind) << error;
        const bool built = *kind == ActorFileKind::Preset ? presetFromJson(document, error).has_value()
                                                          : commandFromJson(document, error).has_value();
        EXPECT_FALSE(built);
        // Only a substring is checked, so a message may carry more context around the fragment.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// Refused here are an array, an empty object, an object with both keys, and one whose key differs
// only in case. The error names both accepted keys.
TEST(ActorJson, DocumentsOfNeitherKindAreRefused) {
    for (const char* text : {R"([])", R"({})", R"({"Preset": {}, "Command": {}})", R"({"preset": {}})"}) {
        std::string error;
        EXPECT_FALSE(jsonKind(Json::parse(text), error)) << text;
        EXPECT_NE(error.find("\"Preset\" or \"Command\""), std::string::npos);
    }
}

// Dumping converts the other way. A record name whose bytes do not decode as Shift-JIS stops the
// dump, and the error shows the offending bytes.
TEST(ActorJson, DumpRefusesNamesThatAreNotShiftJis) {
    actorPreset preset;
    preset.motion_map["\x81"] = {};  // a lead byte with no trail byte
    std::string error;
    EXPECT_FALSE(presetToJson(preset, error));
    EXPECT_NE(error.find("bytes 81"), std::string::npos) << error;
}

} // namespace
