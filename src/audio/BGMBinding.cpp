/*
 * The three names scripts call on CBGM: play, stop, setVolume.
 */
#include "audio/BGMBinding.h"

void bindBGM(xtal::ClassBinder<CBGM>& c) {
    c.method("play", &CBGM::play, {"name"});
    c.method("stop", &CBGM::stop);
    c.method("setVolume", &CBGM::setVolume, {"volume"});
}
