// Replays the committed fuzz corpus through the same entry points the fuzzers use, so
// every normal test run checks their invariants (they abort when one breaks).
#include "../../fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

class FrontFuzzCorpus : public ::testing::Test {
protected:
    void SetUp() override { xtal::uninitialize(); }
    void TearDown() override { xtal::uninitialize(); }

    // Feeds every file of corpus/<target>/ to `entry`; the number of files fed.
    template <class Entry> int replay(const char* target, Entry entry) {
        int files = 0;
        for (const auto& f : std::filesystem::directory_iterator(std::filesystem::path(XTAL_FUZZ_CORPUS_DIR) / target)) {
            std::ifstream in(f.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(f.path().string());
            entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++files;
        }
        return files;
    }
};

TEST_F(FrontFuzzCorpus, Compiler) {
    EXPECT_GT(replay("compiler", xtal::fuzz::compilerTarget), 0);
}

TEST_F(FrontFuzzCorpus, Bytecode) {
    EXPECT_GT(replay("bytecode", xtal::fuzz::bytecodeTarget), 0);
    // The compiler's seeds are also bytecode inputs (refused), and the reverse.
    EXPECT_GT(replay("compiler", xtal::fuzz::bytecodeTarget), 0);
    EXPECT_GT(replay("bytecode", xtal::fuzz::compilerTarget), 0);
}

} // namespace
