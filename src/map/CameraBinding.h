// publishCameraClasses: CCamera and its getter getCamera as scripts see them.
#pragma once

void publishCameraClasses();
