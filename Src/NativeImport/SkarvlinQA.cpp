#include "NativeImport/SkarvlinQA.hpp"

#include "NativeImport/Byggedata.hpp"
#include "NativeImport/Modellsnapshot.hpp"
#include "NativeImport/Prosjektreferanse.hpp"
#include "NativeImport/SkarvlinUtforer.hpp"
#include "Shared/Logg.hpp"
#include "Shared/Tekst.hpp"

#include "ArchicadHost/ProjectInfo.hpp"

#include <windows.h>

#include <filesystem>
#include <fstream>

namespace SkarvlinQA {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaksRotfil = 32768;

const char* const kIkkeLagret = "QA requires a saved disposable project";
const char* const kSnapshotUtenfor = "Snapshot requires a disposable project";
const char* const kSnapshotUfullstendig = "Model snapshot could not be read completely";
const char* const kUtenforRot = "Project and import input must be inside SKARVLIN_QA_ROOT";
const char* const kReferanseEndret = "Project reference changed";
const char* const kUkjentOperasjon = "Unknown QA operation";

const char* const kInndataskjema =
    "{\"type\":\"object\",\"additionalProperties\":false,\"required\":[\"operation\"],\"properties\":{"
    "\"operation\":{\"enum\":[\"reference\",\"snapshot\",\"model3d\",\"import\"]},"
    "\"file\":{\"type\":\"string\"},\"expectedReference\":{\"type\":\"string\"}}}";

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

// Any reparse point counts as a link: under Wine a symbolic link shows the
// attribute with tag 0, so the tag cannot tell links from other points.
bool ErReparsepunkt(const fs::path& sti) {
    const DWORD attributter = GetFileAttributesW(sti.c_str());
    return attributter != INVALID_FILE_ATTRIBUTES && (attributter & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Whether any folder or file on the way to `sti` (itself included) is a link.
bool GjennomLenke(const fs::path& sti) {
    fs::path del;
    for (const fs::path& ledd : sti) {
        del /= ledd;
        if (del.has_relative_path() && ErReparsepunkt(del)) {
            return true;
        }
    }
    return false;
}

// The path as the file system names it: links resolved, letter case as
// stored, no "\\?\" prefix. Empty when it does not exist.
std::wstring Kanonisk(const std::wstring& sti) {
    std::wstring ut = EndeligSti(fs::path(sti));
    if (ut.starts_with(L"\\\\?\\UNC\\")) {
        ut = L"\\\\" + ut.substr(8);
    } else if (ut.starts_with(L"\\\\?\\")) {
        ut = ut.substr(4);
    }
    return ut;
}

GS::ObjectState Feil(const char* melding) {
    GS::ObjectState svar;
    svar.Add("error", GS::UniString::FromUtf8(melding));
    return svar;
}

std::string Utf8(const GS::UniString& tekst) {
    return tekst.ToUtf8();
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
        if (!fs::is_directory(sti, feil) || GjennomLenke(sti.lexically_normal())) {
            return {};
        }
        const std::wstring kanonisk = Kanonisk(kandidat);
        if (kanonisk.empty()) {
            return {};
        }
        const fs::path k(kanonisk);
        if (k == k.root_path() || !k.has_relative_path()) {
            return {};
        }
        return kanonisk;
    } catch (...) {
        return {};
    }
}

bool ErInnenforRot(const std::wstring& sti, const std::wstring& rot, std::wstring* kanonisk) {
    try {
        const std::wstring kanoniskSti = Kanonisk(sti);
        const std::wstring kanoniskRot = Kanonisk(rot);
        if (kanoniskSti.empty() || kanoniskRot.empty()) {
            return false;
        }
        // The root is judged on every call: one replaced by a link since the
        // add-on loaded leads somewhere else now.
        std::error_code rotfeil;
        if (!fs::is_directory(fs::path(rot), rotfeil) || GjennomLenke(fs::path(rot).lexically_normal())) {
            return false;
        }
        const fs::path s(kanoniskSti);
        const fs::path r(kanoniskRot);
        const fs::path relativ = s.lexically_relative(r);
        if (relativ.empty() || relativ.has_root_name() || *relativ.begin() == ".." || relativ == "." ||
            s == r) {
            return false;
        }
        // A link below the root could lead anywhere later; refuse it even
        // when it leads inside today.
        std::error_code feil;
        const fs::path absolutt = fs::absolute(fs::path(sti), feil);
        if (feil || GjennomLenke(absolutt.lexically_normal())) {
            return false;
        }
        if (kanonisk != nullptr) {
            *kanonisk = kanoniskSti;
        }
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<GS::UniString> Kommando::GetInputParametersSchema() const {
    return GS::UniString::FromUtf8(kInndataskjema);
}

GS::ObjectState Kommando::Execute(const GS::ObjectState& parametere, GS::ProcessControl& /*styring*/) const {
    GS::UniString operasjonTekst;
    parametere.Get("operation", operasjonTekst);
    const std::string operasjon = Utf8(operasjonTekst);
    const std::string referanse = ProsjektreferanseJson();

    if (operasjon == "reference") {
        GS::ObjectState svar;
        svar.Add("reference", GS::UniString::FromUtf8(referanse));
        return svar;
    }
    if (operasjon != "snapshot" && operasjon != "model3d" && operasjon != "import") {
        return Feil(kUkjentOperasjon);
    }
    GS::UniString fil;
    GS::UniString forventet;
    parametere.Get("file", fil);
    parametere.Get("expectedReference", forventet);

    API_ProjectInfo prosjekt;
    if (ACAPI_ProjectOperation_Project(&prosjekt) != NoError || prosjekt.untitled ||
        prosjekt.location.IsEmpty()) {
        return Feil(kIkkeLagret);
    }
    const std::wstring prosjektfil = prosjekt.location.Path();

    if (operasjon == "snapshot" || operasjon == "model3d") {
        if (!ErInnenforRot(prosjektfil, rot_)) {
            return Feil(kSnapshotUtenfor);
        }
        const std::string snapshot = ModellSnapshotJson(operasjon == "model3d");
        if (snapshot.empty()) {
            return Feil(kSnapshotUfullstendig);
        }
        GS::ObjectState svar;
        svar.Add("snapshot", GS::UniString::FromUtf8(snapshot));
        return svar;
    }

    // The import reads the file by the canonical path that passed the test,
    // never by the path as given.
    std::wstring importfil;
    if (!ErInnenforRot(prosjektfil, rot_) || !ErInnenforRot(fil.Text(), rot_, &importfil)) {
        return Feil(kUtenforRot);
    }
    if (referanse.empty() || Utf8(forventet) != referanse) {
        return Feil(kReferanseEndret);
    }
    GS::ObjectState hendelser = GS::ObjectState::List();
    Visningsvalg valg;
    valg.lag3dVisning = true;
    valg.lag2dVisning = true;
    const bool ok = SkarvlinUtforer::KjorFraFil(
        importfil,
        [&hendelser](const std::string& linje) { hendelser.Append(GS::ObjectState::String(GS::UniString::FromUtf8(linje))); },
        valg);
    GS::ObjectState svar;
    svar.AddBool("ok", ok);
    svar.Add("events", std::move(hendelser));
    return svar;
}

void Kommando::OnResponseValidationFailed(const GS::ObjectState& /*svar*/) const {
    LoggLinje("QA response validation failed");
}

} // namespace SkarvlinQA
