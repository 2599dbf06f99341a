// The engine configuration ("vert.cfg": which program runs the import engine,
// in which folder, against which server) and the sign-in token store.
#pragma once

#include <string>
#include <vector>

namespace PythonVert {

struct VertKonfig {
    std::wstring python;   // the Python interpreter that runs the engine script
    std::wstring repo;     // the engine's working folder; the script path is relative to it
    std::wstring vert_exe; // the packaged engine program; empty: run the script with python
    std::string base_url;  // the vendor's service address, kept as its bytes
};

// The installation's defaults, before any file is applied.
VertKonfig StandardVertKonfig();

// Applies one configuration file on top of `konfig`, key by key. A file that
// does not exist or cannot be read changes nothing.
void LesKonfigFil(const std::wstring& sti, VertKonfig& konfig);

// The configuration files in the order they are applied: the system-wide one
// (only with a usable PROGRAMDATA), the user's one (only with a usable
// APPDATA) and the one beside the add-on module. They need not exist.
std::vector<std::wstring> KonfigFiler();

// The defaults with every file of KonfigFiler applied.
VertKonfig LesVertKonfig();

// The process-wide configuration, read at the first call from any thread and
// kept until unload.
const VertKonfig& HentVertKonfig();

// A copy of the server address (UTF-8).
std::string HentBaseUrl();

// Forgets the process-wide configuration so that the next HentVertKonfig
// reads the files again. For tests. A thread that still holds the old record
// (a worker that read it before the reset) may go on reading it: it stays
// whole until unload.
void NullstillVertKonfig();

// Whether a sign-in token can travel as one line of the engine's standard
// input: it holds no control character (below 0x20, or 0x7F), since a line
// break would end the token and start a request line of its own.
bool TokenGyldig(const std::string& token);

// The sign-in token in the Windows Credential Manager ("Skarvlin/plugin").
// UI thread.
std::string HentToken(); // "" when none is stored, it cannot be read or it is not TokenGyldig
bool LagreToken(const std::string& token); // false, storing nothing, for a token that is not TokenGyldig
void SlettToken();

// The credential's target name: "Skarvlin/plugin" unless a test program has
// chosen its own, since test programs that run at the same time share one
// credential store. "" puts the real name back. UI thread.
std::wstring TokenMaal();
void SettTokenMaal(const std::wstring& maal);

} // namespace PythonVert
