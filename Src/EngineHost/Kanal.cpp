#include "EngineHost/Kanal.hpp"

#include "EngineHost/Grenser.hpp"
#include "EngineHost/Intern.hpp"
#include "EngineHost/Linjekoe.hpp"
#include "EngineHost/Prosess.hpp"
#include "EngineHost/PumpeVindu.hpp"
#include "Shared/Json.hpp"
#include "Shared/Logg.hpp"
#include "Shared/Tokenlinje.hpp"

#include <memory>
#include <system_error>

namespace PythonVert {

using namespace Intern;

namespace {

Kanal importKanal{kImportLinje, kImportSlutt};
Kanal innloggingKanal{kInnloggingLinje, kInnloggingSlutt};
Kanal lokalKanal{kLokalLinje, kLokalSlutt};

Kanal* KanalFor(UINT melding) {
    for (Kanal* k : {&importKanal, &innloggingKanal, &lokalKanal}) {
        if (k->linjeMelding == melding || k->sluttMelding == melding) {
            return k;
        }
    }
    return nullptr;
}

std::size_t ForsteIkkeBlank(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && ErBlank(s[i])) {
        ++i;
    }
    return i;
}

// What one worker owns: the process, its job and the output pipe.
struct Oppdrag {
    Handtak prosess;
    Handtak jobb;
    Handtak utdata;
    HWND vindu = nullptr;
    UINT linjeMelding = 0;
    UINT sluttMelding = 0;
    const std::atomic<bool>* stopp = nullptr;
};

void Arbeid(Oppdrag oppdrag) {
    bool feilSett = false;
    bool utdatert = false;
    const auto filter = [&](const std::string& linje) {
        const bool token = BarerToken(linje);
        if (!token) {
            LoggLinje("CLI> " + linje);
        }
        const std::size_t i = ForsteIkkeBlank(linje);
        if (i < linje.size() && linje[i] == '{' && linje.find("\"type\"") != std::string::npos) {
            if (linje.find("\"error\"") != std::string::npos) {
                feilSett = true;
            }
            // A line that looks like a token line and does not parse carries
            // no usable token and must not reach the page either. A line that
            // parses goes on by its own "type": the receiver keeps a token
            // line from the page, and any other line (one that merely holds
            // a nested {"type":"token"}, say) is the engine's answer.
            rapidjson::Document dokument;
            const bool odelagtToken = token && !(ParseJson(linje, dokument) && dokument.IsObject());
            if (!odelagtToken) {
                KoeFor(oppdrag.linjeMelding).Legg(oppdrag.vindu, KoetLinje{linje, 0, token}, *oppdrag.stopp);
            }
        }
        if (linje.find("unrecognized arguments") != std::string::npos) {
            utdatert = true;
        }
    };
    const bool lestHelt =
        LesLinjer(oppdrag.utdata.Get(), filter, oppdrag.prosess.Get(), Naa() + AktiveGrenser().kanalFristMs);
    if (!lestHelt) {
        TerminateProcess(oppdrag.prosess.Get(), 1);
    }
    oppdrag.utdata.Lukk();
    WaitForSingleObject(oppdrag.prosess.Get(), INFINITE);
    DWORD utkode = 1;
    // A run whose output was cut off has failed, also when the engine had
    // already ended with 0 by itself before it could be terminated.
    if (!lestHelt || !GetExitCodeProcess(oppdrag.prosess.Get(), &utkode)) {
        utkode = 1;
    }
    const int kode = static_cast<int>(utkode);
    LoggLinje("KjorAsync: prosess slutt, exit=" + std::to_string(kode));
    oppdrag.prosess.Lukk();
    oppdrag.jobb.Lukk(); // takes down whatever the engine left running

    if (kode != 0 && !feilSett) {
        const std::string linje =
            utdatert
                ? std::string("{\"type\":\"error\",\"kode\":\"vert_utdatert\",\"melding\":\"Importmotoren er "
                              "eldre enn tillegget (ukjent kommandolinjeflagg).\"}")
                : "{\"type\":\"error\",\"kode\":\"vert_prosess\",\"melding\":\"Importkomponenten stoppet "
                  "uventet (exit " +
                      std::to_string(kode) + ").\"}";
        KoeFor(oppdrag.linjeMelding)
            .Legg(oppdrag.vindu, KoetLinje{linje, 0, BarerToken(linje)}, *oppdrag.stopp);
    }
    PostTilDetNaar(oppdrag.vindu, oppdrag.sluttMelding, static_cast<WPARAM>(static_cast<std::uint32_t>(kode)),
                   0, *oppdrag.stopp);
}

bool Kjor(Kanal& kanal, const std::vector<std::wstring>& argumenter, const std::string& inndata,
          LinjeMottaker mottaker) {
    return KjorAsyncKanal(kanal, argumenter, inndata, std::move(mottaker));
}

} // namespace

bool KjorAsyncKanal(Kanal& kanal, const std::vector<std::wstring>& argumenter, const std::string& inndata,
                    LinjeMottaker mottaker) {
    bool ledig = false;
    if (!kanal.opptatt.compare_exchange_strong(ledig, true)) {
        return false; // the receiver goes uncalled with this frame
    }
    // Without the window the worker's end message would have nowhere to go
    // and the channel would stay claimed until the add-on is unloaded.
    if (!SikrePumpeVindu()) {
        LoggLinje("KjorAsync: pumpevinduet mangler");
        kanal.opptatt = false;
        return false;
    }
    PaaUiTraad();
    kanal.mottaker = std::move(mottaker);
    kanal.stopp = false;

    ProsessInfo info;
    if (!StartProsess(argumenter, inndata, false, info)) {
        LoggLinje("KjorAsync: StartProsess FEILET");
        // Nothing runs: let the receiver, and the workspace it holds, go now.
        kanal.mottaker = nullptr;
        kanal.opptatt = false;
        return false;
    }
    HANDLE kopi = nullptr;
    DuplicateHandle(GetCurrentProcess(), info.prosess.Get(), GetCurrentProcess(), &kopi, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    kanal.prosess.Sett(kopi);

    Oppdrag oppdrag;
    oppdrag.vindu = Intern::PumpeVinduHandtak();
    oppdrag.linjeMelding = kanal.linjeMelding;
    oppdrag.sluttMelding = kanal.sluttMelding;
    oppdrag.stopp = &kanal.stopp;
    oppdrag.prosess = std::move(info.prosess);
    oppdrag.jobb = std::move(info.jobb);
    oppdrag.utdata = std::move(info.utdata);
    try {
        kanal.arbeider = std::thread(&Arbeid, std::move(oppdrag));
    } catch (const std::system_error&) {
        // The handles went with the failed thread's argument: the job's
        // closing has already ended the engine.
        LoggLinje("KjorAsync: StartProsess FEILET");
        kanal.prosess.Lukk();
        kanal.mottaker = nullptr;
        kanal.opptatt = false;
        return false;
    }
    return true;
}

bool KjorImport(const std::vector<std::wstring>& argumenter, const std::string& inndata,
                LinjeMottaker mottaker) {
    return Kjor(importKanal, argumenter, inndata, std::move(mottaker));
}

bool KjorInnlogging(const std::vector<std::wstring>& argumenter, const std::string& inndata,
                    LinjeMottaker mottaker) {
    return Kjor(innloggingKanal, argumenter, inndata, std::move(mottaker));
}

bool KjorLokal(const std::vector<std::wstring>& argumenter, const std::string& inndata,
               LinjeMottaker mottaker) {
    return Kjor(lokalKanal, argumenter, inndata, std::move(mottaker));
}

void AvbrytImport() {
    if (importKanal.prosess) {
        TerminateProcess(importKanal.prosess.Get(), 1);
    }
}

void AvbrytInnlogging() {
    if (innloggingKanal.prosess) {
        TerminateProcess(innloggingKanal.prosess.Get(), 1);
    }
}

bool ImportOpptatt() {
    return importKanal.opptatt.load();
}
bool InnloggingOpptatt() {
    return innloggingKanal.opptatt.load();
}
bool LokalOpptatt() {
    return lokalKanal.opptatt.load();
}

namespace Intern {

void KanalLinje(UINT melding, const std::string& linje) {
    Kanal* kanal = KanalFor(melding);
    if (kanal == nullptr || !kanal->mottaker) {
        return;
    }
    // The call runs on its own copy: the receiver may replace or drop the
    // channel's one (the native import runs inside this call) without
    // destroying the function that is running.
    const LinjeMottaker mottaker = kanal->mottaker;
    mottaker(linje);
}

void KanalSlutt(UINT melding, int kode) {
    Kanal* kanal = KanalFor(melding);
    if (kanal == nullptr) {
        return;
    }
    if (kanal->arbeider.joinable()) {
        kanal->arbeider.join();
    }
    kanal->prosess.Lukk();
    LinjeMottaker mottaker = std::move(kanal->mottaker);
    kanal->mottaker = nullptr;
    kanal->opptatt = false;
    if (mottaker) {
        mottaker("{\"type\":\"ferdig\",\"kode\":" + std::to_string(kode) + "}");
    }
}

void StoppKanaler() {
    for (Kanal* kanal : {&importKanal, &innloggingKanal, &lokalKanal}) {
        kanal->mottaker = nullptr;
        kanal->stopp = true;
        if (kanal->prosess) {
            TerminateProcess(kanal->prosess.Get(), 1);
        }
        if (kanal->arbeider.joinable()) {
            kanal->arbeider.join();
        }
        kanal->prosess.Lukk();
        kanal->opptatt = false;
    }
}

} // namespace Intern

} // namespace PythonVert
