// The engine host's message-only pump window: the one way from the engine
// host's worker threads to the host's UI thread. Workers post; the window's
// procedure calls the receivers. It also carries the one-second timer of the
// fast engine's deadlines.
#pragma once

#include <windows.h>

namespace PythonVert {

// UI thread. Makes the window and its timer unless they exist; true when the
// window exists afterwards. A window that cannot be made is tried again at
// the next call.
bool SikrePumpeVindu();

// UI thread (the system calls it).
LRESULT CALLBACK PumpeVinduProc(HWND vindu, UINT melding, WPARAM w, LPARAM l);

// UI thread, at unload: stops the fast engine and the three channels, joins
// their threads, throws away what they posted, destroys the window and
// unregisters its class.
void StoppAlleProsesser();

} // namespace PythonVert
