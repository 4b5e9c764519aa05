// What a careless actor folder gets told: textures that are not there (or differ in case),
// images the texture list lacks, and actors that a packed game leaves without a script.
#include "ActorFixture.h"

#include "file_test_support.h"
#include "graphics_golden.h"
#include "platform/internal/Archive.h"
#include "platform/internal/FileStream.h"

#include <fstream>
#include <iterator>

using namespace fixture;

namespace {

// Returns the whole file as bytes. A file that cannot be opened gives an empty string, because the
// stream yields no characters.
std::string readFixture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the load while standard error goes to a temporary file, then returns what was written.
// text() ends the capture before the function returns.
std::string loadTellingStderr(const ActorGame& game) {
    CapturedOutput err(2);
    game.load();
    return err.text();
}

} // namespace

TEST(ActorLibraryWarnings, TexturesAndImagesThatAreNotThere) {
    ActorGame game;
    const std::string png = readFixture(golden::fixture("sprite.png"));
    // On disk the file is Jump.png but texture_list asks for jump.png, so the case-only hint is
    // expected. stand.png matches exactly and gets no warning.
    game.write("data/actor/hero/tex/Jump.png", png);
    game.write("data/actor/hero/tex/stand.png", png);
    // run.png is shown twice and expected in the output only once. The image step with an empty
    // key expects no warning. gone.png is listed but never written.
    game.actor("hero", preset({{"m", {img("stand.png", 1), img("jump.png", 1), img("run.png", 1), img("run.png", 1), img("", 1)}}},
                              false, {"stand.png", "jump.png", "gone.png"}));
    const std::string said = loadTellingStderr(game);
    // The exact text also fixes the order: texture_list problems in list order first, then the
    // motion's unlisted image.
    EXPECT_EQ("kestav: warning: data/actor/hero/tex/jump.png: texture_list of actor \"hero\" names a file that does "
              "not exist; \"Jump.png\" differs only in case (names are exact)\n"
              "kestav: warning: data/actor/hero/tex/gone.png: texture_list of actor \"hero\" names a file that does "
              "not exist\n"
              "kestav: warning: data/actor/hero/code/preset.act: motion \"m\" shows \"run.png\", which the actor's "
              "texture_list does not name\n",
              said);
}

TEST(ActorLibraryWarnings, APackedActorWithoutUsableCodeIsNamedOnce) {
    ActorGame game;
    const std::string key = platform::internal::archiveKey();
    // Packed by hand: the source only, and code that is not bytecode.
    ASSERT_TRUE(kestav_test::writeArchive((game.path() / "data/actor.dat").string(),
                                          {{"source/code/preset.act", writePreset(preset({{"m", {img("", 1)}}}))},
                                           {"source/code/script.xtal", "passive: fun(a) {}\n"},
                                           {"broken/code/preset.act", writePreset(preset({{"m", {img("", 1)}}}))},
                                           {"broken/code/code.byte", "xtal\x01\x02 not really"}},
                                          key));
    // Cleared before the load so the archive just written is the one read, and cleared again at
    // the end so later tests do not see it.
    platform::internal::clearArchiveCache();
    const std::string said = loadTellingStderr(game);
    EXPECT_NE(std::string::npos, said.find("data/actor/source/code/code.byte: actor \"source\" has no script: inside an "
                                           "archive only code.byte is read, not script.xtal"))
        << said;
    EXPECT_NE(std::string::npos, said.find("data/actor/broken/code/code.byte: actor \"broken\" has no script: its "
                                           "code.byte does not load"))
        << said;
    // Exactly two lines, one per actor, so neither packed actor is named twice.
    EXPECT_EQ(2, std::count(said.begin(), said.end(), '\n')) << said;
    platform::internal::clearArchiveCache();
}
