// CActorLibrary: every actor definition of the game (data/actor/<name>/), loaded once at start-up.
#pragma once

#include "actordata/ActorPreset.h"
#include "audio/SoundEffectTable.h"

#include "xtal/Xtal.h"

#include <map>
#include <memory>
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
    // scriptMember("passive") through a cache of where the name was found: the name look-up
    // is most of a small passive's cost.
    xtal::Value passive() const;

    mutable xtal::MemberCache passiveCache;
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
    // The script steps then call the new script's functions.
    bool loadScript(std::string_view name);
    void loadTextures();
    // Loads the listed textures of one definition that have no graphic yet.
    void loadMissingTextures(ActorDefinition& definition);
    // Loads one listed texture of a definition; a name with no file gets one warning (naming the
    // file that differs only in case, if there is one).
    void loadTexture(ActorDefinition& definition, const std::string& texture);
    // One warning for each image step's name that the definition's texture_list lacks.
    static void warnUnlistedImages(const ActorDefinition& definition);
    void prepareSteps();
    // Resolves one definition's image steps to its textures and its script steps to its script's
    // functions, afresh (the function table is rebuilt).
    void prepareSteps(ActorDefinition& definition);

    // While the game runs (reloading edited files): reads preset.act and command.dat of `name`
    // again into a new definition in the old one's place, so actors added from now on use it and
    // live actors switch to it at their next transition (the motion they play now is kept until
    // then). Textures the old definition had keep their handles; the script stays. A folder not
    // loaded before becomes a new definition. False, with `error` set and nothing changed, when
    // the preset cannot be read.
    bool reloadDefinition(const std::string& name, std::string& error);
    // Plays an effect of the sound-effect table once; an unknown name plays nothing.
    void playSoundEffect(std::string_view name);

    // By name in byte order: the load order and every walk over the definitions.
    std::map<std::string, ActorDefinition, std::less<>> presets;
    SoundEffectTable soundEffects; // data/se/define.txt, loaded last by loadAll

private:
    bool readDefinition(const std::string& name);
    static void warnMissingTexture(const std::string& actor, const std::string& texture, const std::string& folder);
    // Definitions replaced by reloadDefinition: live actors may still play their motions.
    std::vector<std::unique_ptr<ActorDefinition>> replaced_;
};
