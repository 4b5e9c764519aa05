// Library determinism: two environments running the same script print the same bytes
// (random numbers, Map order, float text), as two linked machines or a restarted one rely on.
#include "xtal/Xtal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Collects the script's standard output.
class CaptureStreams : public xtal::StreamAdapter {
public:
    std::string out;
    std::size_t readInput(void*, std::size_t) override { return 0; }
    void writeOutput(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
    void writeError(const void*, std::size_t) override {}
    void flushOutput() override {}
};

std::string runInFreshEnvironment(const char* source) {
    static CaptureStreams streams;
    streams.out.clear();
    xtal::uninitialize();
    xtal::Adapters adapters = xtal::defaultAdapters();
    adapters.streams = &streams;
    xtal::initialize(adapters);
    xtal::Handle code(xtal::compileBytes(source, "determinism"));
    EXPECT_FALSE(xtal::hasException()) << xtal::exceptionText(xtal::takeException());
    xtal::runToplevel(code.get());
    EXPECT_FALSE(xtal::hasException()) << xtal::exceptionText(xtal::takeException());
    xtal::uninitialize();
    return streams.out;
}

const char* const kScript = R"(
    5.times{ print(math::random(), " "); }
    println();
    m: [:];
    class Key { }
    keys: [];
    for(i: 0; i < 50; ++i){ k: Key(); keys.push_back(k); m[k] = i; m["s" ~ i.to_s] = i; }
    keys{ m.erase(it); }
    m.values.join(",").p;
    (1.0 / 3).p;
    "%.7f"(2.0 / 3).p;
)";

// A random state kept across environments, or text that depends on addresses, would make
// the second run differ from the first.
TEST(LibDeterminism, SameScriptSameOutputInEveryEnvironment) {
    std::string first = runInFreshEnvironment(kScript);
    std::string second = runInFreshEnvironment(kScript);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
}

} // namespace
