#include "SkarvlinPalette/Importstart.hpp"

#include "ArchicadHost/Host.hpp"
#include "EngineHost/Kanal.hpp"
#include "EngineHost/Prosess.hpp"
#include "EngineHost/VertKonfig.hpp"
#include "NativeImport/Kontekst.hpp"
#include "NativeImport/Prosjektreferanse.hpp"
#include "NativeImport/SkarvlinUtforer.hpp"
#include "Shared/Json.hpp"
#include "Shared/Logg.hpp"
#include "Shared/Tekst.hpp"
#include "SkarvlinPalette/Bro.hpp"
#include "SkarvlinPalette/SkarvlinPalette.hpp"

#include <windows.h>

#include <exception>
#include <stdexcept>

std::shared_ptr<PythonVert::ImportJob> gjeldendeJobb;

namespace {

using PythonVert::ImportJob;

const wchar_t kOpptatt[] = L"{\"kode\":\"opptatt\",\"melding\":\"An import is already running.\"}";
const wchar_t kProsjektEndret[] =
    L"{\"kode\":\"prosjekt_endret\",\"melding\":\"The project reference changed. Check placement again.\"}";
const wchar_t kIkkeForberedt[] = L"{\"kode\":\"georef\",\"melding\":\"The import could not be prepared. Check "
                                 L"project georeferencing and available disk space.\"}";
const char kAvbrutt[] = "{\"type\":\"error\",\"kode\":\"avbrutt_import\",\"melding\":\"Import cancelled.\"}";
const char kEndretUnderveis[] =
    "{\"type\":\"error\",\"kode\":\"prosjekt_endret\",\"melding\":\"The project reference changed while "
    "preparing the import. Prepare the import again.\"}";

void SendJobben(const ImportJob& jobb, const std::string& linje) {
    SendTilPanel(jobb.forespoerselId, linje);
}

// Whether the job's engine lines still go anywhere: nothing has ended it,
// cancelled it or moved the project on, and the native import has not taken
// over (from then on the page's events are the native import's own).
bool Levende(const std::shared_ptr<ImportJob>& jobb) {
    return !jobb->feilLevert && !jobb->nativStartet && !jobb->avbrutt &&
           jobb->generasjon == Prosjektgenerasjon() && gjeldendeJobb == jobb;
}

void Byggedata(const std::shared_ptr<ImportJob>& jobb, const std::wstring& byggedata, const Visningsvalg& valg) {
    if (ProsjektreferanseJson() != jobb->referanse) {
        jobb->feilLevert = true;
        SendJobben(*jobb, kEndretUnderveis);
        return;
    }
    jobb->nativStartet = true;
    const LinjeMottaker hendelse = [jobb](const std::string& linje) { SendJobben(*jobb, linje); };
    SkarvlinUtforer::KjorFraFil(byggedata, hendelse, valg);
}

// The import's line receiver: every JSON line of the engine, and last the
// channel's own "ferdig".
void ImportLinje(const std::shared_ptr<ImportJob>& jobb, const std::wstring& byggedata, const Visningsvalg& valg,
                 const std::string& linje) {
    const std::string type = LesJsonStreng(linje, "type");
    if (type == "ferdig") {
        // After the native import or a delivered error the page has had its
        // final event; the engine's end only ends the job.
        if (!jobb->feilLevert && !jobb->nativStartet) {
            const bool avbrutt = jobb->avbrutt || jobb->generasjon != Prosjektgenerasjon();
            SendJobben(*jobb, avbrutt ? std::string(kAvbrutt) : linje);
        }
        if (gjeldendeJobb == jobb) {
            gjeldendeJobb.reset();
        }
        return;
    }
    if (type == "token") {
        return;
    }
    if (!Levende(jobb)) {
        if (jobb->feilLevert && !jobb->nativStartet) {
            // The page has been told that the import failed: nothing of this
            // job may follow, least of all a build.
            LoggLinje("importerNativ: motorlinje etter levert feil forkastet (type=" + type + ", " +
                      std::to_string(linje.size()) + " bytes)");
        }
        return;
    }
    if (type == "byggedata_klar") {
        Byggedata(jobb, byggedata, valg);
        return;
    }
    if (type == "error") {
        // The engine's error ends the import for the page.
        jobb->feilLevert = true;
    }
    SendJobben(*jobb, linje);
}

std::wstring Desimal(Int32 tall) {
    return std::to_wstring(tall);
}

// Appends the flag and the settings' member when that member is a non-empty string.
void ValgfrittFlagg(std::vector<std::wstring>& argumenter, const wchar_t* flagg, const std::string& innstillinger,
                    const char* navn) {
    const std::string verdi = LesJsonStreng(innstillinger, navn);
    if (!verdi.empty()) {
        argumenter.emplace_back(flagg);
        argumenter.push_back(Utf8TilBred(verdi));
    }
}

} // namespace

std::wstring HostVersjonTekst() {
    API_ReleaseInfo utgave;
    if (ACAPI_GetReleaseNumber(&utgave) != NoError || utgave.mainVersion == 0) {
        return L"";
    }
    std::wstring tekst = Desimal(utgave.mainVersion);
    if (utgave.releaseVersion > 0) {
        tekst += L"." + Desimal(utgave.releaseVersion);
    }
    if (utgave.buildNum > 0) {
        tekst += L" (" + Desimal(utgave.buildNum) + L")";
    }
    return tekst;
}

std::wstring OsVersjonTekst() {
    struct Versjon {
        ULONG storrelse;
        ULONG major;
        ULONG minor;
        ULONG bygg;
        ULONG plattform;
        WCHAR tillegg[128];
    };
    using RtlGetVersionFn = LONG(WINAPI*)(Versjon*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) {
        return L"Windows";
    }
    const auto hent = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    Versjon v{};
    v.storrelse = sizeof(v);
    if (hent == nullptr || hent(&v) != 0) {
        return L"Windows";
    }
    return L"Windows " + std::to_wstring(v.major) + L"." + std::to_wstring(v.minor) + L"." +
           std::to_wstring(v.bygg);
}

void LeggTilVersjonsflagg(std::vector<std::wstring>& argumenter) {
    argumenter.insert(argumenter.end(), {L"--ac-versjon", HostVersjonTekst(), L"--plugin-versjon",
                                         Utf8TilBred(SKARVLIN_VERSJON), L"--os-versjon", OsVersjonTekst()});
}

GS::UniString StartImport(const GS::Ref<JS::Base>& argument) {
    // A busy import channel is an earlier engine run that has not ended yet.
    if (gjeldendeJobb || ImportKjorer() || PythonVert::ImportOpptatt()) {
        return GS::UniString(kOpptatt);
    }
    const GS::UniString vert = HentJsStreng(argument);
    try {
        const std::string tekst = TilUtf8(vert);
        const std::string pakke = LesJsonStreng(tekst, "id");
        const std::string forespoerselId = LesJsonStreng(tekst, "request_id");
        const std::string innstillinger = LesJsonObjekt(tekst, "innstillinger");
        if (pakke.empty() || forespoerselId.empty() || innstillinger.empty()) {
            throw std::runtime_error("Incomplete import request");
        }
        // A stored token that cannot travel as one line is as good as none.
        const std::string token = PythonVert::HentToken();
        if (token.empty() && pakke.rfind("lokal-", 0) != 0) {
            throw std::runtime_error("Not signed in");
        }
        const std::string referanse = ProsjektreferanseJson();
        if (referanse.empty()) {
            throw std::runtime_error("Cannot read project georeferencing");
        }
        const std::string sendtReferanse = LesJsonStreng(innstillinger, "prosjekt_ref");
        if (!sendtReferanse.empty() && sendtReferanse != referanse) {
            return GS::UniString(kProsjektEndret);
        }

        auto jobb = std::make_shared<ImportJob>();
        jobb->generasjon = Prosjektgenerasjon();
        jobb->forespoerselId = forespoerselId;
        jobb->referanse = referanse;
        gjeldendeJobb = jobb;

        Visningsvalg valg;
        valg.lag3dVisning = LesJsonBool(innstillinger, "vis_3d_view", true);
        valg.lag2dVisning = LesJsonBool(innstillinger, "vis_2d_view", true);
        valg.lagkombinasjoner = LesJsonObjekt(innstillinger, "komb_mal");

        const PythonVert::Arbeidsmappe& mappe = *jobb->arbeidsmappe;
        const std::wstring byggedata = mappe.Sti(L"byggedata.json");
        std::vector<std::wstring> argumenter = {PythonVert::kVertSkript,
                                                L"--pakke",
                                                Utf8TilBred(pakke),
                                                L"--json",
                                                L"--token-stdin",
                                                L"--server",
                                                Utf8TilBred(PythonVert::HentBaseUrl()),
                                                L"--eksporter-byggedata",
                                                byggedata,
                                                L"--georef-inn",
                                                mappe.SkrivFil(L"georef.json", referanse),
                                                L"--innstillinger",
                                                mappe.SkrivFil(L"innstillinger.json", innstillinger)};
        ValgfrittFlagg(argumenter, L"--eksport-id", innstillinger, "eksport_id");
        ValgfrittFlagg(argumenter, L"--origo-ost", innstillinger, "origo_ost");
        ValgfrittFlagg(argumenter, L"--origo-nord", innstillinger, "origo_nord");
        LeggTilVersjonsflagg(argumenter);

        PythonVert::LinjeMottaker linjer = [jobb, byggedata, valg](const std::string& linje) {
            ImportLinje(jobb, byggedata, valg, linje);
        };
        if (!PythonVert::KjorImport(argumenter, token, std::move(linjer))) {
            // The page is told to check the project; the log says what failed.
            LoggLinje("importerNativ: importmotoren kunne ikke startes (se KjorAsync-linjen over)");
            throw std::runtime_error("Import process unavailable");
        }
    } catch (const std::exception&) {
        gjeldendeJobb.reset();
        return GS::UniString(kIkkeForberedt);
    }
    return GS::UniString(L"ok");
}
