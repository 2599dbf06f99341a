// Starting the import engine's process and reading its output, shared by the
// one-shot channels and the fast engine.
#pragma once

#include "EngineHost/Handtak.hpp"
#include "EngineHost/VertKonfig.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace PythonVert {

// The engine script path, always the first entry of an argument list.
inline constexpr wchar_t kVertSkript[] = L"scripts\\geodata\\hent_og_importer.py";

// The buffer of the engine's output pipe: room for a burst of output, so
// that the engine need not wait for the reader line by line.
inline constexpr unsigned long kUtdataBuffer = 1048576;

struct ProsessInfo {
    Handtak prosess; // the engine process
    Handtak jobb;    // its job object: closing it kills the whole process tree
    Handtak utdata;  // read end of the one pipe behind standard output and standard error
    Handtak inndata; // write end of standard input, only when asked to keep it
};

// The quoted program and arguments, and the folder the engine runs in.
struct Kommandolinje {
    std::wstring linje;
    std::wstring mappe;
};

// The argument quoted so that the standard Windows command-line parser gives
// it back unchanged.
std::wstring SiterArgument(const std::wstring& argument);

// The command line for `argumenter` (script path first) under `konfig`: the
// packaged program without the script path, or python with it.
Kommandolinje ByggKommandolinje(const VertKonfig& konfig, const std::vector<std::wstring>& argumenter);

// UI thread. Starts the engine under the process-wide configuration, hidden,
// inside a kill-on-close job, and writes `inndata` and one line feed to its
// standard input (nothing when empty). Standard input is closed afterwards
// unless `beholdInndata`. False, with nothing left open, on any failure.
bool StartProsess(const std::vector<std::wstring>& argumenter, const std::string& inndata, bool beholdInndata,
                  ProsessInfo& info);

// The same under a configuration of the caller's.
bool StartProsess(const VertKonfig& konfig, const std::vector<std::wstring>& argumenter,
                  const std::string& inndata, bool beholdInndata, ProsessInfo& info);

// Reading thread. Cuts the output into lines (LF, one CR before it removed,
// empty lines skipped) and passes each to `mottaker` on this thread. The
// output has ended when the pipe breaks, or when `prosess` (may be null) has
// ended and the pipe is empty; the unfinished rest is then passed as it is
// and the result is true. False, passing nothing more, at the deadline `frist`
// (a Naa() value; 0 for none), at more than the total limit (only with a
// deadline), or at a line longer than the line limit. Never closes anything.
bool LesLinjer(HANDLE utdata, const std::function<void(const std::string&)>& mottaker, HANDLE prosess,
               std::uint64_t frist);

} // namespace PythonVert
