// publishSceneClasses: CSceneManager and its getter getSceneManager as scripts see them.
#pragma once

void publishSceneClasses();
