/*
 * Builds the engine host's configuration and keeps the user's sign-in token in the Windows
 * Credential Manager. Built-in values are laid down first, then the configuration files are read
 * in order, each overriding the keys it names. The result is loaded at the first request, under a
 * lock, and shared by reference from then on. The token functions do not use that record; they
 * share only the credential's target name.
 */
#include "EngineHost/VertKonfig.hpp"

#include "Shared/Logg.hpp"
#include "Shared/Tekst.hpp"

#include <windows.h>
#include <wincred.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace PythonVert {
namespace {

constexpr wchar_t kTokenMaal[] = L"Skarvlin/plugin";
constexpr DWORD kMaksVariabelLengde = 259;
constexpr std::size_t kMaksModulSti = 32768;

// The variable's value when it holds 1 to 259 characters; otherwise empty.
std::wstring BrukbarVariabel(const wchar_t* navn) {
    // With no buffer the call returns the size including the closing null, so 0 means missing and
    // 1 means empty. A value of 14 characters gives 15 here and 14 from the second call.
    const DWORD behov = GetEnvironmentVariableW(navn, nullptr, 0);
    if (behov < 2 || behov - 1 > kMaksVariabelLengde) {
        return {};
    }
    std::wstring verdi(behov, L'\0');
    const DWORD lengde = GetEnvironmentVariableW(navn, verdi.data(), behov);
    // A result of `behov` or more means that the value grew between the two calls.
    if (lengde < 1 || lengde >= behov) {
        return {};
    }
    verdi.resize(lengde);
    return verdi;
}

// The full path of the module this code is linked into (the add-on, or a
// test program); empty when it cannot be had or is too long.
std::wstring EgenModulSti() {
    HMODULE modul = nullptr;
    // Looked up by an address inside this module, since a null name would give the host program
    // instead. The reference count is left alone, so there is nothing to release.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&EgenModulSti), &modul)) {
        return {};
    }
    std::wstring sti(MAX_PATH, L'\0');
    for (;;) {
        const DWORD lengde = GetModuleFileNameW(modul, sti.data(), static_cast<DWORD>(sti.size()));
        if (lengde == 0) {
            return {};
        }
        // A path that was cut off returns the full buffer size, so only a smaller result is
        // complete. The buffer doubles from 260 up to 33280, the first size past the limit, and
        // then the search gives up.
        if (lengde < sti.size()) {
            sti.resize(lengde);
            break;
        }
        if (sti.size() >= kMaksModulSti) {
            return {};
        }
        sti.resize(sti.size() * 2);
    }
    if (sti.size() >= kMaksModulSti) {
        return {};
    }
    return LangSti(sti);
}

// Keys must match exactly, and unknown ones are ignored. An empty value is still a value: "repo="
// clears what an earlier source set.
void SettNokkel(const std::string& nokkel, const std::string& verdi, VertKonfig& konfig) {
    if (nokkel == "python") {
        konfig.python = Utf8TilBred(verdi);
    } else if (nokkel == "repo") {
        konfig.repo = Utf8TilBred(verdi);
    } else if (nokkel == "vert_exe") {
        konfig.vert_exe = Utf8TilBred(verdi);
    } else if (nokkel == "base_url") {
        konfig.base_url = verdi;
    }
}

// Guards both `konfigen` and `glemte`.
std::mutex konfigLaas;
std::unique_ptr<VertKonfig> konfigen;
// The records that a reset has replaced. Readers hold a reference without
// the lock (HentVertKonfig), so a record is never freed before unload; only
// tests reset, and each reset keeps one small record.
std::vector<std::unique_ptr<VertKonfig>> glemte;

std::wstring tokenMaal = kTokenMaal;

} // namespace

VertKonfig StandardVertKonfig() {
    VertKonfig konfig;
    konfig.python = L"C:\\Program Files\\Skarvlin\\Vert\\python\\python.exe";
    konfig.repo = L"C:\\Program Files\\Skarvlin\\Vert";
    konfig.base_url = "https://skarvlin.no";
    return konfig;
}

// Changes only the keys found in the file; a file that cannot be opened leaves `konfig` as it was.
// Within a file the last of several equal keys wins.
void LesKonfigFil(const std::wstring& sti, VertKonfig& konfig) {
    // Binary mode leaves CR LF as it is, so the CR is removed by hand below.
    std::ifstream fil(std::filesystem::path(sti), std::ios::binary);
    if (!fil) {
        return;
    }
    const std::string innhold((std::istreambuf_iterator<char>(fil)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < innhold.size()) {
        std::size_t slutt = innhold.find('\n', start);
        if (slutt == std::string::npos) {
            slutt = innhold.size();
        }
        std::string linje = innhold.substr(start, slutt - start);
        start = slutt + 1;
        if (!linje.empty() && linje.back() == '\r') {
            linje.pop_back();
        }
        // Cut at the first equals sign, so "base_url=a=b" gives the value "a=b". Lines without
        // one, or with nothing before it, are skipped. Spaces are not trimmed.
        const std::size_t lik = linje.find('=');
        if (lik == std::string::npos || lik == 0) {
            continue;
        }
        SettNokkel(linje.substr(0, lik), linje.substr(lik + 1), konfig);
    }
}

// The order is the precedence, lowest first: the machine's file, the user's file, then the one
// beside this module, whose name is the module's full file name with ".vert.cfg" added.
std::vector<std::wstring> KonfigFiler() {
    std::vector<std::wstring> filer;
    const std::wstring programData = BrukbarVariabel(L"PROGRAMDATA");
    if (!programData.empty()) {
        filer.push_back(programData + L"\\Skarvlin\\vert.cfg");
    }
    // Without a usable APPDATA the roaming folder is "C:\Skarvlin", which any
    // local user can create: a configuration found there would choose the
    // program that receives this user's sign-in token.
    if (!BrukbarVariabel(L"APPDATA").empty()) {
        filer.push_back(AppDataMappe() + L"\\vert.cfg");
    }
    const std::wstring modul = EgenModulSti();
    if (!modul.empty()) {
        filer.push_back(modul + L".vert.cfg");
    }
    return filer;
}

VertKonfig LesVertKonfig() {
    VertKonfig konfig = StandardVertKonfig();
    for (const std::wstring& fil : KonfigFiler()) {
        LesKonfigFil(fil, konfig);
    }
    return konfig;
}

// The files are read while the lock is held, so threads that arrive together get the same record
// and only one of them loads it.
const VertKonfig& HentVertKonfig() {
    std::lock_guard<std::mutex> vakt(konfigLaas);
    if (!konfigen) {
        konfigen = std::make_unique<VertKonfig>(LesVertKonfig());
    }
    return *konfigen;
}

std::string HentBaseUrl() {
    return HentVertKonfig().base_url;
}

void NullstillVertKonfig() {
    std::lock_guard<std::mutex> vakt(konfigLaas);
    if (konfigen) {
        // The move leaves `konfigen` null, which makes the next HentVertKonfig read the files
        // again.
        glemte.push_back(std::move(konfigen));
    }
}

// The fast engine gets the token as its first input line, so a line feed inside it would split
// that line in two. An empty token passes, and so do bytes from 0x80 up.
bool TokenGyldig(const std::string& token) {
    for (const char c : token) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            return false;
        }
    }
    return true;
}

// Empty for a missing credential, an empty one and one with control characters alike; the caller
// cannot tell them apart.
std::string HentToken() {
    PCREDENTIALW lest = nullptr;
    if (!CredReadW(tokenMaal.c_str(), CRED_TYPE_GENERIC, 0, &lest) || lest == nullptr) {
        return {};
    }
    std::string token;
    if (lest->CredentialBlob != nullptr && lest->CredentialBlobSize > 0) {
        // The blob has no closing null, so its size sets the length. The copy is made before
        // CredFree releases the memory.
        token.assign(reinterpret_cast<const char*>(lest->CredentialBlob), lest->CredentialBlobSize);
    }
    CredFree(lest);
    return TokenGyldig(token) ? token : std::string();
}

bool LagreToken(const std::string& token) {
    // The size is tested before the cast to DWORD below, which would cut off a larger one.
    if (token.size() > 0xFFFFFFFFu || !TokenGyldig(token)) {
        return false;
    }
    CREDENTIALW kred{};
    kred.Flags = 0;
    kred.Type = CRED_TYPE_GENERIC;
    // TargetName is a pointer to non-const characters, hence a local copy that lives until the
    // write is done.
    std::wstring maal = tokenMaal;
    kred.TargetName = maal.data();
    kred.CredentialBlobSize = static_cast<DWORD>(token.size());
    // An empty token is stored as a credential without content; removing the credential is
    // SlettToken's work.
    kred.CredentialBlob = token.empty() ? nullptr : reinterpret_cast<LPBYTE>(const_cast<char*>(token.data()));
    // Keeps the credential for the same user's later sign-ins on this computer, without roaming to
    // others.
    kred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    return CredWriteW(&kred, 0) != FALSE;
}

void SlettToken() {
    CredDeleteW(tokenMaal.c_str(), CRED_TYPE_GENERIC, 0);
}

std::wstring TokenMaal() {
    return tokenMaal;
}

// An empty name brings back the standard target. Later reads, writes and deletes all use the new
// one; a token under the old target stays there.
void SettTokenMaal(const std::wstring& maal) {
    tokenMaal = maal.empty() ? std::wstring(kTokenMaal) : maal;
}

} // namespace PythonVert
