// kestav-pack --bundle: one archive a player unpacks anywhere and runs: the game's data packed
// into data.dat, config.dat, the engine, the shared libraries it needs beyond the player's
// system, their licence texts and a start script.
#pragma once

// Handles a command line holding --bundle (see the usage text); returns the exit code.
int bundleMain(int argc, char** argv);
