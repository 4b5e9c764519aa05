// CActor: one live game object: its motion, position and movement, image, hit areas and script hooks.
//
// Fields are public, as the motion steps and the manager write them directly. Units: world
// pixels and frames, y downward; angles as named. Actors live in the manager's pool
// (actor/ActorManager.h) and are never copied.
#pragma once

#include "actordata/IScript.h"
#include "actordata/MotionCheck.h"
#include "platform/Handle.h"

#include "xtal/Xtal.h"

#include <boost/intrusive/list_hook.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

struct ActorDefinition;
class CActorManager;
class MapCollision;

// One hit-area slot; active exactly while the actor is in the manager's hit group of the slot's index.
// -value, except that the lowest int (which a file may hold) has no positive twin and gives the highest.
constexpr std::int32_t negated(std::int32_t value) { return value == INT32_MIN ? INT32_MAX : -value; }

struct HitArea {
    bool active = false;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0; // relative to the actor's origin
    std::int32_t target = 0;                                 // hit group this slot is tested against
};

// The platform's HSB colour filter with its four values, applied at every texture change.
struct HsbFilter {
    std::int32_t hueMode = 0, hue = 0, saturation = 0, brightness = 0;
};

enum class ReactKind { Floor = 0, Wall = 1, Ceiling = 2 };
inline constexpr int kReactKinds = 3;

class CActor : public boost::intrusive::list_base_hook<> {
public:
    CActor(CActorManager& owner, const ActorDefinition& definition, std::uint64_t serial);
    // Releases the filtered graphic, leaves the hit groups and drops the script values.
    ~CActor();
    CActor(const CActor&) = delete;
    CActor& operator=(const CActor&) = delete;

    // One frame: passive, pending transition, the steps until one makes the actor wait, move,
    // then the scale, rotation and blend animation.
    void update();
    // Makes `newMotion` current from `stepIndex`, with no wait and every hit area off.
    void startMotion(const Motion* newMotion, std::size_t stepIndex);
    // Shows a graphic for `frames` frames with zero offsets, its own size and the filter.
    void applyTexture(platform::GraphHandle graph, std::int32_t frames);
    // Shows `graph` as it is (a step's or a script's choice, before any filter).
    void showTexture(platform::GraphHandle graph);
    // Mirrors the facing and every horizontal quantity.
    void turn();
    // Calls reaction handler `kind` with the actor; its script error is printed right away.
    void callReact(ReactKind kind);
    // Puts the texture on the back buffer through the camera (see actor/ActorDraw.cpp).
    void draw() const;

    // Starts the image step's filter treatment: a new filtered copy of `sourceTexture`, shown
    // instead, when a filter is set.
    void refilterTexture();
    // Makes and shows a new copy of `sourceTexture` through `with` (the actor's size).
    void showFilteredCopy(const HsbFilter& with);
    // The actor as scripts see it (a reference that turns stale when the actor is gone).
    xtal::Value scriptValue();
    // Calls a script function with the actor and prints its script error, if any, right after.
    void callScript(xtal::Value function);
    // The name of a motion of the actor's definition (the current one by default); empty for none.
    std::string_view motionName(const Motion* of) const;
    std::string_view motionName() const { return motionName(motion); }

    // Every update (and the draw) reads or writes the fields from here to the first hit area,
    // so they come first, close together: with the pool's bookkeeping just before them, an
    // actor's update touches four cache lines.
    const ActorDefinition* definition;     // not owned; definitions live for the whole run
    std::int32_t wait = 0;                 // frames to wait; steps run while below 1
    std::int32_t sleepFrames = 0;          // updates the manager skips
    double x = 0, y = 0;
    double pendingDx = 0, pendingDy = 0;   // setPos with collision: applied by the next move
    double vx = 0, vy = 0;                 // px per frame
    double ax = 0, ay = 0;                 // px per frame per frame
    double accVx = 0, accVy = 0;           // velocity accumulated from ax, ay
    double speed = 0;                      // vector move length per frame; 0 is off
    double scaleX = 1.0, scaleY = 1.0;
    double scaleVx = 0, scaleVy = 0;
    double rotation = 0;                   // degrees, clockwise on screen
    double rotationV = 0;
    std::int32_t blendParam = 255;
    std::int32_t blendParamV = 0;
    const Motion* pendingMotion = nullptr; // applied at the next opportunity
    bool quitRequested = false;
    bool limitXEnabled = false;
    bool limitYEnabled = false;
    bool turned = false;
    std::array<bool, kReactKinds> hitMapFlags{};         // contact in the last move
    std::int32_t priority = 0;             // draw priority; -1000 and below skip the camera
    std::int32_t blendMode = 0;            // the platform's mode number
    platform::GraphHandle texture;         // graphic drawn (the source or its filtered copy); none draws nothing
    std::int32_t offsetX = 0, offsetY = 0; // image anchor (bottom centre) relative to the origin
    std::int32_t halfWidth = 0, height = 0;
    std::int32_t renderLimitWidth = -1, renderLimitHeight = -1; // both set: top-left part, unscaled
    std::array<HitArea, kHitGroupCount> hitAreas{}; // slot 0 is also the map collision box
    // Those below change less often: the steps, the scripts and the manager use them.
    CActorManager& owner;
    const std::uint64_t serial;            // creation number: orders hit results
    const Motion* motion = nullptr;        // the motion playing
    std::size_t step = 0;                  // next step; the motion's length once it has ended
    std::size_t pendingStep = 0;
    double limitX = 0;                     // bound of accVx; its sign says which side
    double limitY = 0;
    double direction = 0;                  // vector move, radians; 0 is +x, positive turns toward +y
    platform::GraphHandle sourceTexture;   // graphic the steps chose, before any filter
    platform::GraphHandle filteredTexture; // owned filtered copy of the source
    std::optional<HsbFilter> filter;       // applied at every texture change
    std::optional<HsbFilter> shownFilter;  // the filter of the copy drawn; none while the source is drawn
    std::array<xtal::Handle, kReactKinds> reactHandlers; // floor, wall, ceiling
    xtal::Handle vars;                     // free storage for scripts

    // The manager's bookkeeping: the actor's place in each hit group's member list, -1 outside.
    std::array<std::int32_t, kHitGroupCount> groupPosition;

private:
    void move();
    // The move's walk against the current map's walls, floors and ceilings (out of move(), so
    // actors over empty space do not pay for its frame).
    [[gnu::noinline]] void moveThroughMap(const MapCollision& map, double dx, double dy);
    void executeStep(IScript& step);
};

// Steps one actor may run in one frame: a chain that never waits is cut there and reported.
inline constexpr int kStepsPerFrameLimit = 10000;
