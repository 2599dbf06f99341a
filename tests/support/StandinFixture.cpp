#include "support/StandinFixture.hpp"

#include "ArchicadHost/AddOn.hpp"
#include "Shared/Logg.hpp"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

extern "C" void SetImportedFuncAddrs(const ArchicadHost::FuncTable* table);

namespace TestSupport {

TempMappe::TempMappe() {
    static std::atomic<unsigned> teller{0};
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    sti_ = std::wstring(base) + L"skarvlin-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(teller++);
    std::error_code feil;
    std::filesystem::remove_all(sti_, feil);
    std::filesystem::create_directories(sti_, feil);
}

TempMappe::~TempMappe() {
    // The plugin log keeps its file open between lines. Wine deletes a file
    // that a handle still holds only when that handle closes, so remove_all
    // would find it again and again: close it first, as the unload does.
    LukkLogg();
    std::error_code feil;
    std::filesystem::remove_all(sti_, feil);
}

MiljoVariabel::MiljoVariabel(const wchar_t* navn, const wchar_t* verdi) : navn_(navn) {
    const DWORD behov = GetEnvironmentVariableW(navn, nullptr, 0);
    if (behov != 0) {
        gammel_.resize(behov);
        const DWORD lengde = GetEnvironmentVariableW(navn, gammel_.data(), behov);
        gammel_.resize(lengde);
        hadde_ = true;
    }
    SetEnvironmentVariableW(navn, verdi);
}

MiljoVariabel::~MiljoVariabel() { SetEnvironmentVariableW(navn_.c_str(), hadde_ ? gammel_.c_str() : nullptr); }

std::string LesFil(const std::wstring& sti) {
    std::ifstream fil(std::filesystem::path(sti), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(fil), std::istreambuf_iterator<char>());
}

void SkrivFil(const std::wstring& sti, const std::string& innhold) {
    std::filesystem::create_directories(std::filesystem::path(sti).parent_path());
    std::ofstream fil(std::filesystem::path(sti), std::ios::binary | std::ios::trunc);
    fil.write(innhold.data(), static_cast<std::streamsize>(innhold.size()));
}

bool FilFinnes(const std::wstring& sti) { return GetFileAttributesW(sti.c_str()) != INVALID_FILE_ATTRIBUTES; }

Tilbakestill::Tilbakestill(std::wstring mappe, std::wstring fil)
    : mappe_(std::move(mappe)), fil_(std::move(fil)), mappeFantes_(FilFinnes(mappe_)), filFantes_(FilFinnes(fil_)) {
    if (filFantes_) {
        innhold_ = LesFil(fil_);
    }
}

Tilbakestill::~Tilbakestill() {
    LukkLogg(); // the log may hold the file (see ~TempMappe)
    if (filFantes_) {
        SkrivFil(fil_, innhold_);
    } else {
        DeleteFileW(fil_.c_str());
    }
    if (!mappeFantes_) {
        RemoveDirectoryW(mappe_.c_str());
    }
}

StandinTest::StandinTest()
    : appData_(L"APPDATA", data_.Fil(L"roaming").c_str()), lokalData_(L"LOCALAPPDATA", data_.Fil(L"local").c_str()),
      qaRot_(L"SKARVLIN_QA_ROOT", nullptr) {
    std::filesystem::create_directories(data_.Fil(L"roaming"));
    std::filesystem::create_directories(data_.Fil(L"local"));
    host().Reset();
    ArchicadHost::FuncTable table;
    host().FillTable(table);
    SetImportedFuncAddrs(&table);
}

StandinTest::~StandinTest() {
    // What the real host does not survive fails the test that did it.
    EXPECT_EQ(host().OffThreadCalls(), std::vector<std::string>{}) << "host calls off the UI thread";
    EXPECT_EQ(host().CommandExceptions(), 0) << "exceptions thrown through the host's undoable command";
    host().Reset();
}

std::string StandinTest::PluginLogg() const { return LesFil(data_.Fil(L"roaming\\Skarvlin\\plugin_log.txt")); }

void StandinTest::TomPluginLogg() const {
    LukkLogg();
    std::error_code feil;
    std::filesystem::remove(data_.Fil(L"roaming\\Skarvlin\\plugin_log.txt"), feil);
}

} // namespace TestSupport
