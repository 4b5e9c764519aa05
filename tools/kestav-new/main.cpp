// kestav-new DIR: writes the smallest game that shows each piece working, runnable at once with
// `kestav DIR`: a start scene that enters a level, a hero with stand, walk and jump motions built
// from JSON (actors/hero.json, actors/hero.command.json), a Tiled map with a floor, a slope and a
// wall, and one sound-effect table entry. DIR must not exist or be empty.
//
// Exit status: 0 done, 1 the folder cannot be written, 2 usage.
#include "ActorJson.h"

#include "actordata/ActorArchive.h"

#include <SDL.h>
#include <SDL_image.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// These set the map's grid: 20 × 16 = 320 and 15 × 16 = 240, the same screen size that kSystem and
// the level's camera use, so all three must change together; mapJson sizes each layer to 300 cells
// and indexes them as row * kColumns + column.
constexpr int kTile = 16, kColumns = 20, kRows = 15; // a 320 x 240 screen of 16-pixel tiles

const char* const kReadme = R"(# A new Kestav game

Made by `kestav-new`. Run it with `kestav .` from this folder (arrow keys walk, Z jumps, Escape
quits); add `--watch` and every file you save here is put into the running game, `--debug` for
pausing, stepping frames and seeing hit boxes (F1 to F6).

| file | what it is |
|---|---|
| `data/system/system.xtal` | the window's title and the screen size |
| `data/scene/start.xtal` | the first scene: it enters the level |
| `data/scene/level.xtal` | the level: loads the map, adds the hero, orders each frame's work in slots |
| `actors/hero.json`, `actors/hero.command.json` | the hero's motions (stand, walk, jump) and input commands |
| `data/actor/hero/code/` | what the engine reads: `preset.act` and `command.dat` built from the JSON, `script.xtal` |
| `data/actor/hero/tex/hero.png` | the hero's picture |
| `data/map/level/map.json` | the map, made for Tiled: a floor, a slope and a wall in its collision layers |
| `data/se/define.txt`, `data/se/jump.wav` | the sound-effect table: one effect, played when the hero jumps |

After editing a JSON file, build the archive the engine reads:

    kestav-actor build actors/hero.json -o data/actor/hero/code/preset.act
    kestav-actor build actors/hero.command.json -o data/actor/hero/code/command.dat

The tutorial, `docs/tutorial.md` in the engine's sources, explains every piece: it builds a game
of this shape step by step, with the demo game's files as the example.
)";

// Written to DIR/config.dat, beside the data folder rather than inside it.
const char* const kConfig = "<CSettings>\n  <fullscreen>false</fullscreen>\n  <cinema>false</cinema>\n</CSettings>\n";

const char* const kSystem = "TITLE: \"A new Kestav game\";\nSCREEN_WIDTH: 320;\nSCREEN_HEIGHT: 240;\n";

// The name passed to changeScene must match the file data/scene/level.xtal that main writes.
const char* const kStartScene = R"(// The first scene the engine enters: straight on to the level.
init: fun(scene) {
    scene.changeScene("level");
}

passive: fun(scene) { }
)";

// "level" names the folder data/map/level; "hero" and "stand" name the actor folder and a motion
// in kHeroJson. The camera's 160, 120 is the centre of the 320 × 240 screen, and the hero starts
// at y 40, above the floor's top at y 208 (row 13 × 16).
const char* const kLevelScene = R"(// The level: the map, the hero, and the order of each frame's work in numbered slots.
init: fun(scene) {
    scene.clearSlot();
    getActorManager().init();
    getMapManager().set("level");
    scene.addSlotActorUpdate(0);                     // every actor's passive, motion steps and movement
    scene.addSlotMapRender(5);                       // the map's layers
    scene.addSlotActorRender(10, true, 1000, -1000); // the actors, sorted by priority
    hero: getActorManager().add("hero", "stand", 1);
    hero.setPos(48, 40);
    hero.setReact("land", 0); // its script's land(hero) runs when it stands on a floor or slope
    camera: getCamera();
    camera.setScreenSize(320, 240);
    camera.setPos(160.0, 120.0);
    "level: start".p;
}

passive: fun(scene) { }
)";

// The command names match the keys of kHeroCommandJson and the motion names match kHeroJson.
// vars["air"] starts true, so passive does nothing until land, wired by setReact in the level,
// clears it on the first frame on a floor.
const char* const kHeroScript = R"(// The hero: the arrow keys walk, Z jumps. Its commands (forward, back, jump) are in
// code/command.dat, built from actors/hero.command.json.
fun passive(hero) {
    if (hero.vars === null) { hero.vars = ["air": true]; }
    if (hero.vars["air"]) { return; }
    if (!hero.isHitMap(0)) {
        hero.vars["air"] = true; // walked off an edge
    } else if (hero.getCommand("jump", 0)) {
        hero.vars["air"] = true;
        hero.transition("jump", 0, false);
    } else if (hero.getCommand("back", 0)) {
        hero.turn();
        hero.transition("walk", 0, true);
    } else if (hero.getCommand("forward", 0)) {
        hero.transition("walk", 0, true);
    } else {
        hero.transition("stand", 0, true);
    }
}

// Every frame it stands on a floor or a slope.
fun land(hero) {
    if (hero.vars === null || !hero.vars["air"]) { return; }
    ("hero: landed at x " ~ hero.getX().to_i.to_s ~ " y " ~ hero.getY().to_i.to_s).p;
    hero.vars["air"] = false;
    hero.transition("stand", 0, false);
}
)";

// The "ref" entries reuse the stand motion's items with the ids "box" and "picture". The image
// offsets 8 and 24 are half the 16-pixel width and the full 24-pixel height of hero.png, matching
// the hit box's x -6 to 6 and y -24 to 0. "jump" in CScriptSE names the entry in
// data/se/define.txt.
const char* const kHeroJson = R"({
  "Preset": {
    "motion_map": {
      "stand": [
        { "class": "CScriptHit", "id": "box", "group": 0, "x1": -6, "y1": -24, "x2": 6, "y2": 0, "target_group": 0 },
        { "class": "CScriptMove", "move_x": 0, "move_y": 0, "grav_x_disable": true, "grav_y": 0.5, "grav_y_limit": 8 },
        { "class": "CScriptImg", "id": "picture", "img_key": "hero.png", "img_wait": 1000000, "img_offset_x": 8, "img_offset_y": 24 }
      ],
      "walk": [
        { "ref": "box" },
        { "class": "CScriptMove", "move_x": 2, "move_y_disable": true, "grav_x_disable": true, "grav_y_disable": true },
        { "ref": "picture" }
      ],
      "jump": [
        { "ref": "box" },
        { "class": "CScriptMove", "move_x_disable": true, "move_y": -7, "grav_x_disable": true, "grav_y": 0.5, "grav_y_limit": 8 },
        { "class": "CScriptSE", "name": "jump" },
        { "ref": "picture" }
      ]
    },
    "tex_scale": 1.0,
    "texture_list": ["hero.png"],
    "xtal_passive": true
  }
}
)";

const char* const kHeroCommandJson = R"({
  "Command": {
    "command_map": {
      "forward": { "command": ["loose right"], "command_frame": 1 },
      "back": { "command": ["loose left"], "command_frame": 1 },
      "jump": { "button": [16], "button_frame": 1, "trigger": true }
    }
  }
}
)";

// Creates missing parent folders and replaces any existing file; success is the stream's state
// after writing, so an empty string still gives an empty file and true.
bool writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) std::cerr << "kestav-new: cannot write " << path.string() << "\n";
    return bool(out);
}

// Joins the values with commas and no trailing comma: {1, 0, 3} gives "1,0,3", and an empty vector
// gives "".
std::string numbers(const std::vector<int>& values) {
    std::string text;
    // Piece by piece: `"," + std::to_string(...)` draws GCC 12's false -Wrestrict warning.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(values[i]);
    }
    return text;
}

// The map as Tiled saves it: a drawn layer, the collision grid (the floor's two rows and a wall
// of four cells at the right) and one slope from the floor up to the wall's top.
std::string mapJson() {
    // Cell values are Tiled tile ids: 0 is empty and 1 to 3 come from the tileset with firstgid 1.
    // Rows 13 and 14 span y 208 to 240, and each of their cells is set in both layers.
    std::vector<int> ground(kColumns * kRows, 0), collision(kColumns * kRows, 0);
    for (int column = 0; column < kColumns; ++column) {
        ground[13 * kColumns + column] = 1;
        ground[14 * kColumns + column] = 3;
        collision[13 * kColumns + column] = collision[14 * kColumns + column] = 1;
    }
    // Column 19 in rows 11 and 12 stacks two wall cells on the floor, so the wall's top is at y
    // 176 (11 × 16).
    for (int row = 11; row < 13; ++row) {
        ground[row * kColumns + 19] = 2;
        collision[row * kColumns + 19] = 1;
    }
    // Builds one tilelayer object with the grid's size and its cells as a flat array.
    const auto layer = [](int id, const char* name, const std::vector<int>& data) {
        return "  {\"id\":" + std::to_string(id) + ", \"name\":\"" + name + "\", \"type\":\"tilelayer\", \"visible\":true,"
               " \"opacity\":1, \"x\":0, \"y\":0, \"width\":" + std::to_string(kColumns) + ", \"height\":" +
               std::to_string(kRows) + ",\n   \"data\":[" + numbers(data) + "]}";
    };
    // The slope polyline starts on the floor's top at (208, 208), rises 32 pixels over 32 to (240,
    // 176), then runs level to (304, 176), which is column 19's left edge at the wall's top.
    // nextlayerid 4 and nextobjectid 2 follow the ids used, and the tileset's 48 × 16 image with 3
    // columns is the tiles.png main draws.
    return "{\"type\":\"map\", \"version\":\"1.10\", \"orientation\":\"orthogonal\", \"renderorder\":\"right-down\",\n"
           " \"width\":" + std::to_string(kColumns) + ", \"height\":" + std::to_string(kRows) +
           ", \"tilewidth\":" + std::to_string(kTile) + ", \"tileheight\":" + std::to_string(kTile) +
           ", \"infinite\":false, \"nextlayerid\":4, \"nextobjectid\":2, \"properties\":[],\n"
           " \"tilesets\":[{\"firstgid\":1, \"name\":\"tiles\", \"image\":\"tiles.png\", \"imagewidth\":48,"
           " \"imageheight\":16, \"tilewidth\":16, \"tileheight\":16, \"columns\":3, \"tilecount\":3, \"margin\":0,"
           " \"spacing\":0}],\n"
           " \"layers\":[\n" + layer(1, "ground", ground) + ",\n" + layer(2, "collision", collision) + ",\n"
           "  {\"id\":3, \"name\":\"collision\", \"type\":\"objectgroup\", \"visible\":true, \"opacity\":1, \"x\":0, \"y\":0,"
           " \"draworder\":\"topdown\",\n   \"objects\":[{\"id\":1, \"name\":\"slope\", \"type\":\"\", \"x\":208, \"y\":208,"
           " \"width\":0, \"height\":0, \"rotation\":0, \"visible\":true,\n    \"polyline\":[{\"x\":0, \"y\":0}, {\"x\":32, \"y\":-32}, {\"x\":96, \"y\":-32}]}]}\n"
           " ]}\n";
}

// A picture drawn from rectangles of colour (0xAARRGGBB), written as PNG.
struct Rect {
    // Position and size in pixels; SDL_FillRect clips any part outside the picture.
    int x, y, w, h;
    std::uint32_t colour;
};

// The ARGB8888 surface takes the 0xAARRGGBB colours as they are. Filling with 0 leaves uncovered
// pixels fully transparent, and later rectangles paint over earlier ones, so their order matters.
bool writePicture(const fs::path& path, int width, int height, const std::vector<Rect>& rects) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return false;
    SDL_FillRect(surface, nullptr, 0);
    for (const Rect& r : rects) {
        SDL_Rect area{r.x, r.y, r.w, r.h};
        SDL_FillRect(surface, &area, r.colour);
    }
    fs::create_directories(path.parent_path());
    const bool written = IMG_SavePNG(surface, path.string().c_str()) == 0;
    SDL_FreeSurface(surface);
    if (!written) std::cerr << "kestav-new: cannot write " << path.string() << "\n";
    return written;
}

// A short rising blip, 16-bit mono WAV.
bool writeJumpSound(const fs::path& path) {
    // 22050 / 8 gives 2756 samples, about 0.125 seconds.
    constexpr int kRate = 22050;
    std::vector<short> samples(kRate / 8);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double fade = 1.0 - static_cast<double>(i) / static_cast<double>(samples.size());
        // The phase is (300 + 2400t)·t, so the pitch is 300 + 4800t Hz, rising from 300 to about
        // 900 Hz at the end. The sign of the sine makes a square wave of amplitude 8000, faded
        // linearly towards zero.
        samples[i] = static_cast<short>(8000.0 * fade * (std::sin(2 * M_PI * (300.0 + 2400.0 * t) * t) > 0 ? 1 : -1));
    }
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    fs::create_directories(path.parent_path());
    SNDFILE* file = sf_open(path.string().c_str(), SFM_WRITE, &info);
    if (!file) {
        std::cerr << "kestav-new: cannot write " << path.string() << "\n";
        return false;
    }
    // For a mono file, items and frames are the same count, so a short write returns false.
    const bool written = sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size())) ==
                         static_cast<sf_count_t>(samples.size());
    sf_close(file);
    return written;
}

// Builds an actor archive from its JSON form, as `kestav-actor build` does.
bool buildArchive(const std::string& json, const fs::path& out) {
    // An empty `bytes` marks failure at whichever step stopped, and the message printed is
    // whatever `error` holds then.
    std::string error;
    const Json document = Json::parse(json);
    std::string bytes;
    // `kind`, declared in this if's initializer, stays in scope for the else branch.
    if (const auto kind = jsonKind(document, error); kind == ActorFileKind::Preset) {
        if (const auto preset = presetFromJson(document, error)) bytes = writePreset(*preset);
    } else if (kind == ActorFileKind::Command) {
        if (const auto commands = commandFromJson(document, error)) bytes = writeCommand(*commands);
    }
    if (bytes.empty()) {
        std::cerr << "kestav-new: " << out.string() << ": " << error << "\n";
        return false;
    }
    return writeFile(out, bytes);
}

} // namespace

// The steps run in order and stop at the first failure, keeping the files written before it.
int main(int argc, char* argv[]) {
    if (argc != 2 || std::string(argv[1]).starts_with("-")) {
        std::cerr << "usage: kestav-new DIR\n";
        return 2;
    }
    const fs::path dir = argv[1];
    std::error_code error;
    // With an error_code, failed checks count as false. A folder that is missing is created by the
    // first write; a file, or a folder that is not empty, is refused.
    if (fs::exists(dir, error) && !(fs::is_directory(dir, error) && fs::is_empty(dir, error))) {
        std::cerr << "kestav-new: " << dir.string() << " exists and is not an empty folder\n";
        return 1;
    }
    const fs::path data = dir / "data";
    const fs::path hero = data / "actor/hero";
    // Opaque colours (alpha FF) for the hero's rectangles, painted top to bottom within the 16 ×
    // 24 picture.
    constexpr std::uint32_t kSkin = 0xFFF0C090, kShirt = 0xFF3060D0, kTrousers = 0xFF303848, kHair = 0xFF603010;
    // The JSON sources are written before the archives are built from the same strings, so the two
    // agree. The tiles picture paints a 4-pixel strip over tile 1's top and a 14-pixel square
    // inside tile 2's edge.
    const bool written =
        writeFile(dir / "README.md", kReadme) && writeFile(dir / "config.dat", kConfig) &&
        writeFile(data / "system/system.xtal", kSystem) && writeFile(data / "scene/start.xtal", kStartScene) &&
        writeFile(data / "scene/level.xtal", kLevelScene) && writeFile(dir / "actors/hero.json", kHeroJson) &&
        writeFile(dir / "actors/hero.command.json", kHeroCommandJson) &&
        buildArchive(kHeroJson, hero / "code/preset.act") && buildArchive(kHeroCommandJson, hero / "code/command.dat") &&
        writeFile(hero / "code/script.xtal", kHeroScript) &&
        writePicture(hero / "tex/hero.png", 16, 24,
                     {{4, 0, 8, 3, kHair}, {4, 3, 8, 6, kSkin}, {3, 9, 10, 8, kShirt}, {4, 17, 3, 7, kTrousers},
                      {9, 17, 3, 7, kTrousers}}) &&
        writeFile(data / "map/level/map.json", mapJson()) &&
        writePicture(data / "map/level/tiles.png", 48, 16,
                     {{0, 0, 16, 16, 0xFF8A5A30}, {0, 0, 16, 4, 0xFF48A838}, {16, 0, 16, 16, 0xFF808890},
                      {17, 1, 14, 14, 0xFF9098A0}, {32, 0, 16, 16, 0xFF6A4020}}) &&
        writeFile(data / "se/define.txt", "jump.wav,jump\r\n") && writeJumpSound(data / "se/jump.wav");
    // Exit 1 covers every failed write; each step has already printed its own message.
    if (!written) return 1;
    std::cout << "kestav-new: wrote a game to " << dir.string() << "; run it with: kestav " << dir.string() << "\n";
    return 0;
}
