// drawHitAreas: every active hit area of every live actor drawn over the frame (--show-hitboxes),
// for game makers tuning attacks: one colour per hit group, slot 0 (the map collision box) in white.
#pragma once

void drawHitAreas();
