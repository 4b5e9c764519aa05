// bindInput: CInput as scripts see it.
#pragma once

#include "input/Input.h"

#include "xtal/Bind.h"

void bindInput(xtal::ClassBinder<CInput>& c);
