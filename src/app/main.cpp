// The entry routine: kestav [options] [GAME_DIR].
#include "app/CommandLine.h"
#include "app/Engine.h"
#include "platform/Text.h"
#include "util/Messages.h"

int main(int argc, char* argv[]) {
    // Both before anything is said: the language of every message and how text reaches the terminal.
    messages::setLanguage(messages::languageOfLocale());
    platform::setTextOutput(platform::textOutputOfLocale());
    const ParseResult parsed = parseCommandLine(argc, argv);
    if (!parsed.run) {
        parsed.print();
        return parsed.exitCode;
    }
    if (parsed.commandLine.textOutput) platform::setTextOutput(*parsed.commandLine.textOutput);
    startEngine(parsed.commandLine.gameFolder);
    runFrameLoop(parsed.commandLine.frame);
    // Returning runs the exit path: singletons in reverse order of creation, platform shut-down.
    return 0;
}
