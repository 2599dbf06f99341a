// The stand-in Archicad program. The main thread is the host's UI thread: it
// runs a real Win32 message loop, loads the add-on and carries out the
// commands that a reader thread takes from standard input.
#include "Driver.hpp"

#include <windows.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace StandinArchicad {
namespace {

constexpr UINT kCommandMessage = WM_APP + 1;
constexpr UINT kEndOfInput = WM_APP + 2;
HWND driverWindow = nullptr;
bool quitRequested = false;

void Answer(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string Run(const std::string& line) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    rapidjson::Document command;
    command.Parse(line.c_str(), line.size());
    w.StartObject();
    if (command.HasParseError() || !command.IsObject() || !command.HasMember("cmd") || !command["cmd"].IsString()) {
        w.Key("ok");
        w.Bool(false);
        w.Key("error");
        w.String("expected a JSON object with a string member \"cmd\"");
        w.EndObject();
        return buffer.GetString();
    }
    const std::string name = command["cmd"].GetString();
    auto& table = Commands();
    auto found = table.find(name);
    if (found == table.end()) {
        w.Key("ok");
        w.Bool(false);
        w.Key("error");
        WriteString(w, "unknown command " + name);
        w.EndObject();
        return buffer.GetString();
    }
    // The handler writes into a buffer of its own, so that a refusal halfway
    // leaves no half-written answer.
    rapidjson::StringBuffer inner;
    Writer innerWriter(inner);
    innerWriter.StartObject();
    try {
        found->second(command, innerWriter);
    } catch (const CommandError& error) {
        w.Key("ok");
        w.Bool(false);
        w.Key("cmd");
        WriteString(w, name);
        w.Key("error");
        WriteString(w, error.message);
        w.EndObject();
        return buffer.GetString();
    }
    innerWriter.EndObject();
    std::string members = inner.GetString(); // "{...}"
    std::string head = std::string("{\"ok\":true,\"cmd\":");
    rapidjson::StringBuffer nameBuffer;
    Writer nameWriter(nameBuffer);
    WriteString(nameWriter, name);
    head += nameBuffer.GetString();
    if (members.size() > 2) {
        head += ",";
        head += members.substr(1);
    } else {
        head += "}";
    }
    return head;
}

LRESULT CALLBACK DriverProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kCommandMessage) {
        std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(lparam));
        Answer(Run(*line));
        return 0;
    }
    if (message == kEndOfInput) {
        quitRequested = true;
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void ReadInput() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        auto* copy = new std::string(line);
        if (!PostMessageW(driverWindow, kCommandMessage, 0, reinterpret_cast<LPARAM>(copy))) {
            delete copy;
        }
    }
    PostMessageW(driverWindow, kEndOfInput, 0, 0);
}

} // namespace

void RequestQuit() { quitRequested = true; }

void PumpUntil(const std::function<bool()>& done) {
    MSG msg;
    while (!done()) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            quitRequested = true;
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

} // namespace StandinArchicad

namespace StandinArchicad {
void UnloadIfLoaded();
}

int wmain() {
    using namespace StandinArchicad;
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = &DriverProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"ArchicadStandinDriver";
    RegisterClassExW(&cls);
    driverWindow = CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance,
                                   nullptr);
    if (driverWindow == nullptr) {
        std::fprintf(stderr, "ArchicadStandin: no message window\n");
        return 1;
    }
    std::thread reader(&ReadInput);
    reader.detach();
    PumpUntil([] { return quitRequested; });
    UnloadIfLoaded();
    std::fflush(stdout);
    // The reader may still block on standard input; end the process without waiting for it.
    ExitProcess(0);
}
