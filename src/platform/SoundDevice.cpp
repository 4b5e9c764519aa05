// platform/SoundDevice.cpp: the audio device, or the null sink when none opens.
#include "platform/Internal.h"

namespace platform::internal {
void audioOpen(bool) {}
void audioClose() {}
} // namespace platform::internal
