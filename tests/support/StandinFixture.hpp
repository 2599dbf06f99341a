// Test fixtures: a fresh stand-in host wired to the add-on's glue, and a
// private data folder for the plugin log and the other user files.
#pragma once

#include "StandinHost.hpp"

#include <gtest/gtest.h>

#include <string>

namespace TestSupport {

// A fresh temporary folder, removed with everything in it when the object goes.
class TempMappe {
public:
    TempMappe();
    ~TempMappe();
    TempMappe(const TempMappe&) = delete;
    TempMappe& operator=(const TempMappe&) = delete;

    const std::wstring& Sti() const { return sti_; }
    std::wstring Fil(const std::wstring& navn) const { return sti_ + L"\\" + navn; }

private:
    std::wstring sti_;
};

// Sets an environment variable for the test process (nullptr clears it) and
// restores the old value when it goes.
class MiljoVariabel {
public:
    MiljoVariabel(const wchar_t* navn, const wchar_t* verdi);
    ~MiljoVariabel();
    MiljoVariabel(const MiljoVariabel&) = delete;
    MiljoVariabel& operator=(const MiljoVariabel&) = delete;

private:
    std::wstring navn_;
    std::wstring gammel_;
    bool hadde_ = false;
};

std::string LesFil(const std::wstring& sti);
void SkrivFil(const std::wstring& sti, const std::string& innhold);
bool FilFinnes(const std::wstring& sti);

// The state of one file and its folder before a test that writes outside the
// temporary folder (the drive-root stand-in folder), put back when it goes.
class Tilbakestill {
public:
    Tilbakestill(std::wstring mappe, std::wstring fil);
    ~Tilbakestill();
    Tilbakestill(const Tilbakestill&) = delete;
    Tilbakestill& operator=(const Tilbakestill&) = delete;

    const std::string& Innhold() const { return innhold_; }

private:
    std::wstring mappe_;
    std::wstring fil_;
    bool mappeFantes_;
    bool filFantes_;
    std::string innhold_;
};

// The host is fresh and its table handed to the glue; APPDATA, LOCALAPPDATA
// and SKARVLIN_QA_ROOT point into (or are cleared for) a private folder.
class StandinTest : public ::testing::Test {
protected:
    StandinTest();
    ~StandinTest() override;

    Standin::Host& host() { return Standin::Host::Instance(); }
    std::string PluginLogg() const;
    // Deletes the plugin log for a fresh start. The log keeps its file open
    // between lines, and Wine deletes a file that a handle still holds only
    // when that handle closes: the log is closed first, as the unload does.
    void TomPluginLogg() const;

    TempMappe data_;
    MiljoVariabel appData_;
    MiljoVariabel lokalData_;
    MiljoVariabel qaRot_;
};

} // namespace TestSupport
