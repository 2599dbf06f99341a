#include "SkarvlinPalette/Avbrudd.hpp"

#include "EngineHost/Kanal.hpp"
#include "NativeImport/Kontekst.hpp"

// The current import job comes with the import start; until it exists only
// the native import's own flag can say that an import is under way, and there
// is no job to mark cancelled.
bool ImportPagaar() {
    return ImportKjorer();
}

void AvbrytPagaendeImport() {
    PythonVert::AvbrytImport();
    BeOmAvbrudd();
}
