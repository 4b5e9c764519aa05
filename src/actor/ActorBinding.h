// The actor runtime as scripts see it: CActor, HitResult, CActorManager and CActorLibrary.
#pragma once

void publishActorClasses();        // CActor, HitResult
void publishActorLibraryClasses(); // CActorLibrary; getActorLibrary
void publishActorManagerClasses(); // CActorManager; getActorManager
