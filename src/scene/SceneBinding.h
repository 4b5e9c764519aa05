// bindSceneManager: CSceneManager as scripts see it.
#pragma once

#include "scene/SceneManager.h"

#include "xtal/Bind.h"

void bindSceneManager(xtal::ClassBinder<CSceneManager>& c);
