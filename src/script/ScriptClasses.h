// registerScriptClasses: publishes the engine's twelve classes and eleven functions in the script
// language's global namespace, before any script is loaded.
#pragma once

// Runs once; later calls do nothing.
void registerScriptClasses();
