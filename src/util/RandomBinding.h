// publishRandomClasses: CRandom and its getter getRandomUtil as scripts see them.
#pragma once

void publishRandomClasses();
