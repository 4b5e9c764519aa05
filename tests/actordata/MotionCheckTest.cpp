// The load-time motion check: steps whose targets do not exist are marked and reported once.
#include "actordata/ActorArchive.h"
#include "actordata/MotionCheck.h"
#include "actordata/MotionSteps.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

namespace {

// Builds a transition step that aims at a motion name and step index, so cases can target
// existing, missing or out-of-range places.
std::shared_ptr<CScriptTransition> transition(const std::string& motion, int step) {
    auto t = std::make_shared<CScriptTransition>();
    t->motion = motion;
    t->step = step;
    return t;
}

// Builds a hit step with its own group, its target group and the switched-off flag.
std::shared_ptr<CScriptHit> hit(int group, int target, bool disable = false) {
    auto h = std::make_shared<CScriptHit>();
    h->group = group;
    h->target_group = target;
    h->disable = disable;
    return h;
}

// Every case runs against the same preset: motion "two" with two steps, and motion "one" holding
// only the case's step, so each message refers to motion "one" step 0.
TEST(MotionCheck, MarksOnlyStepsThatCannotRun) {
    const struct {
        const char* why;
        std::shared_ptr<IScript> step;
        bool ignored;
        const char* message;
    } cases[] = {
        {"transition to an existing motion", transition("two", 0), false, ""},
        {"transition to the end of a motion (the actor stops there)", transition("two", 2), false, ""},
        {"transition past the end", transition("two", 3), true, "step 3 of motion \"two\", which has 2 steps"},
        {"transition to a negative step", transition("two", -1), true, "step -1"},
        {"transition to a missing motion", transition("Two", 0), true, "missing motion \"Two\""},
        {"hit in the first and last groups", hit(0, 20), false, ""},
        {"hit group past the last", hit(21, 1), true, "hit group 21"},
        {"negative hit group", hit(-1, 1), true, "hit group -1"},
        {"hit target past the last", hit(2, 21), true, "target group 21"},
        {"switched-off hit never uses its target", hit(2, 99, true), false, ""},
        {"switched-off hit still leaves its group", hit(22, 1, true), true, "hit group 22"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        actorPreset preset;
        // Two exit steps give "two" exactly 2 steps, so step 2 is its end and step 3 is past it.
        preset.motion_map["two"] = {std::make_shared<CScriptExit>(), std::make_shared<CScriptExit>()};
        preset.motion_map["one"] = {c.step};
        const auto messages = checkMotions(preset, "p.act");
        // visitStep calls the lambda with the step's concrete type. The requires-check reads
        // `ignored` only on step types that have that member; any other type counts as not
        // ignored.
        const bool ignored = visitStep(std::as_const(*c.step), [](const auto& step) {
            if constexpr (requires { step.ignored; }) return step.ignored;
            return false;
        });
        EXPECT_EQ(ignored, c.ignored);
        // ASSERT stops this case before messages[0] is read when the count is wrong.
        ASSERT_EQ(messages.size(), c.ignored ? 1u : 0u);
        if (c.ignored) {
            // rfind at position 0 is a prefix test: the message must begin with the file name, the
            // motion and the step index.
            EXPECT_EQ(messages[0].rfind("p.act: motion \"one\" step 0: ", 0), 0u) << messages[0];
            EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
        }
    }
}

TEST(MotionCheck, SharedBadStepIsReportedOnceAndReadingReportsThroughTheResult) {
    // A transition to a missing motion, written once and referenced from a second motion.
    std::string archive = onePresetArchive("CScriptTransition", 1, "<motion>nowhere</motion><step>0</step>");
    const std::string secondMotion =
        "<item><first>n</first><second><count>2</count><item_version>1</item_version>"
        "<item><px class_id_reference=\"5\" object_id_reference=\"_0\"></px></item>"
        "<item><px class_id_reference=\"5\" object_id_reference=\"_0\"></px></item>"
        "</second></item></motion_map>";
    // 16 is the length of "<count>1</count>". Its first occurrence is motion_map's own count,
    // which becomes 2 motions.
    archive.replace(archive.find("<count>1</count>"), 16, "<count>2</count>");
    // 13 is the length of "</motion_map>". The replacement appends motion "n", whose two steps
    // both refer back to object "_0", and then closes motion_map again.
    archive.replace(archive.find("</motion_map>"), 13, secondMotion);

    std::string error;
    const auto loaded = readPreset(archive, "data/actor/a/code/preset.act", error);
    ASSERT_TRUE(loaded) << error;
    // There is a single warning, reported under motion "m" step 0, even though one step object is
    // reached from three places.
    ASSERT_EQ(loaded->warnings.size(), 1u);
    EXPECT_EQ(loaded->warnings[0],
              "data/actor/a/code/preset.act: motion \"m\" step 0: transition to missing motion \"nowhere\"; "
              "the step is ignored");
    const auto& motion = loaded->preset.motion_map.at("n");
    // The two entries compare equal as pointers, so the references were resolved to the object
    // read under "m". The ignored mark set by the check is seen through them.
    EXPECT_EQ(motion[0], motion[1]);
    EXPECT_TRUE(static_cast<const CScriptTransition&>(*motion[0]).ignored);
}

} // namespace
