// The receivers that the engine host calls back, always on the UI thread.
#pragma once

#include <functional>
#include <string>

namespace PythonVert {

// Takes one UTF-8 event line per call.
using LinjeMottaker = std::function<void(const std::string& linje)>;

// Takes the integer exit code of one finished fast-engine request.
using SluttMottaker = std::function<void(int kode)>;

} // namespace PythonVert
