// Starts the stand-in engine (bin/SkarvlinVert.exe or bin/python.exe) as a
// child with its output and input on pipes, the way the engine host does,
// and collects its output on a reader thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace StandinEngineTest {

// The standard Windows quoting of one argument (what the command-line parser
// of the child undoes).
std::wstring Siter(const std::wstring& argument);
std::wstring BinMappe();

class MotorProsess {
public:
    // program: a file name in the bin folder. arbeidsmappe "" keeps ours.
    // With holdInndata the input stays open for Skriv; otherwise `inndata`
    // is written and the input closed.
    MotorProsess(const std::wstring& program, const std::vector<std::wstring>& argumenter,
                 const std::string& inndata = "", bool holdInndata = false,
                 const std::wstring& arbeidsmappe = L"");
    ~MotorProsess();
    MotorProsess(const MotorProsess&) = delete;
    MotorProsess& operator=(const MotorProsess&) = delete;

    void Skriv(const std::string& bytes);
    void LukkInndata();
    // Waits until the output so far satisfies the test (false after the
    // time limit).
    bool VentPaa(const std::function<bool(const std::string&)>& test, unsigned ms = 20000);
    // Waits for the end of the process and of its output; its exit code, or
    // -999 when it did not end in time (it is then killed).
    long Slutt(unsigned ms = 20000);
    std::string Utdata();
    // The output cut at line feeds (a carriage return before one is kept).
    std::vector<std::string> Linjer();

private:
    void* prosess_ = nullptr;
    void* inn_ = nullptr;
    void* ut_ = nullptr;
    std::thread leser_;
    std::mutex laas_;
    std::condition_variable endret_;
    std::string utdata_;
    bool ferdig_ = false;
    std::atomic<bool> stopp_{false};
};

} // namespace StandinEngineTest
