/*
 * Makes CRandom visible to scripts under that name, with SetSeed and Get and their argument names,
 * and publishes getRandomUtil as its getter.
 */
#include "util/RandomBinding.h"

#include "script/Publish.h"
#include "util/Random.h"

namespace {

void bindRandom(xtal::ClassBinder<CRandom>& c) {
    c.method("SetSeed", &CRandom::SetSeed, {"seed"});
    c.method("Get", &CRandom::Get, {"low", "high"});
}

} // namespace

void publishRandomClasses() {
    script::publishClass<CRandom>("CRandom", &bindRandom);
    script::publishGetter<CRandom>("getRandomUtil");
}
