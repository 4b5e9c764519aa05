// The net fuzz target's committed corpus, replayed in every test run.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Feeds each file in the KESTAV_NET_CORPUS directory, read whole as raw bytes, to the fuzz target
// and expects it to return 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(NetFuzzCorpus, EveryInputRunsClean) {
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KESTAV_NET_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(0, LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            << entry.path();
        ++inputs;
    }
    // An empty directory would let the loop pass without testing anything, so at least one input
    // is required.
    EXPECT_GT(inputs, 0);
}
