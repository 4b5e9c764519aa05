// CActorLibrary: every actor definition of the game (data/actor/<name>/), loaded once at start-up.
#pragma once

#include "actordata/ActorPreset.h"
#include "audio/SoundEffectTable.h"

#include "xtal/Xtal.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

// One actor definition as the engine holds it: the archived records plus what loading adds.
struct ActorDefinition {
    std::string name;                   // the folder's name: exact bytes
    actorPreset preset;                 // motions, texture handles, command table, settings
    xtal::Handle scriptClass;           // code of script.xtal or code.byte; null when neither exists
    std::vector<xtal::Handle> functions; // callables resolved by the script steps' prepare

    // Member `name` of the script, or undefined when there is no script or no such member.
    xtal::Value scriptMember(std::string_view member) const;
};

class CActorLibrary {
public:
    static CActorLibrary& instance(); // created on first use, destroyed at process exit

    // Every folder of data/actor/ in byte order of the names (so two machines load the same
    // actors in the same order and get the same texture handles), then the textures, the
    // steps' look-ups and the sound-effect table. A preset.act or command.dat the reader rejects
    // is reported on standard error and that actor skipped, or left without commands.
    void loadAll();
    // The definition of that name, or null.
    ActorDefinition* find(std::string_view name);
    // (Re)loads the script of one definition: data/actor/<name>/code/script.xtal from disk, else
    // code.byte through the file layer; neither gives a null script. False for an unknown name.
    // An actor left without a script while a file of it is there gets one warning saying why.
    bool loadScript(std::string_view name);
    // Every texture_list image; a name with no file gets a warning (naming the file that differs
    // only in case, if there is one).
    void loadTextures();
    // Resolves image and script steps; an image name the texture_list lacks is warned once per actor.
    void prepareSteps();
    // Plays an effect of the sound-effect table once; an unknown name plays nothing.
    void playSoundEffect(std::string_view name);

    // By name in byte order: the load order and every walk over the definitions.
    std::map<std::string, ActorDefinition, std::less<>> presets;
    SoundEffectTable soundEffects; // data/se/define.txt, loaded last by loadAll

private:
    bool readDefinition(const std::string& name);
    static void warnMissingTexture(const std::string& actor, const std::string& texture, const std::string& folder);
};
