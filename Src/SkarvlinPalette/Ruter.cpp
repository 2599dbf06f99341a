#include "SkarvlinPalette/Ruter.hpp"

#include "EngineHost/Arbeidsmappe.hpp"
#include "EngineHost/Kanal.hpp"
#include "EngineHost/Prosess.hpp"
#include "EngineHost/RaskMotor.hpp"
#include "EngineHost/VertKonfig.hpp"
#include "NativeImport/Prosjektreferanse.hpp"
#include "Shared/Json.hpp"
#include "Shared/Logg.hpp"
#include "Shared/Tekst.hpp"
#include "SkarvlinPalette/Bro.hpp"
#include "Updater/Feilminne.hpp"

#include <exception>
#include <memory>
#include <stdexcept>

namespace {

using PythonVert::Arbeidsmappe;

std::uint32_t forespoerselsgenerasjon = 0;

constexpr std::size_t kMaksForespoersel = 1048576;
constexpr std::size_t kMaksForespoerselId = 128;

const wchar_t kArgSvar[] =
    L"{\"kode\":\"arg\",\"melding\":\"Invalid native request or unavailable workspace.\"}";
const wchar_t kOpptattSvar[] =
    L"{\"kode\":\"opptatt\",\"melding\":\"The import component is busy. Try again shortly.\"}";
// Sent in place of a sign-in's answers when its token could not be stored:
// without it the page would take the sign-in for a success.
const char kTokenIkkeLagret[] = "{\"type\":\"error\",\"kode\":\"ressurs\",\"melding\":\"The sign-in could not "
                                "be saved on this computer. Try signing in again.\"}";

enum class Vei { Innlogging, Lokal, Rask };

// What a command's flag builder reads and writes.
struct Forberedelse {
    const std::string& nyttelast; // the payload object's text, "" when absent or not an object
    const Arbeidsmappe& mappe;
    std::vector<std::wstring>& argumenter;
    std::string& token;

    std::string Streng(const char* navn) const { return LesJsonStreng(nyttelast, navn); }
    void Flagg(const wchar_t* flagg) { argumenter.emplace_back(flagg); }
};

using Bygger = void (*)(Forberedelse& f);

void ByggLogin(Forberedelse& f) {
    f.Flagg(L"--logg-inn");
}

void ByggMeg(Forberedelse& f) {
    f.Flagg(L"--meg");
}

// The key the user typed is the request's token; it is stored only once the
// engine has accepted it (the line receiver).
void ByggNokkel(Forberedelse& f) {
    f.token = f.Streng("token");
    if (!PythonVert::TokenGyldig(f.token)) {
        throw std::runtime_error("Invalid access key");
    }
    f.Flagg(L"--meg");
}

void ByggPakker(Forberedelse& f) {
    f.Flagg(LesJsonBool(f.nyttelast, "lokalt", false) ? L"--lokale" : L"--liste");
}

void ByggInventar(Forberedelse& f) {
    LeggTilFlagg(f.argumenter, L"--inventar", f.Streng("id"));
}

void ByggProsjektkontroll(Forberedelse& f) {
    const std::string referanse = ProsjektreferanseJson();
    if (referanse.empty()) {
        throw std::runtime_error("Project reference unavailable");
    }
    // An absent payload counts as an empty one.
    const std::wstring valg = f.mappe.SkrivFil(L"valg.json", f.nyttelast.empty() ? "{}" : f.nyttelast);
    const std::wstring georef = f.mappe.SkrivFil(L"georef.json", referanse);
    LeggTilFlagg(f.argumenter, L"--prosjektkontroll", valg);
    LeggTilFlagg(f.argumenter, L"--georef-inn", georef);
}

void ByggUtsnitt(Forberedelse& f) {
    LeggTilFlagg(f.argumenter, L"--utsnitt", f.Streng("spek"));
}

void ByggVersjon(Forberedelse& f) {
    // A check the user asked for from the page: a release that failed lately
    // is tried again at the next start instead of waiting out its back-off.
    if (LesJsonBool(f.nyttelast, "manuell", false)) {
        GlemFeiletUtgivelse(FeilminneSti());
    }
    f.Flagg(L"--versjon-sjekk");
    LeggTilFlagg(f.argumenter, L"--naavaerende", std::string(SKARVLIN_VERSJON));
}

void ByggLokal(Forberedelse& f) {
    LeggTilFlagg(f.argumenter, L"--lokal-import", f.Streng("sti"));
}

void ByggSett(Forberedelse& f) {
    LeggTilFlagg(f.argumenter, L"--sett", f.Streng("handling"));
    const std::string id = f.Streng("id");
    if (!id.empty()) {
        LeggTilFlagg(f.argumenter, L"--sett-id", id);
    }
    const std::string data = LesJsonObjekt(f.nyttelast, "data");
    if (!data.empty()) {
        LeggTilFlagg(f.argumenter, L"--sett-fil", f.mappe.SkrivFil(L"sett.json", data));
    }
}

void ByggEksport(Forberedelse& f) {
    const std::string handling = f.Streng("handling");
    const wchar_t* flagg = handling == "muligheter"   ? L"--eksport-muligheter"
                           : handling == "kandidater" ? L"--eksport-kandidater"
                           : handling == "bestill"    ? L"--eksport-bestill"
                                                      : nullptr;
    if (flagg == nullptr) {
        throw std::runtime_error("Unknown export request");
    }
    LeggTilFlagg(f.argumenter, flagg, f.Streng("ordre"));
    if (handling == "bestill") {
        LeggTilFlagg(f.argumenter, L"--eksport-epsg", f.Streng("epsg"));
    }
}

struct Kommando {
    const char* navn;
    Bygger bygg;
    Vei vei;
    bool nyGenerasjon; // a new sign-in: answers of every earlier request are dropped from now on
};

// The page's commands, compared exactly.
const Kommando kKommandoer[] = {
    {"login", &ByggLogin, Vei::Innlogging, true},
    {"meg", &ByggMeg, Vei::Rask, false},
    {"nokkel", &ByggNokkel, Vei::Rask, true},
    {"pakker", &ByggPakker, Vei::Rask, false},
    {"inventar", &ByggInventar, Vei::Rask, false},
    {"prosjektkontroll", &ByggProsjektkontroll, Vei::Rask, false},
    {"utsnitt", &ByggUtsnitt, Vei::Rask, false},
    {"versjon", &ByggVersjon, Vei::Rask, false},
    {"lokal", &ByggLokal, Vei::Lokal, false},
    {"sett", &ByggSett, Vei::Rask, false},
    {"eksport", &ByggEksport, Vei::Rask, false},
};

const Kommando* FinnKommando(const std::string& navn) {
    for (const Kommando& k : kKommandoer) {
        if (navn == k.navn) {
            return &k;
        }
    }
    return nullptr;
}

// One request as its receivers hold it. Each receiver keeps its own copy;
// the workspace folder lives as long as either of them.
struct Foresporsel {
    std::string id;
    std::shared_ptr<Arbeidsmappe> mappe;
    std::string kommando;
    std::string token;
    std::uint32_t generasjon = 0;
    // Set when the sign-in's token could not be stored: the page has had its
    // error, and the rest of the request's answers would contradict it.
    std::shared_ptr<bool> tokenFeilet = std::make_shared<bool>(false);
};

void LagreTokenEllerMeld(const Foresporsel& f, const std::string& token) {
    if (!token.empty() && PythonVert::LagreToken(token)) {
        return;
    }
    LoggLinje(f.kommando + ": innloggingen kunne ikke lagres (tomt, ugyldig eller avvist token)");
    *f.tokenFeilet = true;
    SendTilPanel(f.id, kTokenIkkeLagret);
}

void MottaLinje(const Foresporsel& f, const std::string& linje) {
    if (f.generasjon != forespoerselsgenerasjon || *f.tokenFeilet) {
        return;
    }
    const std::string type = LesJsonStreng(linje, "type");
    if (type == "token") {
        // Never passed on: a token line does not reach the page.
        if (f.kommando == "login") {
            LagreTokenEllerMeld(f, LesJsonStreng(linje, "token"));
        }
        return;
    }
    if (f.kommando == "nokkel" && type == "meg") {
        LagreTokenEllerMeld(f, f.token);
        if (*f.tokenFeilet) {
            return;
        }
    }
    SendTilPanel(f.id, linje);
}

} // namespace

void LeggTilFlagg(std::vector<std::wstring>& argumenter, const wchar_t* flagg, const std::string& verdi) {
    LeggTilFlagg(argumenter, flagg, Utf8TilBred(verdi));
}

void LeggTilFlagg(std::vector<std::wstring>& argumenter, const wchar_t* flagg, const std::wstring& verdi) {
    if (verdi.empty()) {
        throw std::runtime_error("Missing command argument");
    }
    argumenter.emplace_back(flagg);
    argumenter.push_back(verdi);
}

std::uint32_t Forespoerselsgenerasjon() {
    return forespoerselsgenerasjon;
}

void NyForespoerselsgenerasjon() {
    ++forespoerselsgenerasjon;
}

void NullstillForespoerselsgenerasjon() {
    forespoerselsgenerasjon = 0;
}

GS::UniString RutForespoersel(const GS::UniString& argument) {
    Foresporsel f;
    const Kommando* kommando = nullptr;
    std::vector<std::wstring> argumenter;
    try {
        const std::string tekst = TilUtf8(argument);
        if (tekst.size() > kMaksForespoersel) {
            throw std::runtime_error("Request too large");
        }
        f.id = LesJsonStreng(tekst, "request_id");
        f.kommando = LesJsonStreng(tekst, "command");
        const std::string nyttelast = LesJsonObjekt(tekst, "payload");
        if (f.id.empty() || f.id.size() > kMaksForespoerselId) {
            throw std::runtime_error("Missing request identity");
        }
        f.mappe = std::make_shared<Arbeidsmappe>();
        argumenter = {PythonVert::kVertSkript, L"--json", L"--server", Utf8TilBred(PythonVert::HentBaseUrl())};
        // A stored token that cannot travel as one line is as good as none.
        f.token = PythonVert::HentToken();
        kommando = FinnKommando(f.kommando);
        if (kommando == nullptr) {
            throw std::runtime_error("Unknown request");
        }
        Forberedelse forberedelse{nyttelast, *f.mappe, argumenter, f.token};
        kommando->bygg(forberedelse);
        if (kommando->vei == Vei::Rask) {
            argumenter.emplace_back(L"--token-stdin");
        }
    } catch (const std::exception&) {
        // The failure's text stays here; the workspace made so far goes with `f`.
        return GS::UniString(kArgSvar);
    }

    // A sign-in's generation counts from its hand-over: a sign-in the channel
    // refuses (one is already waiting for the user) must not drop the
    // answers of the one that runs. A key changes the generation before the
    // fast engine takes it, since the engine restarts with the new token and
    // fails the requests of the old one.
    f.generasjon = forespoerselsgenerasjon + (kommando->nyGenerasjon ? 1u : 0u);
    if (kommando->vei == Vei::Rask && kommando->nyGenerasjon) {
        forespoerselsgenerasjon = f.generasjon;
    }
    PythonVert::LinjeMottaker linjer = [f](const std::string& linje) { MottaLinje(f, linje); };
    bool tatt = false;
    switch (kommando->vei) {
    case Vei::Innlogging:
        tatt = PythonVert::KjorInnlogging(argumenter, "", std::move(linjer));
        break;
    case Vei::Lokal:
        tatt = PythonVert::KjorLokal(argumenter, "", std::move(linjer));
        break;
    case Vei::Rask: {
        PythonVert::SluttMottaker slutt = [f](int kode) {
            MottaLinje(f, "{\"type\":\"ferdig\",\"kode\":" + std::to_string(kode) + "}");
        };
        tatt = PythonVert::KjorRask(argumenter, f.token, std::move(linjer), std::move(slutt));
        break;
    }
    }
    if (tatt) {
        forespoerselsgenerasjon = f.generasjon;
    }
    return GS::UniString(tatt ? L"ok" : kOpptattSvar);
}
