// The engine host's message-only pump window: it brings engine output to the
// host's UI thread and carries the one-second timer.
#pragma once

#include "ArchicadHost/Types.hpp"

namespace PythonVert {

// UI thread. Creates the pump window and its timer unless they exist.
GSErrCode SikrePumpeVindu();

// UI thread, at unload: stops every engine process, joins the readers,
// drains posted lines and destroys the pump window.
void StoppAlleProsesser();

} // namespace PythonVert
