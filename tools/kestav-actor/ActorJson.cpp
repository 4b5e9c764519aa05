// ActorJson.cpp: conversion between the actor records and their JSON form.
//
// Each step class's JSON fields are listed once, in forEachField, and serve both directions.
// Errors inside the conversion are thrown as JsonError carrying the path of the offending value
// and turned into the error string at the public functions.
#include "ActorJson.h"

#include "ShiftJis.h"
#include "actordata/MotionSteps.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>

namespace {

// A type of its own, so that guarded() turns only these conversion errors into the error string,
// while any other exception thrown inside a conversion passes on to the caller.
struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Puts the path before the message, so that fail("Preset.tex_scale", "expected a number, found
// \"x\"") throws "Preset.tex_scale: expected a number, found \"x\"". It never returns, so a
// function may end with a call to it in place of a return.
[[noreturn]] void fail(const std::string& path, const std::string& what) { throw JsonError(path + ": " + what); }

// Shows bytes that cannot be shown as text: two uppercase hex digits per byte, separated by
// spaces, so bytes 0x0A 0xFF give "0A FF". Empty input gives an empty string.
std::string hexBytes(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        // The high four bits come first, then the low four bits.
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Turns a failed conversion into a JsonError at `path`. The name is given in hex because bytes
// that are not Shift-JIS cannot be printed as UTF-8.
std::string toUtf8(const std::string& sjis, const std::string& path) {
    auto utf8 = shiftJisToUtf8(sjis);
    if (!utf8) fail(path, "the name (bytes " + hexBytes(sjis) + ") is not valid Shift-JIS");
    return *utf8;
}

// The reverse direction. The text is quoted as given, so the message may carry the invalid UTF-8
// that caused the failure.
std::string toShiftJis(const std::string& utf8, const std::string& path) {
    auto sjis = utf8ToShiftJis(utf8);
    if (!sjis) fail(path, "\"" + utf8 + "\" has no Shift-JIS form (or is not valid UTF-8)");
    return *sjis;
}

// Paths are for messages only; a key still in Shift-JIS shows U+FFFD for the bytes UTF-8 lacks.
std::string keyPath(const std::string& path, const std::string& key) {
    // dump(-1) gives compact JSON with quotes and escapes, so keyPath("Preset.motion_map", "walk")
    // gives Preset.motion_map["walk"]. The replace handler puts U+FFFD in place of bad bytes,
    // where the default handler would throw a non-JsonError exception.
    return path + "[" + Json(key).dump(-1, ' ', false, Json::error_handler_t::replace) + "]";
}
// For example, indexPath("x", 3) gives "x[3]".
std::string indexPath(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

// The JSON fields of each step class, in archive order.
template <typename S, typename F>
void forEachField(S& s, F&& f) {
    using T = std::remove_const_t<S>;
    // Types are compared after const is removed, so one list serves stepToJson, where f gets const
    // fields, and stepFromJson, where f writes into them. The comma operator calls f left to
    // right, so this order is also the key order of the output, since Json is ordered_json.
    if constexpr (std::is_same_v<T, CScriptImg>) {
        f("img_key", s.img_key), f("img_wait", s.img_wait), f("img_x", s.img_x), f("img_y", s.img_y);
        f("img_offset_x", s.img_offset_x), f("img_offset_y", s.img_offset_y);
    } else if constexpr (std::is_same_v<T, CScriptMove>) {
        f("move_x", s.move_x), f("move_x_disable", s.move_x_disable), f("move_y", s.move_y);
        f("move_y_disable", s.move_y_disable), f("grav_x", s.grav_x), f("grav_x_disable", s.grav_x_disable);
        f("grav_y", s.grav_y), f("grav_y_disable", s.grav_y_disable), f("grav_x_limit", s.grav_x_limit);
        f("grav_x_limit_disable", s.grav_x_limit_disable), f("grav_y_limit", s.grav_y_limit);
        f("grav_y_limit_disable", s.grav_y_limit_disable);
    } else if constexpr (std::is_same_v<T, CScriptHit>) {
        f("disable", s.disable), f("x1", s.x1), f("y1", s.y1), f("x2", s.x2), f("y2", s.y2);
        f("group", s.group), f("target_group", s.target_group);
    } else if constexpr (std::is_same_v<T, CScriptScaling>) {
        f("x", s.x), f("x_disable", s.x_disable), f("y", s.y), f("y_disable", s.y_disable);
        f("dynamic_x", s.dynamic_x), f("dynamic_x_disable", s.dynamic_x_disable);
        f("dynamic_y", s.dynamic_y), f("dynamic_y_disable", s.dynamic_y_disable);
    } else if constexpr (std::is_same_v<T, CScriptRotation>) {
        f("z", s.z), f("z_disable", s.z_disable), f("dynamic_z", s.dynamic_z);
        f("dynamic_z_disable", s.dynamic_z_disable);
    } else if constexpr (std::is_same_v<T, CScriptBlend>) {
        f("type", s.type), f("factor", s.factor), f("dynamic_factor", s.dynamic_factor);
    } else if constexpr (std::is_same_v<T, CScriptTransition>) {
        f("motion", s.motion), f("step", s.step);
    } else if constexpr (std::is_same_v<T, CScriptSE>) {
        f("name", s.name);
    } else if constexpr (std::is_same_v<T, CScriptXtal>) {
        f("function_name", s.function_name);
    } else {
        // Reached only for a type that matches no branch above, so a new step class with fields
        // fails to compile until it is given a branch here. CScriptExit passes because it has no
        // JSON fields.
        static_assert(std::is_same_v<T, CScriptExit>);
    }
}

// Calls f's templated operator() once per step class, with no arguments. f must therefore be a
// lambda with a template parameter list, as in stepFromJson, which uses this to find the class
// whose exportKey matches.
template <typename F>
void forEachStepClass(F&& f) {
    f.template operator()<CScriptImg>(), f.template operator()<CScriptMove>(), f.template operator()<CScriptHit>();
    f.template operator()<CScriptScaling>(), f.template operator()<CScriptRotation>();
    f.template operator()<CScriptBlend>(), f.template operator()<CScriptTransition>();
    f.template operator()<CScriptSE>(), f.template operator()<CScriptXtal>(), f.template operator()<CScriptExit>();
}

// Overloads are picked by field type. Only the string overload uses the path, because only the
// Shift-JIS conversion can fail.
Json valueToJson(const std::string& value, const std::string& path) { return toUtf8(value, path); }
Json valueToJson(std::int32_t value, const std::string&) { return value; }
Json valueToJson(double value, const std::string&) { return value; }
Json valueToJson(bool value, const std::string&) { return value; }

// A string field must be a JSON string whose text has a Shift-JIS form. On failure `out` is left
// as it was.
void valueFromJson(const Json& j, std::string& out, const std::string& path) {
    if (!j.is_string()) fail(path, "expected a string, found " + j.dump());
    out = toShiftJis(j.get<std::string>(), path);
}

// nlohmann stores non-negative integers as unsigned and negative ones as signed, and
// is_number_integer is true for both, hence two branches. With the int32 limits, 3000000000 fails
// the first test, -5 passes the second, and 1.0 fails both because a float is not an integer.
std::int64_t integerFromJson(const Json& j, std::int64_t low, std::int64_t high, const std::string& path) {
    if (j.is_number_unsigned() && j.get<std::uint64_t>() <= static_cast<std::uint64_t>(high)) return j.get<std::int64_t>();
    if (j.is_number_integer() && !j.is_number_unsigned() && j.get<std::int64_t>() >= low && j.get<std::int64_t>() <= high)
        return j.get<std::int64_t>();
    fail(path, "expected an integer from " + std::to_string(low) + " to " + std::to_string(high) + ", found " + j.dump());
}

// The range check limits the value to int32, so the cast cannot truncate.
void valueFromJson(const Json& j, std::int32_t& out, const std::string& path) {
    out = static_cast<std::int32_t>(integerFromJson(j, std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max(), path));
}

// Both integer and floating JSON numbers are accepted; an integer is converted to double.
void valueFromJson(const Json& j, double& out, const std::string& path) {
    if (!j.is_number()) fail(path, "expected a number, found " + j.dump());
    out = j.get<double>();
}

void valueFromJson(const Json& j, bool& out, const std::string& path) {
    // Only true and false are accepted; 0, 1 and strings are rejected.
    if (!j.is_boolean()) fail(path, "expected true or false, found " + j.dump());
    out = j.get<bool>();
}

// Returns its argument unchanged, so a caller can check and bind in one expression, as arrayAt
// does for arrays.
const Json& objectAt(const Json& j, const std::string& path) {
    if (!j.is_object()) fail(path, "expected an object, found " + j.dump());
    return j;
}

const Json& arrayAt(const Json& j, const std::string& path) {
    if (!j.is_array()) fail(path, "expected an array, found " + j.dump());
    return j;
}

// Rejects keys outside `allowed`: a misspelt field would otherwise silently keep its default.
void checkKeys(const Json& object, std::initializer_list<std::string_view> allowed, const std::string& path) {
    // Each key is searched for in `allowed`, and the first unknown key in document order is
    // reported. stepFromJson does its own check, because the keys it allows depend on the step
    // class.
    for (const auto& [key, value] : object.items())
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) fail(path, "unknown key \"" + key + "\"");
}

// ---- steps ----

Json stepToJson(const IScript& step, const std::string& id, const std::string& path) {
    // `out` starts as null and becomes an object on the first operator[]. Its keys come out as
    // class, id, then the fields in forEachField order.
    Json out;
    visitStep(step, [&](const auto& s) {
        out["class"] = s.exportKey;
        // An empty id means the step appears only once, so no "id" key is written.
        if (!id.empty()) out["id"] = id;
        // Each field gets its own path, so a name that has no UTF-8 form is reported at, for
        // example, Preset.motion_map["walk"][2].name.
        forEachField(s, [&](const char* name, const auto& value) { out[name] = valueToJson(value, path + "." + name); });
    });
    return out;
}

std::shared_ptr<IScript> stepFromJson(const Json& j, const std::string& path) {
    objectAt(j, path);
    // "class" rather than "type": the blend step has a field named type.
    const auto type = j.find("class");
    // Without a string "class" no step class can be chosen. A step given as {"ref": ...} never
    // reaches this function, which explains the wording.
    if (type == j.end() || !type->is_string()) fail(path, "a step needs \"class\" (a step class name) or \"ref\"");
    // `step` stays null until a class matches; after that, each remaining class returns at once.
    std::shared_ptr<IScript> step;
    forEachStepClass([&]<typename T>() {
        if (step || type->get<std::string>() != T::exportKey) return;
        auto made = std::make_shared<T>();
        // Every key except class and id must name a field of T. A stray "ref" or a misspelt field
        // is an error, and fields missing from the JSON keep the values a default-constructed T
        // gives them.
        for (const auto& item : j.items()) {
            // Plain references, not structured bindings: the lambda below uses both, and
            // clang 14 lacks C++20's capture of structured bindings.
            const std::string& key = item.key();
            const Json& value = item.value();
            // motionsFromJson handles "id", and the step object stores no id.
            if (key == "class" || key == "id") continue;
            bool known = false;
            // forEachField on the non-const *made passes writable references, so valueFromJson
            // writes straight into the new step.
            forEachField(*made, [&](const char* name, auto& field) {
                if (key != name) return;
                known = true;
                valueFromJson(value, field, path + "." + key);
            });
            if (!known) fail(path, "unknown key \"" + key + "\" for " + T::exportKey);
        }
        step = std::move(made);
    });
    // A string that names no step class; the message points at the class key.
    if (!step) fail(path + ".class", "unknown step class " + type->dump());
    return step;
}

// ---- presets ----

Json motionsToJson(const MotionMap& motions, const std::string& path) {
    // The entries are sorted by their Shift-JIS name bytes, so the output order, and with it the
    // numbering of ids, depends only on the names, whatever order the map iterates in.
    std::vector<const MotionMap::value_type*> sorted;
    for (const auto& entry : motions) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

    // Counts the slots that hold each step object, compared by pointer identity, across all
    // motions, including repeats within one motion.
    std::unordered_map<const IScript*, int> places;
    for (const auto* entry : sorted)
        for (const auto& step : entry->second) ++places[step.get()];

    // Filled as each shared step is first written, so later slots can refer to it.
    std::unordered_map<const IScript*, std::string> ids;
    Json out = Json::object();
    for (const auto* entry : sorted) {
        const std::string motionPath = keyPath(path, entry->first);
        Json steps = Json::array();
        for (std::size_t i = 0; i < entry->second.size(); ++i) {
            const IScript* step = entry->second[i].get();
            // A shared step that was already written becomes {"ref": id} and is not written again.
            if (const auto seen = ids.find(step); seen != ids.end()) {
                steps.push_back(Json{{"ref", seen->second}});
                continue;
            }
            std::string id;
            // Only steps with more than one slot get an id. The ids are numbered by how many have
            // been given so far: if one step sits in both "attack" and "walk", "attack" comes
            // first and writes the full step with id "s0", and "walk" gets {"ref": "s0"}.
            if (places[step] > 1) {
                id = "s"; // appended, not prefixed: GCC 12 warns falsely of overlap (-Wrestrict) on "s" + string
                id += std::to_string(ids.size());
                ids.emplace(step, id);
            }
            steps.push_back(stepToJson(*step, id, indexPath(motionPath, i)));
        }
        // The motion name becomes the key in UTF-8; a name with no UTF-8 form fails with the
        // motion's path.
        out[toUtf8(entry->first, motionPath)] = std::move(steps);
    }
    return out;
}

MotionMap motionsFromJson(const Json& j, const std::string& path) {
    // The first pass builds each step that has an id, exactly once, so that every reference shares
    // that object. The second pass builds the motions.
    objectAt(j, path);
    // Steps with an id first, so that a reference may stand before the step it names.
    std::unordered_map<std::string, std::shared_ptr<IScript>> named;
    for (const auto& [name, steps] : j.items()) {
        const std::string motionPath = keyPath(path, name);
        // Every motion is checked to be an array in this first pass, so the second pass can index
        // into it without checking again.
        arrayAt(steps, motionPath);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Json& step = steps[i];
            // Non-objects are skipped here; stepFromJson reports them in the second pass.
            if (!step.is_object() || !step.contains("id")) continue;
            const std::string stepPath = indexPath(motionPath, i);
            if (!step["id"].is_string()) fail(stepPath + ".id", "expected a string, found " + step["id"].dump());
            // stepFromJson runs before the insert, so a step with a bad field is reported even
            // when its id is also a duplicate. An id that is already taken is an error.
            if (!named.emplace(step["id"].get<std::string>(), stepFromJson(step, stepPath)).second)
                fail(stepPath + ".id", "id " + step["id"].dump() + " is given to two steps");
        }
    }
    MotionMap motions;
    // The motions are built in document order, using the steps that the first pass named.
    for (const auto& [name, steps] : j.items()) {
        const std::string motionPath = keyPath(path, name);
        Motion motion;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Json& step = steps[i];
            const std::string stepPath = indexPath(motionPath, i);
            if (step.is_object() && step.contains("ref")) {
                // An object with a "ref" may have no other key. A ref that is not a string falls
                // to named.end(), so it gets the same "no step has the id" message, which quotes
                // the value.
                checkKeys(step, {"ref"}, stepPath);
                const auto target = step["ref"].is_string() ? named.find(step["ref"].get<std::string>()) : named.end();
                if (target == named.end()) fail(stepPath + ".ref", "no step has the id " + step["ref"].dump());
                // The motion gets the named step's shared pointer, so every slot points to one
                // object, as motionsToJson expects when it counts places.
                motion.push_back(target->second);
            } else if (step.is_object() && step.contains("id")) {
                // A step with an id was already built in the first pass; building it again would
                // break the sharing. at() cannot throw, because the first pass inserted every such
                // id or failed.
                motion.push_back(named.at(step["id"].get<std::string>()));
            } else {
                // An ordinary step, or a non-object, which stepFromJson rejects with this step's
                // path.
                motion.push_back(stepFromJson(step, stepPath));
            }
        }
        // Code page 932 maps a few pairs of Unicode characters to one code.
        if (!motions.try_emplace(toShiftJis(name, motionPath), std::move(motion)).second)
            fail(motionPath, "another motion has the same Shift-JIS name");
    }
    // Each name was converted to Shift-JIS before being stored, and two names with the same
    // Shift-JIS form were rejected.
    return motions;
}

// ---- commands ----

constexpr std::pair<CCommand::commandType, const char*> kDirections[] = {
    {CCommand::COMMAND_NEUTRAL, "neutral"},   {CCommand::COMMAND_DOWN, "down"},
    {CCommand::COMMAND_LEFT, "left"},         {CCommand::COMMAND_DOWN_LEFT, "down_left"},
    {CCommand::COMMAND_RIGHT, "right"},       {CCommand::COMMAND_DOWN_RIGHT, "down_right"},
    {CCommand::COMMAND_UP, "up"},             {CCommand::COMMAND_UP_LEFT, "up_left"},
    {CCommand::COMMAND_UP_RIGHT, "up_right"},
};
// A direction with the COMMAND_LOOSE bit set is written as its name after this prefix, for example
// "loose down". The prefix has exactly one space.
constexpr std::string_view kLoosePrefix = "loose ";

// Takes off the loose bit and looks up the rest. A known value gives its name, with the prefix if
// the bit was set. Any other value is written as the whole raw number, loose bit included, so it
// survives a round trip.
Json directionToJson(CCommand::commandType entry) {
    const std::uint32_t bits = entry & ~std::uint32_t(CCommand::COMMAND_LOOSE);
    const bool loose = (entry & CCommand::COMMAND_LOOSE) != 0;
    for (const auto& [value, name] : kDirections)
        if (value == bits) return (loose ? std::string(kLoosePrefix) : std::string()) + name;
    return static_cast<std::uint32_t>(entry);
}

CCommand::commandType directionFromJson(const Json& j, const std::string& path) {
    // The number range runs from INT32_MIN to UINT32_MAX, and the cast to uint32 wraps negatives:
    // -1 becomes 0xFFFFFFFF. So both signed and unsigned spellings of the same bits are accepted.
    if (!j.is_string())
        return static_cast<CCommand::commandType>(static_cast<std::uint32_t>(
            integerFromJson(j, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::uint32_t>::max(), path)));
    std::string_view name = j.get_ref<const std::string&>();
    std::uint32_t loose = 0;
    // The prefix is taken off at most once, so "loose loose down" leaves "loose down", which
    // matches no name and fails.
    if (name.substr(0, kLoosePrefix.size()) == kLoosePrefix) {
        loose = CCommand::COMMAND_LOOSE;
        name.remove_prefix(kLoosePrefix.size());
    }
    for (const auto& [value, known] : kDirections)
        if (name == known) return static_cast<CCommand::commandType>(value | loose);
    fail(path, "unknown direction " + j.dump());
}

// All five keys are always written, with empty arrays when there are no entries. Buttons are
// written as plain unsigned numbers, with no names.
Json commandPresetToJson(const CCommand::commandPreset& preset) {
    Json out;
    out["command"] = Json::array();
    for (const auto entry : preset.command) out["command"].push_back(directionToJson(entry));
    out["button"] = Json::array();
    for (const auto button : preset.button) out["button"].push_back(static_cast<std::uint32_t>(button));
    out["command_frame"] = preset.command_frame;
    out["button_frame"] = preset.button_frame;
    out["trigger"] = preset.trigger;
    return out;
}

// Keys that are absent keep the value of a default-constructed commandPreset, and unknown keys are
// rejected first.
CCommand::commandPreset commandPresetFromJson(const Json& j, const std::string& path) {
    objectAt(j, path);
    checkKeys(j, {"command", "button", "command_frame", "button_frame", "trigger"}, path);
    CCommand::commandPreset preset;
    if (j.contains("command")) {
        const Json& entries = arrayAt(j["command"], path + ".command");
        for (std::size_t i = 0; i < entries.size(); ++i)
            preset.command.push_back(directionFromJson(entries[i], indexPath(path + ".command", i)));
    }
    if (j.contains("button")) {
        const Json& entries = arrayAt(j["button"], path + ".button");
        for (std::size_t i = 0; i < entries.size(); ++i)
            preset.button.push_back(static_cast<CCommand::buttonType>(static_cast<std::uint32_t>(integerFromJson(
                entries[i], std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::uint32_t>::max(),
                indexPath(path + ".button", i)))));
    }
    if (j.contains("command_frame")) valueFromJson(j["command_frame"], preset.command_frame, path + ".command_frame");
    if (j.contains("button_frame")) valueFromJson(j["button_frame"], preset.button_frame, path + ".button_frame");
    if (j.contains("trigger")) valueFromJson(j["trigger"], preset.trigger, path + ".trigger");
    return preset;
}

// Runs f and returns its value. A JsonError becomes nullopt, with its message in `error`; on
// success `error` is left as it was.
template <typename F>
auto guarded(std::string& error, F&& f) -> std::optional<decltype(f())> {
    try {
        return f();
    } catch (const JsonError& e) {
        error = e.what();
    }
    return std::nullopt;
}

} // namespace

// The keys come out in this order: motion_map, tex_scale, texture_list, xtal_passive. Paths start
// with "Preset." so that messages match the document's shape.
std::optional<Json> presetToJson(const actorPreset& preset, std::string& error) {
    return guarded(error, [&] {
        Json body;
        body["motion_map"] = motionsToJson(preset.motion_map, "Preset.motion_map");
        body["tex_scale"] = preset.tex_scale;
        body["texture_list"] = Json::array();
        for (std::size_t i = 0; i < preset.texture_list.size(); ++i)
            body["texture_list"].push_back(toUtf8(preset.texture_list[i], indexPath("Preset.texture_list", i)));
        body["xtal_passive"] = preset.xtal_passive;
        return Json{{"Preset", std::move(body)}};
    });
}

// Sorted by Shift-JIS name bytes, as motionsToJson does, so the output order does not depend on
// the map's iteration order.
std::optional<Json> commandToJson(const CCommand& commands, std::string& error) {
    return guarded(error, [&] {
        std::vector<const NameMap<CCommand::commandPreset>::value_type*> sorted;
        for (const auto& entry : commands.command_map) sorted.push_back(&entry);
        std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
        Json map = Json::object();
        for (const auto* entry : sorted)
            map[toUtf8(entry->first, keyPath("Command.command_map", entry->first))] = commandPresetToJson(entry->second);
        return Json{{"Command", Json{{"command_map", std::move(map)}}}};
    });
}

// Exactly one key is required: an empty object, an object with extra keys, or any non-object is
// rejected. No guarded() is needed because nothing here throws.
std::optional<ActorFileKind> jsonKind(const Json& document, std::string& error) {
    if (document.is_object() && document.size() == 1) {
        if (document.contains("Preset")) return ActorFileKind::Preset;
        if (document.contains("Command")) return ActorFileKind::Command;
    }
    error = "the document must be an object with the single key \"Preset\" or \"Command\"";
    return std::nullopt;
}

std::optional<actorPreset> presetFromJson(const Json& document, std::string& error) {
    return guarded(error, [&] {
        // The top key is checked again, so this function can be called without jsonKind. Extra
        // top-level keys are not rejected here.
        if (!document.is_object() || !document.contains("Preset")) fail("(document)", "expected the key \"Preset\"");
        const Json& body = objectAt(document["Preset"], "Preset");
        checkKeys(body, {"motion_map", "tex_scale", "texture_list", "xtal_passive"}, "Preset");
        actorPreset preset;
        // Absent keys keep actorPreset's default values.
        if (body.contains("motion_map")) preset.motion_map = motionsFromJson(body["motion_map"], "Preset.motion_map");
        if (body.contains("tex_scale")) valueFromJson(body["tex_scale"], preset.tex_scale, "Preset.tex_scale");
        if (body.contains("texture_list")) {
            const Json& list = arrayAt(body["texture_list"], "Preset.texture_list");
            for (std::size_t i = 0; i < list.size(); ++i) {
                std::string name;
                valueFromJson(list[i], name, indexPath("Preset.texture_list", i));
                preset.texture_list.push_back(std::move(name));
            }
        }
        if (body.contains("xtal_passive")) valueFromJson(body["xtal_passive"], preset.xtal_passive, "Preset.xtal_passive");
        return preset;
    });
}

// Two UTF-8 names can map to one Shift-JIS name, and try_emplace catches that collision instead of
// keeping the first name silently.
std::optional<CCommand> commandFromJson(const Json& document, std::string& error) {
    return guarded(error, [&] {
        if (!document.is_object() || !document.contains("Command")) fail("(document)", "expected the key \"Command\"");
        const Json& body = objectAt(document["Command"], "Command");
        checkKeys(body, {"command_map"}, "Command");
        CCommand commands;
        if (body.contains("command_map")) {
            const Json& map = objectAt(body["command_map"], "Command.command_map");
            for (const auto& [name, preset] : map.items()) {
                const std::string path = keyPath("Command.command_map", name);
                if (!commands.command_map.try_emplace(toShiftJis(name, path), commandPresetFromJson(preset, path)).second)
                    fail(path, "another command has the same Shift-JIS name");
            }
        }
        return commands;
    });
}
