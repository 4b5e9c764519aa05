#include "audio/AudioBinding.h"

#include "audio/BGM.h"
#include "script/Publish.h"

namespace {

void bindBGM(xtal::ClassBinder<CBGM>& c) {
    c.method("play", &CBGM::play, {"name"});
    c.method("stop", &CBGM::stop);
    c.method("setVolume", &CBGM::setVolume, {"volume"});
}

} // namespace

void publishAudioClasses() {
    // The first getBGMManager creates CBGM, which reads data/bgm/define.txt then.
    script::publishClass<CBGM>("CBGM", &bindBGM);
    script::publishGetter<CBGM>("getBGMManager");
}
