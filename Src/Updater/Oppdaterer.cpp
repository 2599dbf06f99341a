#include "Updater/Oppdaterer.hpp"

#include "EngineHost/Arbeidsmappe.hpp"
#include "EngineHost/VertKonfig.hpp"
#include "Shared/Brukshendelser.hpp"
#include "Shared/Json.hpp"
#include "Shared/Logg.hpp"
#include "Shared/Tekst.hpp"
#include "Updater/Feilminne.hpp"
#include "Updater/Navn.hpp"

#include <windows.h>

#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr std::size_t kMaksVersjonssvar = 65536;
const char kEgenVersjon[] = SKARVLIN_VERSJON;

struct Oppdateringsstatus {
    std::mutex laas;
    std::string status = "ingen";
    std::string apxKlar;
    std::string motorKlar;
    std::string detalj;
};

Oppdateringsstatus& Status() {
    static Oppdateringsstatus status;
    return status;
}

struct Oppdaterertraad {
    std::thread traad;
    std::atomic<bool> startet{false};
    std::atomic<bool> stopp{false};
    HttpAvbrudd avbrudd{stopp};
    Oppdateringsoppsett oppsett;
};

Oppdaterertraad& Traad() {
    static Oppdaterertraad traad;
    return traad;
}

// The named system mutex of one run: owned from the start of the run to its
// end, released and closed on every way out.
class LukkNavngittMutex {
public:
    explicit LukkNavngittMutex(const std::wstring& navn) : h_(CreateMutexW(nullptr, FALSE, navn.c_str())) {
        if (h_ != nullptr) {
            const DWORD svar = WaitForSingleObject(h_, 0);
            eier_ = svar == WAIT_OBJECT_0 || svar == WAIT_ABANDONED;
        }
    }
    ~LukkNavngittMutex() {
        if (eier_) {
            ReleaseMutex(h_);
        }
        if (h_ != nullptr) {
            CloseHandle(h_);
        }
    }
    LukkNavngittMutex(const LukkNavngittMutex&) = delete;
    LukkNavngittMutex& operator=(const LukkNavngittMutex&) = delete;

    bool Eier() const { return eier_; }

private:
    HANDLE h_;
    bool eier_ = false;
};

void Feilet(const std::string& detalj) {
    SettStatus("feilet", detalj);
}

std::int64_t Naa(const Oppdateringsoppsett& oppsett) {
    return oppsett.klokke ? oppsett.klokke() : SekunderNaa();
}

// A failure of the run; when it lies in the release itself (`varig`), it is
// remembered, so that the next starts do not fetch the same release again
// for a while.
void UtgivelseFeilet(const Oppdateringsoppsett& oppsett, const Versjonssvar& svar, bool varig,
                     const std::string& detalj) {
    Feilet(detalj);
    if (varig && !HuskFeiletUtgivelse(FeilminneSti(), svar, detalj, Naa(oppsett))) {
        LoggLinje("oppdaterer: kunne ikke huske den feilede utgivelsen " + svar.apx.versjon);
    }
}

bool ErApx(const std::wstring& sti) {
    return sti.size() > 4 && SmaaBokstaver(sti.substr(sti.size() - 4)) == L".apx";
}

} // namespace

std::string RenJsonStreng(const std::string& tekst) {
    std::string literal(1, '"');
    literal.append(JsonEscape(tekst, Kontrolltegn::Dropp)).push_back('"');
    return literal;
}

std::string OppdateringsstatusJson() {
    auto& s = Status();
    std::lock_guard<std::mutex> laas(s.laas);
    std::string json = "{\"status\":";
    json.append(RenJsonStreng(s.status)).append(",\"apx_klar\":").append(RenJsonStreng(s.apxKlar));
    json.append(",\"motor_klar\":").append(RenJsonStreng(s.motorKlar));
    json.append(",\"detalj\":").append(RenJsonStreng(s.detalj)).push_back('}');
    return json;
}

void SettStatus(const std::string& status, const std::string& detalj) {
    auto& s = Status();
    std::lock_guard<std::mutex> laas(s.laas);
    s.status = status;
    if (!detalj.empty()) {
        s.detalj = detalj;
    }
}

void OppdaterHvisNy(const Oppdateringsoppsett& oppsett, const std::atomic<bool>& stoppflagg) {
    HttpAvbrudd avbrudd(stoppflagg);
    OppdaterHvisNy(oppsett, stoppflagg, avbrudd);
}

void OppdaterHvisNy(const Oppdateringsoppsett& oppsett, const std::atomic<bool>& stoppflagg, HttpAvbrudd& avbrudd) {
    const Stopp stopp{stoppflagg, oppsett.vedSjekk, &avbrudd};
    LukkNavngittMutex mutex(oppsett.mutexNavn);
    if (!mutex.Eier() || stopp.Onsket(Stoppunkt::Start)) {
        return;
    }
    const std::wstring modulsti = oppsett.modulsti.empty() ? EgenModulsti() : oppsett.modulsti;
    // Only an add-on file has an add-on folder to tidy and entries to
    // re-point; the same code linked into another program leaves its folder
    // alone.
    if (!ErApx(modulsti)) {
        return;
    }
    const std::wstring tilleggsmappe = Mappe(modulsti);
    RyddGamle(tilleggsmappe, modulsti, VentendeGenerasjoner(tilleggsmappe));
    OppdaterGenerasjoner(tilleggsmappe);

    // Without a usable LOCALAPPDATA the engine's release folders would be
    // "C:\Skarvlin", which any local user can create and fill in advance.
    std::wstring lokal;
    if (!LesDataVariabel(L"LOCALAPPDATA", lokal)) {
        LoggLinje("oppdaterer: LOCALAPPDATA mangler eller er for lang; ingen oppdatering, siden "
                  "motorutgivelser ellers ville ligget i C:\\Skarvlin, som enhver lokal bruker kan lage");
        return;
    }

    SettStatus("sjekker", "");
    const std::string baseUrl = PythonVert::HentBaseUrl();
    if (baseUrl.empty() || !TryggAdresse(baseUrl)) {
        SettStatus("ingen", "");
        return;
    }
    HttpSvar versjonssvar;
    if (!HentHttp(baseUrl + "/api/plugin/versjon", "", versjonssvar, kMaksVersjonssvar, &avbrudd) ||
        versjonssvar.status != 200) {
        SettStatus("ingen", "");
        return;
    }
    Versjonssvar svar;
    if (!LesVersjonssvar(versjonssvar.body, kVertsVersjon, kEgenVersjon, svar) ||
        stopp.Onsket(Stoppunkt::EtterVersjonssvar)) {
        SettStatus("ingen", "");
        return;
    }

    const std::string tidligere = TilbakeholdtGrunn(FeilminneSti(), svar, Naa(oppsett));
    if (!tidligere.empty()) {
        LoggLinje("oppdaterer: utgivelse " + svar.apx.versjon + " feilet nylig (" + tidligere +
                  "); den hentes ikke igjen foer det har gaatt et doegn");
        Feilet(tidligere);
        return;
    }
    // The add-on file will land beside the running one: when it cannot, no
    // download is worth its hundreds of megabytes.
    if (!KanSkriveI(tilleggsmappe)) {
        LoggLinje("oppdaterer: kan ikke skrive i tilleggsmappen " + BredTilUtf8Strikt(tilleggsmappe));
        Feilet("The add-on folder cannot be written to, so the update cannot be installed.");
        return;
    }

    HttpSvar tillegg;
    HttpSvar motor;
    if (!HentArtefakt(baseUrl, svar.apx, kMaksTilleggBytes, tillegg, stopp, Stoppunkt::FoerTilleggsnedlasting) ||
        !HentArtefakt(baseUrl, svar.motor, kMaksMotorBytes, motor, stopp, Stoppunkt::FoerMotornedlasting)) {
        Feilet("Download verification failed.");
        return;
    }

    const auto arbeid = std::make_shared<PythonVert::Arbeidsmappe>();
    const std::wstring zip = arbeid->SkrivFil(L"motor.zip", motor.body);
    std::string().swap(motor.body);

    std::wstring motorExe;
    bool varig = false;
    switch (InstallerMotor(zip, LokalDataMappe(), svar.motor, stopp, motorExe, oppsett.tarFristMs, &varig)) {
    case Motorutfall::Klar:
        break;
    case Motorutfall::UtpakkingFeilet:
        UtgivelseFeilet(oppsett, svar, varig, "Motor extraction failed.");
        return;
    case Motorutfall::KontrollFeilet:
        UtgivelseFeilet(oppsett, svar, varig, "Motor verification failed.");
        return;
    case Motorutfall::Mangler:
        Feilet("");
        return;
    }
    if (!SjekkSignatur(motorExe) || stopp.Onsket(Stoppunkt::EtterMotorsjekk)) {
        Feilet("");
        return;
    }

    NyttTillegg nytt;
    switch (InstallerTillegg(tilleggsmappe, arbeid->Mappe(), svar.apx, tillegg.body, motorExe, baseUrl, stopp,
                             nytt, &varig)) {
    case Tilleggsutfall::Klar:
        break;
    case Tilleggsutfall::KontrollFeilet:
        UtgivelseFeilet(oppsett, svar, varig, "Plugin verification failed.");
        return;
    case Tilleggsutfall::Feilet:
        Feilet("");
        return;
    }

    const Ompeking ompeking = PekOmRegistreringer(tilleggsmappe, nytt.adresse);
    if (ompeking.endret + ompeking.allerede == 0) {
        Feilet("Plugin registration failed.");
        return;
    }
    {
        auto& s = Status();
        std::lock_guard<std::mutex> laas(s.laas);
        s.motorKlar = svar.motor.versjon;
        s.apxKlar = svar.apx.versjon;
        s.status = "klar";
    }
    GlemFeiletUtgivelse(FeilminneSti());
    SkrivHendelse("oppdatering", "ok", "");
}

void OppdatererTraad(const Oppdateringsoppsett& oppsett, const std::atomic<bool>& stopp) {
    HttpAvbrudd avbrudd(stopp);
    OppdatererTraad(oppsett, stopp, avbrudd);
}

void OppdatererTraad(const Oppdateringsoppsett& oppsett, const std::atomic<bool>& stopp, HttpAvbrudd& avbrudd) {
    try {
        OppdaterHvisNy(oppsett, stopp, avbrudd);
    } catch (...) {
        try {
            SettStatus("ingen", "");
        } catch (...) {
            // Nothing is left to report to.
        }
        SkrivHendelse("oppdatering", "feilet", "unntak");
    }
}

void StartOppdaterer() {
    auto& t = Traad();
    if (t.startet.exchange(true)) {
        return;
    }
    t.traad = std::thread([&t] { OppdatererTraad(t.oppsett, t.stopp, t.avbrudd); });
}

void StoppOppdaterer() {
    auto& t = Traad();
    t.stopp.exchange(true);
    t.avbrudd.Avbryt();
    if (t.traad.joinable()) {
        t.traad.join();
        t.traad = std::thread();
    }
}

void SettOppdateringsoppsett(const Oppdateringsoppsett& oppsett) {
    Traad().oppsett = oppsett;
}

void NullstillOppdaterer() {
    auto& t = Traad();
    t.startet = false;
    t.stopp = false;
    t.avbrudd.Tilbakestill();
    t.oppsett = Oppdateringsoppsett{};
    auto& s = Status();
    std::lock_guard<std::mutex> laas(s.laas);
    s.status = "ingen";
    s.apxKlar.clear();
    s.motorKlar.clear();
    s.detalj.clear();
}
