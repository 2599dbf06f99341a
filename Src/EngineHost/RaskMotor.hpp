// The fast engine: one long-running engine in server mode ("--tjener") that
// serves the short requests, one request line each, several at a time.
#pragma once

#include "EngineHost/Mottaker.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace PythonVert {

// UI thread. Sends one request (`argumenter` with the script path first).
// True: both receivers will be called on the UI thread, the line receiver
// for each reply line and the exit receiver once. False (too many waiting,
// no engine, line too long, write failed): neither is ever called.
bool KjorRask(const std::vector<std::wstring>& argumenter, const std::string& token,
              LinjeMottaker linjeMottaker, SluttMottaker sluttMottaker);

// UI thread. Stops the engine; every waiting request gets an error line and
// exit code 1.
void StoppRaskMotor();

// Starts the engine with `token` as its first input line. Only with the
// fast engine's lock held.
bool StartRaskMotorLaast(const std::string& token);

// The named member of a JSON object text when it is an integer that fits in
// 32 signed bits; otherwise `standard`.
int HentJsonHeltall(const std::string& json, const char* navn, int standard);

// The inside of a JSON string literal, byte by byte as the engine's request
// lines need it (control characters escaped, everything else unchanged).
std::string EscapeJsonStreng(const std::string& tekst);

// The request line for `id`: {"id":...,"argv":[...]} and a line feed, the
// arguments without their first entry.
std::string ByggForesporselLinje(const std::string& id, const std::vector<std::wstring>& argumenter);

// Requests sent and not yet ended; the generation of the current engine.
std::size_t RaskVentende();
std::uint32_t RaskGenerasjon();
bool RaskMotorKjorer();

} // namespace PythonVert
