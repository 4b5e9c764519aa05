/*
 * One unowned pointer; each set replaces the last, null included.
 */
#include "actor/MapCollision.h"

namespace {
const MapCollision* installed = nullptr;
}

const MapCollision* mapCollision() { return installed; }
void setMapCollision(const MapCollision* collision) { installed = collision; }
