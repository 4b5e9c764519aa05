// The entry routine: kestav [options] [GAME_DIR].
#include "app/CommandLine.h"
#include "app/Engine.h"

int main(int argc, char* argv[]) {
    const ParseResult parsed = parseCommandLine(argc, argv);
    if (!parsed.run) {
        parsed.print();
        return parsed.exitCode;
    }
    startEngine(parsed.commandLine.gameFolder);
    runFrameLoop(parsed.commandLine.frame);
    // Returning runs the exit path: singletons in reverse order of creation, platform shut-down.
    return 0;
}
