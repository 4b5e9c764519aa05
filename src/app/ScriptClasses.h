// registerScriptClasses: publishes the engine's twelve classes and eleven functions in the script
// language's global namespace, before any script is loaded. The list of publishing subsystems and
// its order live here, where the engine is put together; the script host only offers the means.
#pragma once

// Runs once; later calls do nothing.
void registerScriptClasses();
