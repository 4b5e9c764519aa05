// bindCamera: CCamera as scripts see it.
#pragma once

#include "map/Camera.h"

#include "xtal/Bind.h"

void bindCamera(xtal::ClassBinder<CCamera>& c);
