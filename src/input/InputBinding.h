// publishInputClasses: CInput and its getter getInputManager as scripts see them.
#pragma once

void publishInputClasses();
