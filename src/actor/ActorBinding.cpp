#include "actor/ActorBinding.h"

#include "actor/Actor.h"
#include "actor/ActorLibrary.h"
#include "actor/ActorManager.h"
#include "script/Publish.h"
#include "util/Diagnostics.h"
#include "util/Messages.h"

#include "xtal/Bind.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace {

constexpr double kRadiansPerDegree = 3.141592653589793 / 180;
constexpr double kFullTurn = 6.283185307179586;

// setBlend's indices 0 to 7 and the platform's blend-mode numbers they stand for.
constexpr std::int32_t kBlendModes[] = {0, 1, 2, 3, 11, 10, 12, 13};

// Raises a script error in the calling script; the native returns at once, and its result is dropped.
void scriptError(const std::string& text) { xtal::raiseValue(xtal::makeString(text)); }

// An error text in the user's language: `format` is its English form and key, "{}" its arguments.
std::string say(std::string_view format, std::initializer_list<std::string_view> args) {
    return diag::formatMessage(messages::text(format), args);
}

// A script error naming the method and the value.
void badArgument(const char* method, const std::string& what) { scriptError("CActor::" + std::string(method) + ": " + what); }

bool inRange(const char* method, const char* what, std::int32_t value, std::int32_t low, std::int32_t high) {
    if (value >= low && value <= high) return true;
    badArgument(method, say("{} {} is outside {} to {}", {what, std::to_string(value), std::to_string(low),
                                                          std::to_string(high)}));
    return false;
}

// Facing and the vector move: a turned actor's angle carries one full turn more, which points
// the same way in the world.
double directionFor(const CActor& actor, float degrees) {
    const double radians = degrees * kRadiansPerDegree;
    return actor.turned ? radians + kFullTurn : radians;
}

// Which of the two names given to add found nothing, as the text of the script error.
std::string missingName(const std::string& actorName, const std::string& motionName) {
    return CActorLibrary::instance().find(actorName) ? say("no motion \"{}\" in actor {}", {motionName, actorName})
                                                     : say("no actor \"{}\"", {actorName});
}

xtal::Value makeHitResultClass();

xtal::Value hitResultClass() {
    static xtal::Handle cls;
    if (!cls) cls = xtal::Handle(makeHitResultClass());
    return cls.get();
}

xtal::Value hitDetect(CActor& actor, std::int32_t slot, bool withPosition) {
    if (!inRange("hitDetect", "slot", slot, 0, kHitGroupCount - 1)) return xtal::Value::null();
    if (!withPosition) {
        const auto hits = actor.owner.hitTest(actor, slot);
        if (!hits) return xtal::Value::null();
        xtal::Value array = xtal::makeArray(hits->size());
        for (CActor* hit : *hits) xtal::arrayPush(array, hit->scriptValue());
        return array;
    }
    const auto hits = actor.owner.hitTestWithPosition(actor, slot);
    if (!hits) return xtal::Value::null();
    xtal::Handle array(xtal::makeArray(hits->size()));
    for (const Hit& hit : *hits)
        xtal::arrayPush(array.get(), xtal::call(hitResultClass(), {hit.actor->scriptValue(),
                                                                    xtal::Value::real(static_cast<float>(hit.x)),
                                                                    xtal::Value::real(static_cast<float>(hit.y))}));
    return array.get();
}

void transition(CActor& actor, const std::string& name, std::int32_t step, bool keepIfSame) {
    const auto& motions = actor.definition->preset.motion_map;
    const auto found = motions.find(name);
    if (found == motions.end())
        return badArgument("transition", say("no motion \"{}\" in actor {}", {name, actor.definition->name}));
    if (!inRange("transition", "step", step, 0, static_cast<std::int32_t>(found->second.size()))) return;
    actor.pendingMotion = &found->second;
    if (keepIfSame && actor.pendingMotion == actor.motion) {
        actor.pendingMotion = nullptr;
        return;
    }
    actor.pendingStep = static_cast<std::size_t>(step);
}

CActor* call(CActor& actor, const std::string& actorName, const std::string& motionName, float x, float y,
             std::int32_t priority, std::int32_t facing) {
    CActor* created = actor.owner.add(actorName, motionName, priority);
    if (!created) {
        badArgument("call", missingName(actorName, motionName));
        return nullptr;
    }
    const bool turned = facing == 0 ? actor.turned : facing == 2;
    if (turned) {
        created->x = actor.x - x;
        created->y = actor.y + y;
        created->turn();
    } else {
        created->x = actor.x + x;
        created->y = actor.y + y;
    }
    return created;
}

void bindActor(xtal::ClassBinder<CActor>& c) {
    c.method("getX", [](CActor& a) { return static_cast<float>(a.x); });
    c.method("getY", [](CActor& a) { return static_cast<float>(a.y); });
    c.method("setPos", [](CActor& a, float x, float y, bool collision) {
        if (collision) {
            a.pendingDx = x - a.x;
            a.pendingDy = y - a.y;
        } else {
            a.x = x;
            a.y = y;
        }
    }, {"x", "y", xtal::arg("collision", false)});
    c.method("getTexture", [](CActor& a) { return a.texture.id; });
    c.method(
        "setTexture",
        [](CActor& a, std::int32_t graph, std::int32_t frames) { a.applyTexture(platform::GraphHandle{graph}, frames); },
        {"graph", "wait"});
    c.method("setMove", [](CActor& a, bool setX, bool setY, float vx, float vy) {
        if (setX) a.vx = a.turned ? -static_cast<double>(vx) : vx;
        if (setY) a.vy = vy;
    }, {"setX", "setY", "vx", "vy"});
    c.method("setVectorMove", [](CActor& a, float degrees, float speed) {
        a.direction = directionFor(a, degrees);
        a.speed = speed;
    }, {"angle", "speed"});
    c.method("setDirection", [](CActor& a, float degrees) { a.direction = directionFor(a, degrees); }, {"angle"});
    c.method("setBlend", [](CActor& a, std::int32_t index, std::int32_t param, std::int32_t change) {
        if (!inRange("setBlend", "mode index", index, 0, 7)) return;
        a.blendMode = kBlendModes[index];
        a.blendParam = param;
        a.blendParamV = change;
    }, {"mode", "param", "change"});
    c.method("setScale", [](CActor& a, bool setX, bool setY, bool setVx, bool setVy, float x, float y, float vx,
                            float vy) {
        if (setX) a.scaleX = x;
        if (setY) a.scaleY = y;
        if (setVx) a.scaleVx = vx;
        if (setVy) a.scaleVy = vy;
    }, {"setX", "setY", "setVx", "setVy", "x", "y", "vx", "vy"});
    c.method("setRotation", [](CActor& a, bool setAngle, bool setChange, float degrees, float change) {
        if (setAngle) a.rotation = degrees;
        if (setChange) a.rotationV = change;
    }, {"setAngle", "setChange", "angle", "change"});
    c.method("setFilterHSB", [](CActor& a, std::int32_t hueMode, std::int32_t hue, std::int32_t saturation,
                                std::int32_t brightness) { a.filter = HsbFilter{hueMode, hue, saturation, brightness}; },
             {"hueMode", "hue", "saturation", "brightness"});
    c.method("clearFilter", [](CActor& a) { a.filter.reset(); });
    c.method("transition", &transition, {"motion", "step", "keepIfSame"});
    c.method("call", &call, {"actor", "motion", "x", "y", "priority", xtal::arg("turn", 0)});
    c.method("getCommand", [](CActor& a, const std::string& name, std::int32_t pad) {
        return a.definition->preset.commands.match(name, pad, a.turned);
    }, {"name", xtal::arg("pad", 0)});
    c.method("turn", [](CActor& a) { a.turn(); });
    c.method("isTurn", [](CActor& a) { return a.turned; });
    c.method("hitDetect", &hitDetect, {"slot", xtal::arg("pos", false)});
    c.method("setReact", [](CActor& a, const std::string& name, std::int32_t kind) {
        if (!inRange("setReact", "kind", kind, 0, kReactKinds - 1)) return;
        // Looked up now; a name the script lacks stores a value that fails when the reaction comes.
        a.reactHandlers[static_cast<std::size_t>(kind)] = xtal::Handle(a.definition->scriptMember(name));
    }, {"name", "kind"});
    c.method("isHitMap", [](CActor& a, std::int32_t kind) {
        if (!inRange("isHitMap", "kind", kind, 0, kReactKinds - 1)) return false;
        return a.hitMapFlags[static_cast<std::size_t>(kind)];
    }, {"kind"});
    c.method("setRenderLimit", [](CActor& a, std::int32_t width, std::int32_t height) {
        a.renderLimitWidth = width;
        a.renderLimitHeight = height;
    }, {"width", "height"});
    c.method("playSE", [](CActor&, const std::string& name) { CActorLibrary::instance().playSoundEffect(name); },
             {"name"});
    c.method("sleep", [](CActor& a, std::int32_t frames) { a.sleepFrames = frames; }, {"frames"});
    c.method("quit", [](CActor& a) { a.quitRequested = true; });
    c.property("vars", [](CActor& a) { return a.vars.get(); }, [](CActor& a, xtal::Value value) {
        a.vars = xtal::Handle(value);
        return value;
    });
}

void bindActorManager(xtal::ClassBinder<CActorManager>& c) {
    c.method("init", &CActorManager::init);
    c.method("add", [](CActorManager& m, const std::string& actorName, const std::string& motionName,
                       std::int32_t priority) -> CActor* {
        CActor* created = m.add(actorName, motionName, priority);
        if (!created) scriptError("CActorManager::add: " + missingName(actorName, motionName));
        return created;
    }, {"actor", "motion", "priority"});
    c.method("getAllActor", [](CActorManager& m) {
        xtal::Value array = xtal::makeArray(static_cast<std::size_t>(m.count));
        for (CActor& actor : m.actors) xtal::arrayPush(array, actor.scriptValue());
        return array;
    });
}

void bindActorLibrary(xtal::ClassBinder<CActorLibrary>& c) {
    c.method("loadXtal", [](CActorLibrary& library, const std::string& name) {
        if (!library.loadScript(name)) scriptError("CActorLibrary::loadXtal: " + say("no actor \"{}\"", {name}));
    }, {"name"});
}

// HitResult is a script class: its records belong to the script that asked, not to the engine.
xtal::Value makeHitResultClass() {
    // Setters keep the types the record promises: an actor (or null) and 32-bit Floats.
    static const char* const kSource = R"(
class HitResult {
    _actor; _x; _y;
    initialize(actor, x, y) { _actor = actor; _x = x; _y = y; }
    actor { return _actor; }
    x { return _x; }
    y { return _y; }
    set_actor(value) {
        if (value !== null && !(value is CActor)) { throw ArgumentError("HitResult::set_actor: " ~ value.to_s ~ " is not a CActor"); }
        _actor = value; return value;
    }
    set_x(value) {
        if (!(value is Float)) { throw ArgumentError("HitResult::set_x: " ~ value.to_s ~ " is not a Float"); }
        _x = value.to_f; return _x;
    }
    set_y(value) {
        if (!(value is Float)) { throw ArgumentError("HitResult::set_y: " ~ value.to_s ~ " is not a Float"); }
        _y = value.to_f; return _y;
    }
}
)";
    const xtal::Value code = xtal::compileBytes(kSource, "HitResult");
    xtal::runToplevel(code);
    return xtal::member(code, "HitResult");
}

} // namespace

// The codec's encoding without its look-ups: every passive call passes the actor.
xtal::Value CActor::scriptValue() { return xtal::keyedRef<CActor>(owner.pool().keyOf(*this)); }

void publishActorClasses() {
    // Actors can go while scripts still hold them: references carry the actor's pool slot and
    // its generation, so a call through one to a removed actor is a script error naming the
    // method, and the slot's next actor never answers to it. The manager is asked for lazily:
    // a reference exists only once an actor does, and the manager comes with its first use.
    const auto find = [](std::uint64_t key) -> void* {
        // Every method call through a reference comes here: the pool is found once.
        static ObjectPool<CActor>& pool = CActorManager::instance().pool();
        return pool.find(key);
    };
    xtal::declareClass<CActor>(
        "CActor", &bindActor,
        {[](const void* actor) { return CActorManager::instance().pool().keyOf(*static_cast<const CActor*>(actor)); },
         find, +find});
    xtal::defineGlobal("CActor", xtal::classOf<CActor>());
    xtal::defineGlobal("HitResult", hitResultClass());
}

void publishActorLibraryClasses() {
    script::publishClass<CActorLibrary>("CActorLibrary", &bindActorLibrary);
    script::publishGetter<CActorLibrary>("getActorLibrary");
}

void publishActorManagerClasses() {
    script::publishClass<CActorManager>("CActorManager", &bindActorManager);
    script::publishGetter<CActorManager>("getActorManager");
}
