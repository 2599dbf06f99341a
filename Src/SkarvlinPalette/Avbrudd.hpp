// The import work the palette and the bridge look at: whether an import is
// under way, and cancelling it. UI thread.
#pragma once

// True while a current import job exists or a native import runs.
bool ImportPagaar();

// Marks the current import job cancelled, ends the engine's import process
// and asks a running native import to stop.
void AvbrytPagaendeImport();
