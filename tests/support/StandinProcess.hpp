// Runs the stand-in Archicad program (bin/ArchicadStandin.exe) as a child
// process and talks to it one JSON line at a time.
#pragma once

#include <rapidjson/document.h>

#include <string>
#include <vector>

namespace TestSupport {

class StandinProcess {
public:
    // Extra environment variables ("NAME=value") are added to the child's.
    explicit StandinProcess(const std::vector<std::wstring>& miljo = {});
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    // Sends one command line and answers the parsed reply line.
    rapidjson::Document Send(const std::string& kommando);
    // The raw reply line of the last Send.
    const std::string& LastLine() const { return last_; }
    // Closes standard input and waits for the program to end; its exit code.
    unsigned long CloseAndWait();

    static std::wstring BinFolder();

private:
    std::string ReadLine();

    void* process_ = nullptr;
    void* stdinWrite_ = nullptr;
    void* stdoutRead_ = nullptr;
    std::string buffer_;
    std::string last_;
};

} // namespace TestSupport
