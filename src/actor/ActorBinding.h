// The actor runtime as scripts see it: CActor, HitResult, CActorManager and CActorLibrary.
#pragma once

#include "actor/Actor.h"
#include "actor/ActorLibrary.h"
#include "actor/ActorManager.h"

#include "xtal/Bind.h"

void bindActor(xtal::ClassBinder<CActor>& c);
void bindActorManager(xtal::ClassBinder<CActorManager>& c);
void bindActorLibrary(xtal::ClassBinder<CActorLibrary>& c);
// HitResult is a script class (its records belong to the script that asked, not to the engine);
// this compiles it and returns it for publication.
xtal::Value makeHitResultClass();
