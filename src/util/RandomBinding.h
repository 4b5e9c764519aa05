// bindRandom: CRandom as scripts see it.
#pragma once

#include "util/Random.h"

#include "xtal/Bind.h"

void bindRandom(xtal::ClassBinder<CRandom>& c);
