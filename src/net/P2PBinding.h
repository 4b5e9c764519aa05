// publishNetworkClasses: CP2P and its getter getNetworkManager as scripts see them.
#pragma once

void publishNetworkClasses();
