// publishAudioClasses: CBGM and its getter getBGMManager as scripts see them.
#pragma once

void publishAudioClasses();
