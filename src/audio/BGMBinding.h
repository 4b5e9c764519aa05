// bindBGM: CBGM as scripts see it.
#pragma once

#include "audio/BGM.h"

#include "xtal/Bind.h"

void bindBGM(xtal::ClassBinder<CBGM>& c);
