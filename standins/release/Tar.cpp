// Stand-in for Windows' tar.exe, which the test prefix lacks: "tar -xf
// <archive> -C <folder>" unpacks a ZIP archive. As Windows' tar does, it
// refuses entries that would land outside the folder ("..", absolute and
// drive paths), alternate data streams (":") and links; then nothing is
// written and it exits with 1. With SKARVLIN_TAR_HENG set it hangs, for the
// caller's time-out. With SKARVLIN_TAR_LOGG naming a file, each start appends
// one line to it, so that a test can tell that the caller refused an archive
// itself before tar ever saw it.
#include "../engine/Zip.hpp"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool ErTrygtNavn(const std::string& navn) {
    if (navn.empty() || navn[0] == '/' || navn[0] == '\\' || navn.find(':') != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    while (start <= navn.size()) {
        const std::size_t slutt = navn.find_first_of("/\\", start);
        const std::string del = navn.substr(start, slutt == std::string::npos ? std::string::npos : slutt - start);
        if (del == "..") {
            return false;
        }
        if (slutt == std::string::npos) {
            break;
        }
        start = slutt + 1;
    }
    return true;
}

std::wstring Bred(const std::string& tekst) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, tekst.data(), static_cast<int>(tekst.size()), nullptr, 0);
    std::wstring ut(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, tekst.data(), static_cast<int>(tekst.size()), ut.data(), n);
    return ut;
}

int PakkUt(const std::wstring& arkiv, const std::wstring& mappe) {
    const Standin::ZipArkiv zip(arkiv);
    const std::vector<std::string> navn = zip.Navn();
    for (const auto& n : navn) {
        if (!ErTrygtNavn(n)) {
            std::fprintf(stderr, "tar: %s: Path contains '..' or is absolute; refused\n", n.c_str());
            return 1;
        }
        if (zip.ErLenke(n)) {
            std::fprintf(stderr, "tar: %s: link entries are refused\n", n.c_str());
            return 1;
        }
    }
    zip.Kontroller();
    const std::filesystem::path rot(mappe);
    if (!std::filesystem::is_directory(rot)) {
        std::fprintf(stderr, "tar: could not chdir to the target folder\n");
        return 1;
    }
    for (const auto& n : navn) {
        const std::filesystem::path maal = rot / std::filesystem::path(Bred(n)).make_preferred();
        if (n.back() == '/' || n.back() == '\\') {
            std::filesystem::create_directories(maal);
            continue;
        }
        std::filesystem::create_directories(maal.parent_path());
        const std::string innhold = *zip.Les(n);
        std::ofstream ut(maal, std::ios::binary | std::ios::trunc);
        ut.write(innhold.data(), static_cast<std::streamsize>(innhold.size()));
        ut.close();
        if (!ut) {
            std::fprintf(stderr, "tar: %s: cannot write\n", n.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace

static void LoggStart(int argc, wchar_t** argv) {
    wchar_t logg[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"SKARVLIN_TAR_LOGG", logg, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return;
    }
    std::wofstream ut(std::filesystem::path(std::wstring(logg, n)), std::ios::app);
    for (int i = 1; i < argc; ++i) {
        ut << argv[i] << L' ';
    }
    ut << L'\n';
}

int wmain(int argc, wchar_t** argv) {
    LoggStart(argc, argv);
    if (GetEnvironmentVariableW(L"SKARVLIN_TAR_HENG", nullptr, 0) != 0) {
        Sleep(INFINITE);
    }
    std::wstring arkiv;
    std::wstring mappe;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"-xf" && i + 1 < argc) {
            arkiv = argv[++i];
        } else if (a == L"-C" && i + 1 < argc) {
            mappe = argv[++i];
        } else {
            std::fprintf(stderr, "tar: unsupported argument\n");
            return 2;
        }
    }
    if (arkiv.empty() || mappe.empty()) {
        std::fprintf(stderr, "tar: usage: tar -xf <archive> -C <folder>\n");
        return 2;
    }
    try {
        return PakkUt(arkiv, mappe);
    } catch (const std::exception& feil) {
        std::fprintf(stderr, "tar: %s\n", feil.what());
        return 1;
    }
}
