#include "NativeImport/SkarvlinQA.hpp"

#include "Shared/Tekst.hpp"

#include <windows.h>

#include <filesystem>
#include <fstream>

namespace SkarvlinQA {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaksRotfil = 32768;

std::wstring Miljo(const wchar_t* navn, bool* finnes) {
    const DWORD behov = GetEnvironmentVariableW(navn, nullptr, 0);
    *finnes = behov != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    if (behov == 0) {
        return {};
    }
    std::wstring verdi(behov, L'\0');
    const DWORD lengde = GetEnvironmentVariableW(navn, verdi.data(), behov);
    verdi.resize(lengde < behov ? lengde : 0);
    return verdi;
}

// The root file's text, or nothing when it is too long or holds a zero byte.
bool LesRotfil(const std::wstring& sti, std::wstring* kandidat) {
    std::ifstream fil(fs::path(sti), std::ios::binary);
    if (!fil) {
        kandidat->clear();
        return true;
    }
    std::string tekst;
    char tegn;
    while (fil.get(tegn)) {
        tekst.push_back(tegn);
        if (tekst.size() >= kMaksRotfil) {
            return false;
        }
    }
    while (!tekst.empty() && (tekst.back() == '\n' || tekst.back() == '\r')) {
        tekst.pop_back();
    }
    if (tekst.find('\0') != std::string::npos) {
        return false;
    }
    *kandidat = Utf8TilBred(tekst);
    return true;
}

bool ErLenke(const fs::path& sti) {
    WIN32_FIND_DATAW data;
    const DWORD attributter = GetFileAttributesW(sti.c_str());
    if (attributter == INVALID_FILE_ATTRIBUTES || (attributter & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return false;
    }
    HANDLE funn = FindFirstFileW(sti.c_str(), &data);
    if (funn == INVALID_HANDLE_VALUE) {
        return true;
    }
    FindClose(funn);
    return data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
}

} // namespace

std::wstring FinnQaRot() {
    try {
        bool satt = false;
        std::wstring kandidat = Miljo(L"SKARVLIN_QA_ROOT", &satt);
        if (!satt) {
            bool harLokal = false;
            const std::wstring lokal = Miljo(L"LOCALAPPDATA", &harLokal);
            if (!harLokal || lokal.empty()) {
                return {};
            }
            if (!LesRotfil(lokal + L"\\Skarvlin\\qa-root.cfg", &kandidat)) {
                return {};
            }
        }
        if (kandidat.empty()) {
            return {};
        }
        const fs::path sti(kandidat);
        if (!sti.is_absolute() || !sti.has_root_directory()) {
            return {};
        }
        std::error_code feil;
        if (!fs::is_directory(sti, feil) || ErLenke(sti)) {
            return {};
        }
        const fs::path kanonisk = fs::canonical(sti, feil);
        if (feil) {
            return {};
        }
        if (kanonisk == kanonisk.root_path()) {
            return {};
        }
        return kanonisk.wstring();
    } catch (...) {
        return {};
    }
}

bool ErInnenforRot(const std::wstring& sti, const std::wstring& rot) {
    try {
        std::error_code feil;
        const fs::path kanoniskSti = fs::canonical(fs::path(sti), feil);
        if (feil) {
            return false;
        }
        const fs::path kanoniskRot = fs::canonical(fs::path(rot), feil);
        if (feil) {
            return false;
        }
        const fs::path relativ = kanoniskSti.lexically_relative(kanoniskRot);
        if (relativ.empty() || relativ.has_root_name() || *relativ.begin() == "..") {
            return false;
        }
        return kanoniskSti != kanoniskRot && relativ != ".";
    } catch (...) {
        return false;
    }
}

} // namespace SkarvlinQA
