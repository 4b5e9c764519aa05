// libFuzzer entry for the bytecode target (see FuzzTargets.h).
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return xtal::fuzz::bytecodeTarget(data, size);
}
