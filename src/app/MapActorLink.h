// MapActorLink: connects the map subsystem and the actors, which do not know each other: moving
// actors ask the current map for walls and surfaces, and maps place their actors through the
// actor manager.
#pragma once

// Installs both directions once; start-up calls it before any scene runs.
void linkMapsAndActors();
