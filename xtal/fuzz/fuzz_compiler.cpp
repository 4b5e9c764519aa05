// libFuzzer entry for the compiler target (see FuzzTargets.h).
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return xtal::fuzz::compilerTarget(data, size);
}
