// Writing out and running the installer core, and its progress.
#include "Intern.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace skarvlin::setup {

int TellInstallerteFiler(const std::wstring& loggSti) {
    // The core keeps writing its log: open it with full sharing.
    HANDLE f = CreateFileW(loggSti.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 0;
    int antall = 0;
    bool apx = false;
    std::string linje;
    auto vurder = [&] {
        if (linje.size() >= 14 && linje.find("Dest filename:") != std::string::npos) {
            ++antall;
            if (linje.size() >= 12 && linje.find("Skarvlin.apx") != std::string::npos) apx = true;
        }
        linje.clear();
    };
    char buf[16384];
    DWORD lest = 0;
    while (ReadFile(f, buf, sizeof buf, &lest, nullptr) && lest > 0) {
        for (DWORD i = 0; i < lest; ++i) {
            if (buf[i] == '\n')
                vurder();
            else
                linje += buf[i];
        }
    }
    vurder();  // a last line without a line feed counts as well
    CloseHandle(f);
    return apx ? -antall : antall;
}

}  // namespace skarvlin::setup

namespace skarvlin::setup::detail {

namespace {

const char kUtpakkingFeilet[] = "Setup could not unpack its installer core. Download a fresh copy and try again.";

bool SkrivAlt(HANDLE f, const std::string& data) {
    size_t skrevetTotalt = 0;
    while (skrevetTotalt < data.size()) {
        DWORD del = static_cast<DWORD>(std::min<size_t>(data.size() - skrevetTotalt, 1u << 20));
        DWORD skrevet = 0;
        if (!WriteFile(f, data.data() + skrevetTotalt, del, &skrevet, nullptr) || skrevet == 0) return false;
        skrevetTotalt += skrevet;
    }
    return true;
}

// A new folder of our own under the temporary folder, so that no other
// program can have put or replaced a file at the core's path beforehand.
std::wstring LagEgenMappe() {
    std::random_device tilfeldig;
    for (int forsok = 0; forsok < 16; ++forsok) {
        wchar_t navn[64];
        std::swprintf(navn, 64, L"skarvlin-setup-%08x%08x", tilfeldig(), tilfeldig());
        std::wstring mappe = TempMappe() + navn;
        if (CreateDirectoryW(mappe.c_str(), nullptr)) return mappe;
    }
    return {};
}

// Opens the written core so that nobody can change it until it has started,
// and checks that it holds exactly the resource. Null on any difference.
HANDLE LaasOgBekreft(const std::wstring& sti, const std::string& forventet) {
    HANDLE f = CreateFileW(sti.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return nullptr;
    std::string lest;
    lest.reserve(forventet.size());
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) {
        lest.append(buf, n);
        if (lest.size() > forventet.size()) break;
    }
    if (lest != forventet) {
        CloseHandle(f);
        return nullptr;
    }
    return f;
}

}  // namespace

bool SkrivRessurs(int nummer, const std::wstring& sti) {
    auto data = g_tilstand->plattform->Ressurs(nummer);
    if (!data || data->empty()) return false;
    HANDLE f = CreateFileW(sti.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    bool helt = SkrivAlt(f, *data);
    if (!CloseHandle(f)) helt = false;
    return helt;
}

namespace {

const wchar_t kKjerneNavn[] = L"Skarvlin-Setup-Core.exe";
const wchar_t kLoggNavn[] = L"skarvlin-install.log";

bool FilFinnes(const std::wstring& sti) {
    const DWORD a = GetFileAttributesW(sti.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Removes the run's folder with the written core, and with the log unless it
// is kept (its path is still set then). What cannot go yet (a core file that
// the system still holds) is tried again when the program ends.
void RyddKjerneMappe() {
    Tilstand& t = *g_tilstand;
    if (t.kjerneMappe.empty()) return;
    const std::wstring kjerne = t.kjerneMappe + L"\\" + kKjerneNavn;
    if (!DeleteFileW(kjerne.c_str()) && FilFinnes(kjerne)) return;
    if (t.loggSti.empty()) {
        DeleteFileW((t.kjerneMappe + L"\\" + kLoggNavn).c_str());
        // Only an empty folder goes, so nothing else in it is ever lost.
        if (!RemoveDirectoryW(t.kjerneMappe.c_str())) return;
    }
    t.kjerneMappe.clear();
}

}  // namespace

void StartInstallasjon() {
    Tilstand& t = *g_tilstand;
    if (t.installerer) return;
    t.installerer = true;
    if (t.forhandsvisning) {
        t.simulerteSteg = 0;
        SendMelding("install_startet");
        SetTimer(t.vindu, kTimerForhandsvisning, 350, nullptr);
        return;
    }
    // A folder left by an earlier run that could not be removed then.
    RyddKjerneMappe();

    // The core and its log both live in a new folder of this run, so that
    // nothing another program put in the temporary folder is run or read.
    t.loggSti.clear();
    t.kjerneMappe = LagEgenMappe();
    const std::wstring kjerneSti = t.kjerneMappe + L"\\" + kKjerneNavn;
    const std::wstring loggSti = t.kjerneMappe + L"\\" + kLoggNavn;
    auto kjerne = t.plattform->Ressurs(kRessursKjerne);
    HANDLE laas = nullptr;
    if (!t.kjerneMappe.empty() && kjerne && SkrivRessurs(kRessursKjerne, kjerneSti))
        laas = LaasOgBekreft(kjerneSti, *kjerne);
    if (!laas) {
        RyddKjerneMappe();
        t.installerer = false;
        SendFeil(kUtpakkingFeilet);
        return;
    }

    std::wstring parametere = L"/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /LOG=\"" + loggSti + L"\"";
    KjerneStart start = t.plattform->StartKjerne(t.vindu, kjerneSti, parametere);
    CloseHandle(laas);
    if (start.prosess) {
        t.kjerne = start.prosess;
        t.loggSti = loggSti;
        SendMelding("install_startet");
        SetTimer(t.vindu, kTimerFremdrift, 400, nullptr);
        return;
    }
    RyddKjerneMappe();
    t.installerer = false;
    if (start.feil == ERROR_CANCELLED) {
        SendMelding("uac_avbrutt");
    } else {
        SendFeil(std::string("Windows could not start the installation. Try again, or contact ") +
                 kHjelpAdresseTekst + ".");
    }
}

void OppdaterFremdrift() {
    Tilstand& t = *g_tilstand;
    int c = TellInstallerteFiler(t.loggSti);
    double andel = t.forventetAntallFiler > 0 ? std::abs(static_cast<double>(c)) / t.forventetAntallFiler : 0.0;
    andel = std::min(andel, 0.97);
    SendMelding("fremdrift", "\"andel\":" + FormaterAndel(andel) + ",\"apx\":" + (c < 0 ? "true" : "false"));
    if (!t.kjerne) return;
    // Running is read from the handle itself: an exit code of 259 is not "still active".
    if (WaitForSingleObject(t.kjerne, 0) == WAIT_TIMEOUT) return;
    DWORD kode = 0;
    if (!GetExitCodeProcess(t.kjerne, &kode)) kode = 1;
    CloseHandle(t.kjerne);
    t.kjerne = nullptr;
    KillTimer(t.vindu, kTimerFremdrift);
    t.installerer = false;
    // The log of a failed core is what tells the user (and support) why.
    if (kode == 0 || !FilFinnes(t.loggSti)) t.loggSti.clear();
    RyddKjerneMappe();
    if (kode == 0) {
        SendMelding("ferdig");
    } else {
        char tekst[160];
        std::snprintf(tekst, sizeof tekst,
                      "The installation did not complete (code %lu). Close Archicad if it is open, and try again.",
                      static_cast<unsigned long>(kode));
        std::string melding = tekst;
        if (!t.loggSti.empty()) melding += " The installation log is kept at " + Utf8(t.loggSti) + ".";
        SendFeil(melding);
    }
}

void SimulerFremdrift() {
    Tilstand& t = *g_tilstand;
    int n = ++t.simulerteSteg;
    if (n >= 30) {
        KillTimer(t.vindu, kTimerForhandsvisning);
        t.installerer = false;
        SendMelding("ferdig");
        return;
    }
    double x = n / 30.0;
    // x above 0.8 means n above 24.
    SendMelding("fremdrift", "\"andel\":" + FormaterAndel(x * 0.97) + ",\"apx\":" + (n * 5 > 4 * 30 ? "true" : "false"));
}

void AvsluttInstallasjon() {
    Tilstand& t = *g_tilstand;
    if (t.vindu) {
        KillTimer(t.vindu, kTimerFremdrift);
        KillTimer(t.vindu, kTimerForhandsvisning);
    }
    if (t.kjerne) {
        // Still running: its folder stays as it is.
        CloseHandle(t.kjerne);
        t.kjerne = nullptr;
        return;
    }
    RyddKjerneMappe();
}

}  // namespace skarvlin::setup::detail
