// MotionSteps: the ten motion-step records (fields as archived) and visitStep, which dispatches on a step's kind.
//
// Field names are the element names of the archives. Fields a file's class version does not
// carry keep the values given here: zero, false or empty. Steps are immutable once loaded except
// for their run-time caches and the `ignored` marks set by the load-time motion check.
#pragma once

#include "actordata/IScript.h"
#include "platform/Handle.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

class CScriptImg final : public IScript {
public:
    static constexpr StepKind stepKind = StepKind::Img;
    static constexpr const char* exportKey = "CScriptImg"; // class name in archives
    StepKind kind() const override { return stepKind; }

    std::string img_key;            // texture file name, as listed in the definition's texture_list
    std::int32_t img_wait = 0;      // frames before the next step runs
    std::int32_t img_x = 0;         // image anchor relative to the actor, px (mirrored when turned)
    std::int32_t img_y = 0;
    std::int32_t img_offset_x = 0;  // half the drawn width, px
    std::int32_t img_offset_y = 0;  // drawn height, px
    platform::GraphHandle cachedTexture; // graphic resolved for img_key; none while unresolved
};

class CScriptMove final : public IScript {
public:
    static constexpr StepKind stepKind = StepKind::Move;
    static constexpr const char* exportKey = "CScriptMove"; // class name in archives
    StepKind kind() const override { return stepKind; }

    double move_x = 0;              // constant velocity, px per frame
    bool move_x_disable = false;
    double move_y = 0;
    bool move_y_disable = false;
    double grav_x = 0;              // acceleration, px per frame per frame
    bool grav_x_disable = false;
    double grav_y = 0;
    bool grav_y_disable = false;
    double grav_x_limit = 0;        // bound of the velocity accumulated from grav_x
    bool grav_x_limit_disable = false;
    double grav_y_limit = 0;
    bool grav_y_limit_disable = false;
};

class CScriptHit final : public IScript {
public:
    static constexpr StepKind stepKind = StepKind::Hit;
    static constexpr const char* exportKey = "CScriptHit"; // class name in archives
    StepKind kind() const override { return stepKind; }

    bool disable = false;           // true switches the area off instead
    std::int32_t x1 = 0;            // left, top, right, bottom relative to the actor, px
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
    std::int32_t group = 0;         // hit-area slot and hit group, 0 to 20
    std::int32_t target_group = 1;  // hit group tested against; 1 for files older than group fields
    bool ignored = false;           // set by the motion check: group out of range, execution skips it
};

class CScriptScaling final : public IScript {
public:
    static constexpr StepKind stepKind = StepKind::Scaling;
    static constexpr const char* exportKey = "CScriptScaling"; // class name in archives
    StepKind kind() const override { return stepKind; }

    double x = 0;                   // scale factors, 1.0 = natural size
    bool x_disable = false;
    double y = 0;
    bool y_disable = false;
    double dynamic_x = 0;           // added to the scale every frame
    bool dynamic_x_disable = false;
    double dynamic_y = 0;
    bool dynamic_y_disable = false;
};

class CScriptRotation final : public IScript {
public:
    static constexpr StepKind stepKind = StepKind::Rotation;
    static constexpr const char* exportKey = "CScriptRotation"; // class name in archives
    StepKind kind() const override { return stepKind; }

    double z = 0;                   // degrees
    bool z_disable = false;
    double dynamic_z = 0;           // degrees added every frame
    bool dynamic_z_disable = false;
};

class CScriptBlend final : public IScript {
public:
    static constexpr StepKind stepKind = StepKind::Blend;
    static constexpr const char* exportKey = "CScriptBlend"; // class name in archives
    StepKind kind() const override { return stepKind; }

    std::int32_t type = 0;          // the platform's blend-mode number itself
    std::int32_t factor = 0;        // blend parameter, 0 to 255
    std::int32_t dynamic_factor = 0; // added every frame
};

class CScriptTransition final : public IScript {
public:
    static constexpr StepKind stepKind = StepKind::Transition;
    static constexpr const char* exportKey = "CScriptTransition"; // class name in archives
    StepKind kind() const override { return stepKind; }

    std::string motion;             // motion of the same definition
    std::int32_t step = 0;          // zero-based step at which that motion starts
    bool ignored = false;           // set by the motion check: no such motion or step, execution skips it
    const Motion* cachedMotion = nullptr; // `motion` in the step's own definition; null: looked up by name
};

class CScriptSE final : public IScript {
public:
    static constexpr StepKind stepKind = StepKind::SE;
    static constexpr const char* exportKey = "CScriptSE"; // class name in archives
    StepKind kind() const override { return stepKind; }

    std::string name;               // sound-effect name
};

class CScriptXtal final : public IScript {
public:
    static constexpr StepKind stepKind = StepKind::Xtal;
    static constexpr const char* exportKey = "CScriptXtal"; // class name in archives
    StepKind kind() const override { return stepKind; }

    std::string function_name;      // function of the actor's script; empty in files older than version 2
    // Slot of the callable resolved by prepare in the owning definition's function table (the
    // script values live with the script host, not in these records); -1 while unresolved.
    std::int32_t cachedFunction = -1;
};

class CScriptExit final : public IScript {
public:
    static constexpr StepKind stepKind = StepKind::Exit;
    static constexpr const char* exportKey = "CScriptExit"; // class name in archives
    StepKind kind() const override { return stepKind; }
};

// Calls `f` with `step` cast to its record class (const when `step` is const) and returns its result.
template <typename Step, typename F>
decltype(auto) visitStep(Step& step, F&& f) {
    static_assert(std::is_same_v<std::remove_const_t<Step>, IScript>);
    auto as = [&step]<typename T>() -> auto& {
        if constexpr (std::is_const_v<Step>)
            return static_cast<const T&>(step);
        else
            return static_cast<T&>(step);
    };
    switch (step.kind()) {
    case StepKind::Img: return std::forward<F>(f)(as.template operator()<CScriptImg>());
    case StepKind::Move: return std::forward<F>(f)(as.template operator()<CScriptMove>());
    case StepKind::Hit: return std::forward<F>(f)(as.template operator()<CScriptHit>());
    case StepKind::Scaling: return std::forward<F>(f)(as.template operator()<CScriptScaling>());
    case StepKind::Rotation: return std::forward<F>(f)(as.template operator()<CScriptRotation>());
    case StepKind::Blend: return std::forward<F>(f)(as.template operator()<CScriptBlend>());
    case StepKind::Transition: return std::forward<F>(f)(as.template operator()<CScriptTransition>());
    case StepKind::SE: return std::forward<F>(f)(as.template operator()<CScriptSE>());
    case StepKind::Xtal: return std::forward<F>(f)(as.template operator()<CScriptXtal>());
    case StepKind::Exit: break;
    }
    return std::forward<F>(f)(as.template operator()<CScriptExit>());
}
