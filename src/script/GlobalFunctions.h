// publishGlobalFunctions: the two globals that belong to no engine class, exit and loadTexture.
#pragma once

void publishGlobalFunctions();
