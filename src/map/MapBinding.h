// publishMapClasses: CMap (no methods; scripts hold references that go stale when the map is
// replaced or reset) and CMapManager with its getter getMapManager.
#pragma once

void publishMapClasses();
