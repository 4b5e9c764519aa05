#include "util/RandomBinding.h"

void bindRandom(xtal::ClassBinder<CRandom>& c) {
    c.method("SetSeed", &CRandom::SetSeed, {"seed"});
    c.method("Get", &CRandom::Get, {"low", "high"});
}
