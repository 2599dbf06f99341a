#include "Updater/Installasjon.hpp"

#include "NativeImport/Sha256.hpp"
#include "Shared/Logg.hpp"
#include "Shared/Tekst.hpp"
#include "Updater/Arkiv.hpp"
#include "Updater/Navn.hpp"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr DWORD kModulstiRom = 520;
constexpr DWORD kSystemmappeRom = 260;
constexpr DWORD kNavnRom = 256;

bool Finnes(const std::wstring& sti) {
    return GetFileAttributesW(sti.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ErFil(const std::wstring& sti) {
    const DWORD a = GetFileAttributesW(sti.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool SlutterMed(const std::wstring& tekst, const std::wstring& slutt) {
    return tekst.size() > slutt.size() &&
           SmaaBokstaver(tekst.substr(tekst.size() - slutt.size())) == SmaaBokstaver(slutt);
}

struct LukkHandtak {
    void operator()(HANDLE h) const {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
};
using Handtak = std::unique_ptr<void, LukkHandtak>;

// The chain that the trust provider built for the signer ends in a root that
// this machine trusts, and nothing on the way is broken. Read here rather
// than left to the provider's verdict: not every provider refuses a chain
// that ends in an unknown self-signed certificate (Wine's accepts it).
bool KjedenErTrodd(PCCERT_CHAIN_CONTEXT kjede) {
    if (kjede == nullptr || kjede->cChain == 0) {
        return false;
    }
    constexpr DWORD kBrudd = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                             CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_REVOKED | CERT_TRUST_IS_CYCLIC |
                             CERT_TRUST_IS_EXPLICIT_DISTRUST;
    if ((kjede->TrustStatus.dwErrorStatus & kBrudd) != 0) {
        return false;
    }
    CERT_CHAIN_POLICY_PARA krav{};
    krav.cbSize = sizeof krav;
    // Time validity is the provider's to judge (a time stamp keeps an
    // expired signer valid); revocation is not checked, as for the file.
    krav.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_NOT_TIME_VALID_FLAGS | CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
    CERT_CHAIN_POLICY_STATUS utfall{};
    utfall.cbSize = sizeof utfall;
    return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_BASE, kjede, &krav, &utfall) && utfall.dwError == 0;
}

// The simple display name of the certificate, "" when it has none.
std::wstring Visningsnavn(PCCERT_CONTEXT sertifikat) {
    wchar_t tekst[kNavnRom];
    const DWORD lengde =
        CertGetNameStringW(sertifikat, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, tekst, kNavnRom);
    return lengde > 1 ? std::wstring(tekst, lengde - 1) : L"";
}

// The name of the file's signer when the system's trust provider accepts the
// file's Authenticode signature (no user interface, no revocation check) and
// the signer's chain ends in a trusted root; "" otherwise. The name is read
// from the provider's own verified state, so it belongs to the signature that
// was checked, not to whatever a second reading of the file would find.
std::wstring VerifisertSigner(const std::wstring& fil) {
    WINTRUST_FILE_INFO filinfo{};
    filinfo.cbStruct = sizeof filinfo;
    filinfo.pcwszFilePath = fil.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &filinfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID handling = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG dom = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &handling, &data);
    std::wstring navn;
    if (dom == 0) {
        CRYPT_PROVIDER_DATA* tilstand = WTHelperProvDataFromStateData(data.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signer =
            tilstand != nullptr ? WTHelperGetProvSignerFromChain(tilstand, 0, FALSE, 0) : nullptr;
        if (signer != nullptr && signer->csCertChain > 0 && signer->pasCertChain != nullptr &&
            signer->pasCertChain[0].pCert != nullptr && KjedenErTrodd(signer->pChainContext)) {
            navn = Visningsnavn(signer->pasCertChain[0].pCert);
        }
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &handling, &data);
    return navn;
}

// Waits for the process to end: false when `fristMs` ran out or `stopp` was
// set first (looked at every few milliseconds, so that an unload need not
// wait for an unpacking).
bool VentPaProsess(HANDLE prosess, std::uint32_t fristMs, const std::atomic<bool>* stopp) {
    constexpr DWORD kSteg = 50;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        const ULONGLONG brukt = GetTickCount64() - start;
        if (brukt >= fristMs) {
            return false;
        }
        const DWORD vent = static_cast<DWORD>(std::min<ULONGLONG>(fristMs - brukt, stopp != nullptr ? kSteg : fristMs));
        if (WaitForSingleObject(prosess, vent) == WAIT_OBJECT_0) {
            return true;
        }
        if (stopp != nullptr && stopp->load()) {
            return false;
        }
    }
}

bool SlettFil(const std::wstring& sti) {
    return DeleteFileW(sti.c_str()) != 0;
}

} // namespace

bool KanSkriveI(const std::wstring& mappe) {
    std::random_device tilfeldig;
    const std::wstring prove = mappe + L"\\Skarvlin-skriveprove-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(static_cast<std::uint32_t>(tilfeldig())) + L".tmp";
    // Deleted when closed, also when this process dies in between.
    HANDLE h = CreateFileW(prove.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD skrevet = 0;
    const bool ok = WriteFile(h, "x", 1, &skrevet, nullptr) && skrevet == 1;
    CloseHandle(h);
    return ok && !Finnes(prove);
}

std::wstring EgenModulsti() {
    HMODULE modul = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&EgenModulsti), &modul)) {
        return L"";
    }
    wchar_t sti[kModulstiRom];
    const DWORD lengde = GetModuleFileNameW(modul, sti, kModulstiRom);
    if (lengde == 0 || lengde >= kModulstiRom) {
        return L"";
    }
    return std::wstring(sti, lengde);
}

std::wstring Mappe(const std::wstring& sti) {
    const std::size_t skille = sti.rfind(L'\\');
    return skille == std::wstring::npos ? sti : sti.substr(0, skille);
}

const std::wstring& ForventetUtgiver() {
    static const std::wstring utgiver = Utf8TilBredStrikt(SKARVLIN_UTGIVER);
    return utgiver;
}

bool SjekkSignatur(const std::wstring& fil, const std::wstring& utgiver) {
    return !utgiver.empty() && VerifisertSigner(fil) == utgiver;
}

bool SjekkSignatur(const std::wstring& fil) {
    return SjekkSignatur(fil, ForventetUtgiver());
}

bool PakkUtMedTar(const std::wstring& zip, const std::wstring& mappe, std::uint32_t fristMs,
                  const std::atomic<bool>* stopp) {
    wchar_t system[kSystemmappeRom];
    const UINT lengde = GetSystemDirectoryW(system, kSystemmappeRom);
    if (lengde == 0 || lengde >= kSystemmappeRom) {
        return false;
    }
    std::wstring linje = L"\"" + std::wstring(system, lengde) + L"\\tar.exe\" -xf \"" + zip + L"\" -C \"" + mappe +
                         L"\"";
    STARTUPINFOW oppstart{};
    oppstart.cb = sizeof oppstart;
    oppstart.dwFlags = STARTF_USESHOWWINDOW;
    oppstart.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION prosess{};
    if (!CreateProcessW(nullptr, linje.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &oppstart, &prosess)) {
        return false;
    }
    Handtak traad(prosess.hThread);
    Handtak handtak(prosess.hProcess);
    if (!VentPaProsess(prosess.hProcess, fristMs, stopp)) {
        TerminateProcess(prosess.hProcess, 1);
        WaitForSingleObject(prosess.hProcess, 5000);
        return false;
    }
    DWORD kode = 1;
    return GetExitCodeProcess(prosess.hProcess, &kode) && kode == 0;
}

std::wstring FinnMotorExe(const std::wstring& mappe) {
    const std::wstring topp = mappe + L"\\SkarvlinVert.exe";
    if (Finnes(topp)) {
        return topp;
    }
    for (const auto& oppforing : ListMappe(mappe + L"\\*")) {
        const std::wstring kandidat = mappe + L"\\" + oppforing.navn + L"\\SkarvlinVert.exe";
        if (Finnes(kandidat)) {
            return kandidat;
        }
    }
    return L"";
}

void SlettMappe(const std::wstring& mappe) {
    std::error_code feil;
    std::filesystem::remove_all(std::filesystem::path(mappe), feil);
}

bool HentArtefakt(const std::string& baseUrl, const Artefakt& artefakt, std::size_t grense, HttpSvar& svar,
                  const Stopp& stopp, Stoppunkt punkt) {
    const std::string adresse = artefakt.url.rfind('/', 0) == 0 ? baseUrl + artefakt.url : artefakt.url;
    if (stopp.Onsket(punkt)) {
        return false;
    }
    return HentHttp(adresse, "", svar, grense, stopp.avbrudd) && svar.status == 200 && !svar.body.empty() &&
           Sha256Hex(svar.body) == artefakt.sha256;
}

std::wstring Utgivelsesmappe(const std::wstring& motorRot, const Artefakt& motor) {
    return motorRot + L"\\SkarvlinRelease-" + Utf8TilBred(motor.versjon) + L"-" +
           Utf8TilBred(motor.sha256.substr(0, 16));
}

namespace {

// Whether the release folder that is already there can be used as it is:
// exactly the archive's files, none changed, none added.
bool UtgivelseStemmer(const std::wstring& utgivelse, const std::vector<Arkivoppforing>& innhold) {
    std::string avvik;
    if (MappeStemmerMedArkiv(utgivelse, innhold, avvik)) {
        return true;
    }
    LoggLinje("oppdaterer: utgivelsesmappen " + BredTilUtf8Strikt(Filnavn(utgivelse)) +
              " brukes ikke: " + avvik);
    return false;
}

} // namespace

Motorutfall InstallerMotor(const std::wstring& zip, const std::wstring& motorRot, const Artefakt& motor,
                           const Stopp& stopp, std::wstring& motorExe, std::uint32_t tarFristMs, bool* varig) {
    if (varig != nullptr) {
        *varig = false;
    }
    motorExe.clear();
    CreateDirectoryW(motorRot.c_str(), nullptr);
    const std::wstring utgivelse = Utgivelsesmappe(motorRot, motor);
    // The package on disk is hashed again right before it is read: the
    // workspace is not this run's alone while the download is written out.
    if (Sha256AvFilMedGrense(zip, kMaksMotorBytes) != motor.sha256) {
        return Motorutfall::KontrollFeilet;
    }
    std::vector<Arkivoppforing> innhold;
    std::string feil;
    if (!LesArkiv(zip, innhold, feil)) {
        LoggLinje("oppdaterer: motorpakken avvist: " + feil);
        if (varig != nullptr) {
            *varig = true;
        }
        return Motorutfall::UtpakkingFeilet;
    }
    if (Finnes(utgivelse)) {
        if (UtgivelseStemmer(utgivelse, innhold)) {
            motorExe = FinnMotorExe(utgivelse);
            if (!motorExe.empty()) {
                return Motorutfall::Klar;
            }
        }
        // Made by an earlier run that did not finish, or by someone else: it
        // goes, and the release is unpacked afresh.
        SlettMappe(utgivelse);
        if (Finnes(utgivelse)) {
            return Motorutfall::KontrollFeilet;
        }
    }
    const std::wstring mellom = utgivelse + L".staging";
    SlettMappe(mellom);
    if (!CreateDirectoryW(mellom.c_str(), nullptr) || !PakkUtMedTar(zip, mellom, tarFristMs, &stopp.flagg)) {
        SlettMappe(mellom);
        return Motorutfall::UtpakkingFeilet;
    }
    std::string avvik;
    if (!MappeStemmerMedArkiv(mellom, innhold, avvik)) {
        LoggLinje("oppdaterer: utpakket motor stemmer ikke med pakken: " + avvik);
        SlettMappe(mellom);
        return Motorutfall::UtpakkingFeilet;
    }
    const std::wstring utpakket = FinnMotorExe(mellom);
    const bool godkjent = !utpakket.empty() && SjekkSignatur(utpakket);
    if (!godkjent && varig != nullptr) {
        *varig = true;
    }
    // The files reach the disk before the folder gets its final name, so
    // that a power cut never leaves a release folder of empty files.
    if (!godkjent || !SpylMappe(mellom) || stopp.Onsket(Stoppunkt::FoerFlytting) ||
        !MoveFileExW(mellom.c_str(), utgivelse.c_str(), MOVEFILE_WRITE_THROUGH)) {
        SlettMappe(mellom);
        return Motorutfall::KontrollFeilet;
    }
    motorExe = FinnMotorExe(utgivelse);
    return motorExe.empty() ? Motorutfall::Mangler : Motorutfall::Klar;
}

namespace {

// Writes the verified bytes to `maal` through a ".tmp" beside it that is
// flushed to the disk before it is renamed, so that a power cut never leaves
// the target holding less than the whole file; the written file is then
// hashed and its signature checked again, and deleted when either fails.
bool SkrivInnVerifisert(const std::string& bytes, const std::wstring& maal, const std::string& sha256) {
    if (!SkrivAtomiskTmp(maal, bytes)) {
        return false;
    }
    if (Sha256AvFilMedGrense(maal, kMaksTilleggBytes) != sha256 || !SjekkSignatur(maal)) {
        SlettFil(maal);
        return false;
    }
    return true;
}

std::string Motorkonfig(const std::wstring& motorExe, const std::string& baseUrl) {
    const std::string exe = BredTilUtf8Strikt(motorExe);
    if (exe.empty()) {
        return "";
    }
    return "vert_exe=" + exe + "\r\nbase_url=" + baseUrl + "\r\n";
}

} // namespace

Tilleggsutfall InstallerTillegg(const std::wstring& tilleggsmappe, const std::wstring& arbeidsmappe,
                                const Artefakt& apx, const std::string& bytes, const std::wstring& motorExe,
                                const std::string& baseUrl, const Stopp& stopp, NyttTillegg& nytt, bool* varig) {
    if (varig != nullptr) {
        *varig = false;
    }
    const std::wstring navn = NyApxNavn(apx.versjon, kVertsVersjon);
    nytt.apx = tilleggsmappe + L"\\" + navn;
    const bool gjenbrukt = ErFil(nytt.apx) && Sha256AvFilMedGrense(nytt.apx, kMaksTilleggBytes) == apx.sha256 &&
                           SjekkSignatur(nytt.apx);
    if (!gjenbrukt) {
        // The signature is checked in the workspace first, so that a refused
        // file never lands in the add-on folder.
        const std::wstring iArbeid = arbeidsmappe + L"\\" + navn;
        const bool skrevet = SkrivAtomiskTmp(iArbeid, bytes);
        const bool godkjent = skrevet && SjekkSignatur(iArbeid);
        SlettFil(iArbeid);
        if (skrevet && !godkjent && varig != nullptr) {
            *varig = true;
        }
        if (!godkjent || !SkrivInnVerifisert(bytes, nytt.apx, apx.sha256)) {
            return Tilleggsutfall::KontrollFeilet;
        }
    }
    const std::wstring konfig = nytt.apx + L".vert.cfg";
    const bool konfigFantes = Finnes(konfig);
    const std::string tekst = Motorkonfig(motorExe, baseUrl);
    const bool konfigSkrevet = !tekst.empty() && SkrivAtomiskTmp(konfig, tekst);
    nytt.adresse = LagLanFlatUrl(nytt.apx);
    if (!konfigSkrevet || nytt.adresse.empty() || stopp.Onsket(Stoppunkt::EtterTillegg)) {
        // Only what this run made goes again; a file that was there before
        // may be loaded by another Archicad already.
        if (!gjenbrukt) {
            SlettFil(nytt.apx);
        }
        if (konfigSkrevet && !konfigFantes) {
            SlettFil(konfig);
        }
        return Tilleggsutfall::Feilet;
    }
    return Tilleggsutfall::Klar;
}

void RyddGamle(const std::wstring& tilleggsmappe, const std::wstring& modulsti, const Tallmengde& behold) {
    const std::wstring kjorende = SmaaBokstaver(LangSti(modulsti));
    std::vector<std::wstring> navn;
    for (const auto& oppforing : ListMappe(tilleggsmappe + L"\\*")) {
        if (!oppforing.erMappe) {
            navn.push_back(oppforing.navn);
        }
    }

    for (const auto& n : navn) {
        const std::wstring sti = tilleggsmappe + L"\\" + n;
        if (SlutterMed(n, L".tmp")) {
            std::wstring grunn = n.substr(0, n.size() - 4);
            if (SlutterMed(grunn, L".vert.cfg")) {
                grunn.resize(grunn.size() - 9);
            }
            if (ErEgenApx(grunn)) {
                SlettFil(sti);
            }
            continue;
        }
        if (!SlutterMed(n, L".apx") || !ErEgenApx(n)) {
            continue;
        }
        if (SmaaBokstaver(LangSti(sti)) == kjorende || ErRegistrert(sti)) {
            continue;
        }
        bool venter = false;
        for (int versjon : behold) {
            venter = venter || ErEgenApxFor(n, versjon);
        }
        if (venter) {
            continue;
        }
        if (SlettFil(sti)) {
            LoggLinje("oppdaterer: ryddet gammel " + BredTilUtf8Strikt(n));
            SlettFil(sti + L".vert.cfg");
        }
    }
}
