// Engine classes whose subsystems are not built yet. Scripts can already name them and hold the
// managers; each moves to its own subsystem, with its methods, when that subsystem is built.
#pragma once

class CActor {};    // a live actor
class HitResult {}; // result record of a hit test

// Singletons, created on first use and destroyed at process exit.
class CActorLibrary {
public:
    static CActorLibrary& instance();
};
class CActorManager {
public:
    static CActorManager& instance();
};
class CBGM {
public:
    static CBGM& instance();
};
class CP2P {
public:
    static CP2P& instance();
};
class CInput {
public:
    static CInput& instance();
};
