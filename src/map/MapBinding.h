// bindMapManager: CMapManager as scripts see it (CMap itself has no script methods).
#pragma once

#include "map/MapManager.h"

#include "xtal/Bind.h"

void bindMapManager(xtal::ClassBinder<CMapManager>& c);
