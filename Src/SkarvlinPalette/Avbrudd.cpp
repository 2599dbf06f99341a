#include "SkarvlinPalette/Avbrudd.hpp"

// The current import job, the engine's import channel and the native import's
// running and cancel flags come with the import start, the engine host's
// channels and the native import. Until they are built no import can be under
// way: there is nothing to report, mark, end or stop. Each of those calls
// takes its place here when its owner exists.
bool ImportPagaar() {
    return false;
}

void AvbrytPagaendeImport() {}
