// The stand-in Archicad's command driver. Commands arrive as JSON lines and
// are carried out on the UI thread; each is answered with one JSON line.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/writer.h>
#include <rapidjson/stringbuffer.h>

#include <functional>
#include <map>
#include <string>

namespace StandinArchicad {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// A command handler writes the members of its answer after "ok": true; it
// throws CommandError for a refused command.
using CommandHandler = std::function<void(const rapidjson::Value& command, Writer& answer)>;

struct CommandError {
    std::string message;
};

// The command table; other source files of the program add their commands.
std::map<std::string, CommandHandler>& Commands();

struct RegisterCommand {
    RegisterCommand(const char* name, CommandHandler handler) { Commands()[name] = std::move(handler); }
};

// Helpers for handlers.
int IntMember(const rapidjson::Value& command, const char* name, int fallback);
std::string StringMember(const rapidjson::Value& command, const char* name, const std::string& fallback = "");
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
void WriteString(Writer& w, const std::string& text);

// Runs the UI thread's message loop until `done` is true.
void PumpUntil(const std::function<bool()>& done);

} // namespace StandinArchicad
