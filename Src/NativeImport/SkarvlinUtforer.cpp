#include "NativeImport/SkarvlinUtforer.hpp"

#include "ArchicadHost/Database.hpp"
#include "ArchicadHost/Undo.hpp"
#include "NativeImport/Byggedata.hpp"
#include "NativeImport/Forhandssjekk.hpp"
#include "NativeImport/Geometri.hpp"
#include "NativeImport/Kontekst.hpp"
#include "NativeImport/Tekstur.hpp"
#include "NativeImport/Oppslag.hpp"
#include "NativeImport/Sha256.hpp"
#include "NativeImport/Prosjektreferanse.hpp"
#include "NativeImport/Importfasit.hpp"
#include "NativeImport/Visninger.hpp"
#include "Shared/Brukshendelser.hpp"
#include "Shared/Json.hpp"
#include "Shared/Logg.hpp"

#include <windows.h>

#include <charconv>
#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaksFilstorrelse = 536870912; // 512 MiB

const char* const kOpptatt = "\"kode\": \"opptatt\", \"melding\": \"en import kjorer allerede\"";
const char* const kUkjent = "\"kode\": \"ukjent\", \"melding\": \"fant ikke byggedata-fila\"";
const char* const kStorrelse =
    "\"kode\":\"kontrakt\",\"melding\":\"Build-data file exceeds the size limit.\"";
const char* const kForhandssjekk =
    "\"kode\":\"kontrakt\",\"melding\":\"The import plan is invalid or exceeds the JSON resource limits.\"";
const char* const kUgyldigUtf8 =
    "\"kode\":\"kontrakt\",\"melding\":\"The import plan holds text that is not valid UTF-8.\"";
const char* const kRessurs = "\"kode\":\"ressurs\",\"melding\":\"The prepared texture is missing or damaged. "
                             "Prepare the import again.\"";
const char* const kDatabase =
    "\"kode\":\"database\",\"melding\":\"The model database could not be selected. No import was started.\"";
const char* const kEtterarbeid =
    "\"kode\":\"etterarbeid\",\"modell_endret\":true,\"melding\":\"Geometry was imported, but views or "
    "verification could not be completed. The model has changed; "
    "do not retry replacement without checking the imported map.\"";
const char* const kGeometriMelding =
    "The native import could not create the required geometry. Element changes were cancelled.";
const char* const kNativMelding =
    "The native import could not finish. Check the reported model state before retrying.";
const char* const kOppryddingMelding =
    "Import cleanup could not be completed. Check the project before retrying.";
// The cancel check's own report, for a cancel code that reached the run
// without it (a builder passing on a host call's cancel).
const char* const kAvbrutt = "\"kode\": \"avbrutt_import\", \"melding\": \"Import cancelled. Incomplete "
                             "element changes were cancelled.\"";

std::string Nativfeil(bool modellEndret) {
    return std::string("\"kode\":\"native\",\"modell_endret\":") + (modellEndret ? "true" : "false") +
           ",\"melding\":" + JsonStreng(kNativMelding);
}

std::string Valideringsfeil(const std::string& detalj) {
    return "\"kode\":\"kontrakt\",\"melding\":" + JsonStreng("Invalid import plan: " + detalj);
}

const rapidjson::Value* Medlem(const rapidjson::Value& objekt, const char* navn) {
    if (!objekt.IsObject()) {
        return nullptr;
    }
    const auto funnet = objekt.FindMember(navn);
    return funnet == objekt.MemberEnd() ? nullptr : &funnet->value;
}

// A Win32 file handle that closes itself.
struct Filhandtak {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Filhandtak() {
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
};

enum class Lesing { Ok, IkkeFunnet, Storrelse, Ugyldig, UgyldigUtf8 };

// The file, after its size was checked against the bound, parsed into
// `dokument` with the pre-pass checks in the same pass: the file is read in
// blocks, so its whole text is never held beside its document.
Lesing LesByggedata(const std::wstring& sti, rapidjson::Document& dokument) {
    Filhandtak fil;
    fil.h = CreateFileW(sti.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (fil.h == INVALID_HANDLE_VALUE) {
        return Lesing::IkkeFunnet;
    }
    LARGE_INTEGER storrelse;
    if (!GetFileSizeEx(fil.h, &storrelse) || storrelse.QuadPart < 1 ||
        static_cast<std::uint64_t>(storrelse.QuadPart) > kMaksFilstorrelse) {
        return Lesing::Storrelse;
    }
    const auto bytes = static_cast<std::uint64_t>(storrelse.QuadPart);
    // A read that fails, or a file that ends before its size, is answered
    // as the size error, whatever the parse made of the bytes before.
    bool lesefeil = false;
    const Tekstkilde kilde = [&](char* ut, std::size_t plass) -> std::size_t {
        DWORD fikk = 0;
        if (!ReadFile(fil.h, ut, static_cast<DWORD>(std::min<std::size_t>(plass, 1u << 24)), &fikk, nullptr) ||
            fikk == 0) {
            lesefeil = true;
            return 0;
        }
        return fikk;
    };
    bool ugyldigUtf8 = false;
    const bool ok = ParseMedGrenser(kilde, bytes, dokument, kJsonBudsjett, &ugyldigUtf8);
    if (lesefeil) {
        return Lesing::Storrelse;
    }
    if (!ok) {
        return ugyldigUtf8 ? Lesing::UgyldigUtf8 : Lesing::Ugyldig;
    }
    return Lesing::Ok;
}

// File names compared as Windows compares them.
struct UtenStoreSmaa {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                    static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
    }
};

// Every prepared texture has the digest its geometry names. Each distinct
// file is read once, however many geometries share it.
bool TeksturerStemmer(const rapidjson::Value& rot, const std::wstring& mappe) {
    const rapidjson::Value* byggedata = Medlem(rot, "byggedata");
    if (byggedata == nullptr || !byggedata->IsArray()) {
        return true;
    }
    std::map<std::wstring, std::string, UtenStoreSmaa> sjekket;
    for (const auto& post : byggedata->GetArray()) {
        const rapidjson::Value* instr = Medlem(post, "instr");
        const rapidjson::Value* geometrier = Medlem(post, "geometrier");
        if (instr == nullptr || HentStreng(*instr, "native") != "tekstur" || geometrier == nullptr ||
            !geometrier->IsArray()) {
            continue;
        }
        for (const auto& geometri : geometrier->GetArray()) {
            const rapidjson::Value* attr = Medlem(geometri, "attr");
            if (attr == nullptr) {
                return false;
            }
            std::wstring sti;
            if (!LosTeksturfil(mappe, HentStreng(*attr, "tekstur_fil"), sti)) {
                return false;
            }
            auto funnet = sjekket.find(sti);
            if (funnet == sjekket.end()) {
                const auto& sha = ImportSteg().sha256;
                funnet = sjekket.emplace(sti, sha ? sha(sti, kMaksFilstorrelse) : std::string()).first;
            }
            if (funnet->second.empty() || funnet->second != HentStreng(*attr, "tekstur_sha256")) {
                return false;
            }
        }
    }
    return true;
}

std::string Desimal(long long tall) {
    return std::to_string(tall);
}

// The saved database is put back when the run ends, however it ends.
struct Databasevakt {
    HendelseSluse* sluse = nullptr;
    const bool* importVellykket = nullptr;
    API_DatabaseInfo lagret{};
    bool armert = false;

    Databasevakt(HendelseSluse& s, const bool& vellykket) : sluse(&s), importVellykket(&vellykket) {}
    Databasevakt(const Databasevakt&) = delete;
    Databasevakt& operator=(const Databasevakt&) = delete;
    ~Databasevakt() {
        if (armert) {
            try {
                GjenopprettDatabase();
            } catch (...) {
                // A destructor must not throw; a failure here has no one to report to.
            }
        }
    }

    // Back to the saved database; false when the host refused.
    bool Tilbake() {
        API_DatabaseInfo info = lagret;
        if (ACAPI_Database_ChangeCurrentDatabase(&info) != NoError) {
            return false;
        }
        armert = false;
        return true;
    }

    void GjenopprettDatabase() {
        if (Tilbake()) {
            return;
        }
        LoggLinje("Could not restore import database");
        LagOppryddingsfeil(*sluse, *importVellykket, {"project database"});
    }
};

GSErrCode TilPlantegning() {
    API_DatabaseInfo plan{};
    plan.typeID = APIWind_FloorPlanID;
    return ACAPI_Database_ChangeCurrentDatabase(&plan);
}

// The import plan: one task per instruction, in file order.
std::string Importplan(const rapidjson::Value& rot) {
    std::string oppgaver;
    long long total = 0;
    const rapidjson::Value* byggedata = Medlem(rot, "byggedata");
    if (byggedata != nullptr && byggedata->IsArray()) {
        for (const auto& post : byggedata->GetArray()) {
            const rapidjson::Value* instr = Medlem(post, "instr");
            const rapidjson::Value* geometrier = Medlem(post, "geometrier");
            const long long n = geometrier != nullptr && geometrier->IsArray() ? geometrier->Size() : 0;
            total += n;
            if (!oppgaver.empty()) {
                oppgaver += ",";
            }
            oppgaver += "{\"tema\":" + JsonStreng(instr != nullptr ? HentStreng(*instr, "tema") : "") +
                        ",\"native\":" + JsonStreng(instr != nullptr ? HentStreng(*instr, "native") : "") +
                        ",\"total\":" + Desimal(n) + "}";
        }
    }
    return "\"total\": " + Desimal(total) + ", \"oppgaver\": [" + oppgaver + "]";
}

void Bruk(const std::string& type, const std::string& utfall, const std::string& feilkode) {
    const auto& skriv = ImportSteg().bruksHendelse;
    if (skriv) {
        skriv(type, utfall, feilkode);
    }
}

struct Kjoring {
    const std::wstring& sti;
    const Visningsvalg& valg;
    HendelseSluse& sluse;
    const LinjeMottaker& sendt; // every line of the run goes through the gate
    bool& importVellykket;

    bool Kjor();
};

bool Kjoring::Kjor() {
    // Objects of the run, released in reverse order: the transaction (which
    // runs the journal if nothing else did), the context, the database guard
    // (which restores the saved database), the document.
    rapidjson::Document dokument;
    std::optional<Databasevakt> vakt;
    std::optional<Kontekst> kontekst;
    std::optional<RessursTransaksjon> transaksjon;

    switch (LesByggedata(sti, dokument)) {
    case Lesing::IkkeFunnet:
        SendHendelse(sendt, "error", kUkjent);
        return false;
    case Lesing::Storrelse:
        SendHendelse(sendt, "error", kStorrelse);
        return false;
    case Lesing::Ugyldig:
        SendHendelse(sendt, "error", kForhandssjekk);
        return false;
    case Lesing::UgyldigUtf8:
        SendHendelse(sendt, "error", kUgyldigUtf8);
        return false;
    case Lesing::Ok:
        break;
    }
    // A bare file name lies in the current folder; its texture files too.
    std::error_code ingenFeil;
    const fs::path absolutt = fs::absolute(fs::path(sti), ingenFeil);
    const std::wstring mappe = (ingenFeil ? fs::path(sti) : absolutt).parent_path().wstring();
    std::string detalj;
    if (!ValiderByggedata(dokument, detalj, mappe, true)) {
        SendHendelse(sendt, "error", Valideringsfeil(detalj));
        return false;
    }

    if (!TeksturerStemmer(dokument, mappe)) {
        SendHendelse(sendt, "error", kRessurs);
        return false;
    }

    vakt.emplace(sluse, importVellykket);
    if (ACAPI_Database_GetCurrentDatabase(&vakt->lagret) != NoError || TilPlantegning() != NoError) {
        SendHendelse(sendt, "error", kDatabase);
        return false;
    }
    vakt->armert = true;

    kontekst.emplace();
    kontekst->byggedataMappe = mappe;
    HendelseSluse* sluseP = &sluse;
    const bool* vellykketP = &importVellykket;
    transaksjon.emplace(kontekst->logg, &importVellykket,
                        [sluseP, vellykketP](const Kompensasjonsfeil& feilet) {
                            for (const std::string& navn : feilet.etiketter) {
                                LoggLinje("Resource compensation failed: " + navn);
                            }
                            LagOppryddingsfeil(*sluseP, *vellykketP, feilet.etiketter, feilet.gjelder);
                        });
    kontekst->hendelse = &sendt;

    const rapidjson::Value* pakke = Medlem(dokument, "pakke_id");
    gjeldendePakkeId = pakke != nullptr && pakke->IsString()
                           ? std::string(pakke->GetString(), pakke->GetStringLength())
                           : std::string();

    const rapidjson::Value* etasje = Medlem(dokument, "etasje");
    const rapidjson::Value* indeks = etasje != nullptr ? Medlem(*etasje, "indeks") : nullptr;
    if (indeks != nullptr && indeks->IsInt64()) {
        // The validator has kept the index within 16 bits.
        kontekst->etasjeIndeks = static_cast<Int16>(indeks->GetInt64());
        kontekst->etasjeNivaa = HentTall(*etasje, "nivaa", 0.0);
    } else {
        EtasjeNaermestNull(kontekst->etasjeIndeks, kontekst->etasjeNivaa);
        LoggLinje("etasje funnet lokalt (uten Tapir): indeks=" + Desimal(kontekst->etasjeIndeks) +
                  " nivaa=" + FormaterTall(kontekst->etasjeNivaa));
    }

    const rapidjson::Value* linjetype = Medlem(dokument, "linjetype_solid");
    API_AttributeIndex solid = APIInvalidAttributeIndex;
    if (linjetype != nullptr && linjetype->IsInt64()) {
        solid =
            static_cast<API_AttributeIndex>(linjetype->GetInt64()); // kept within 32 bits by the validator
    }
    if (solid == APIInvalidAttributeIndex) {
        solid = HeltrukkenLinjetype();
    }
    kontekst->heltrukkenLinjetype = solid;

    const rapidjson::Value* rydd = Medlem(dokument, "rydd_forrige");
    const bool ryddForrige = rydd != nullptr && rydd->IsTrue();

    SendHendelse(sendt, "fase", "\"kode\": \"bygger\"");
    SendHendelse(sendt, "import_plan", Importplan(dokument));

    bool georefFeilet = false;
    const auto& kommando = ImportSteg().kommando;
    Kontekst& k = *kontekst;
    const GSErrCode resultat =
        ACAPI_CallUndoableCommand(GS::UniString(L"Importer Skarvlin-kart"), [&]() -> GSErrCode {
            // Nothing may unwind into the host's frames (it is built by another
            // compiler, and an exception there ends the process): a failure of
            // the body is reported here and answered as a failure, so that the
            // host rolls the command back as for any other.
            try {
                return kommando ? kommando(dokument, georefFeilet, sendt, ryddForrige, k) : APIERR_GENERAL;
            } catch (...) {
                try {
                    SendHendelse(sendt, "error", Nativfeil(false));
                } catch (...) {
                    // The run reports the failure after the command.
                }
                return APIERR_GENERAL;
            }
        });
    importVellykket = resultat == NoError;

    const Kompensasjonsfeil feiletOpprydding = transaksjon->Kompenser();
    if (importVellykket && !feiletOpprydding.etiketter.empty()) {
        return false;
    }
    if (georefFeilet) {
        Bruk("bygging", "feilet", "georef");
        return false;
    }
    if (resultat == APIERR_CANCEL) {
        Bruk("bygging", "avbrutt", "");
        // Dropped by the gate when the cancel check has reported already.
        SendHendelse(sendt, "error", kAvbrutt);
        return false;
    }
    if (resultat != NoError) {
        Bruk("bygging", "feilet", "acapi_" + Desimal(resultat));
        LoggLinje("NATIV IMPORT FEILET: tema=" + k.gjeldendeTema +
                  " geometri=" + Desimal(k.gjeldendeGeometri) + " acapi=" + Desimal(resultat));
        const bool polygon = resultat == APIERR_BADPOLY || resultat == APIERR_IRREGULARPOLY;
        SendHendelse(sendt, "error",
                     "\"kode\":" + JsonStreng(polygon ? "geometri" : "native") +
                         ",\"acapi\":" + Desimal(resultat) + ",\"tema\":" + JsonStreng(k.gjeldendeTema) +
                         ",\"geometri\":" + Desimal(k.gjeldendeGeometri) +
                         ",\"modell_endret\":false,\"melding\":" + JsonStreng(kGeometriMelding));
        return false;
    }

    bool etterarbeidFeilet = false;
    {
        FaseTidtaker tid(k.fasetider, "lagkombinasjoner");
        const auto& lagkomb = ImportSteg().lagkombinasjoner;
        const Lagkombinasjonsresultat lk =
            lagkomb ? lagkomb(valg.lagkombinasjoner) : Lagkombinasjonsresultat{};
        std::string navn;
        for (const std::string& n : lk.vistI) {
            navn += (navn.empty() ? "" : ",") + JsonStreng(n);
        }
        SendHendelse(sendt, "lagkomb", "\"vist_i\": [" + navn + "], \"renset\": " + Desimal(lk.renset));
        tid.Avslutt();
    }
    {
        FaseTidtaker tid(k.fasetider, "views");
        for (const bool is3D : {false, true}) {
            if (!(is3D ? valg.lag3dVisning : valg.lag2dVisning)) {
                continue;
            }
            const auto& visning = ImportSteg().visning;
            const Visningsresultat v = visning ? visning(is3D) : Visningsresultat{"feilet", APIERR_GENERAL};
            std::string payload = "\"modus\": " + JsonStreng(v.modus) +
                                  ", \"navn\": " + JsonStreng(is3D ? "Skarvlin 3D" : "Skarvlin 2D");
            if (v.modus == "feilet") {
                payload += ", \"kode\": " + Desimal(v.kode);
                etterarbeidFeilet = true;
            }
            SendHendelse(sendt, "visning", payload);
        }
        tid.Avslutt();
    }
    {
        FaseTidtaker tid(k.fasetider, "fasit");
        if (TilPlantegning() != NoError) {
            etterarbeidFeilet = true;
        } else {
            const auto& fasit = ImportSteg().fasit;
            if (!fasit || !fasit(gjeldendePakkeId, dokument, k.antallOpprettet)) {
                etterarbeidFeilet = true;
            }
        }
        tid.Avslutt();
    }
    if (vakt->armert && !vakt->Tilbake()) {
        etterarbeidFeilet = true;
    }
    if (etterarbeidFeilet) {
        SendHendelse(sendt, "error", kEtterarbeid);
        return false;
    }
    if (!k.fasetider.empty()) {
        LoggLinje("FASEPROFIL " + TallkartSomJson(k.fasetider));
    }
    Bruk("bygging", "ok", "");
    SendHendelse(sendt, "done", "\"total\": " + Desimal(k.antallOpprettet) + ", \"kilde\": \"native\"");
    return true;
}

Importsteg StandardSteg() {
    Importsteg steg;
    steg.kommando = &Importkommando;
    steg.sha256 = [](const std::wstring& sti, std::uint64_t grense) {
        return Sha256AvFilMedGrense(sti, grense);
    };
    steg.bruksHendelse = &SkrivHendelse;
    steg.lagkombinasjoner = [](const std::string& valg) {
        Lagkombinasjonsresultat resultat;
        OppdaterLagkombinasjoner(valg, resultat.vistI, resultat.renset);
        return resultat;
    };
    steg.visning = [](bool is3D) {
        Visningsresultat resultat;
        resultat.modus = SikreVisning(is3D, resultat.kode);
        return resultat;
    };
    steg.fasit = &SkrivImportfasit;
    return steg;
}

} // namespace

Importsteg& ImportSteg() {
    static Importsteg steg = StandardSteg();
    return steg;
}

void TilbakestillImportsteg() {
    ImportSteg() = StandardSteg();
}

void SendHendelse(const LinjeMottaker& mottaker, const std::string& type, const std::string& payload) {
    std::string linje = "{\"type\": \"" + type + "\"";
    if (!payload.empty()) {
        linje += ", " + payload;
    }
    linje += "}";
    mottaker(linje);
}

void SendFeil(const LinjeMottaker& mottaker, const char* kode, const std::string& melding) {
    SendHendelse(mottaker, "error",
                 std::string("\"kode\": \"") + kode + "\", \"melding\": " + JsonStreng(melding));
}

HendelseSluse::HendelseSluse(LinjeMottaker nedstroms) : nedstroms_(std::move(nedstroms)) {}

HendelseSluse::~HendelseSluse() {
    try {
        Lever();
    } catch (...) {
        // The receiver's failure cannot be reported from here.
    }
}

void HendelseSluse::Motta(const std::string& linje) {
    if (levert_ || !holdt_.empty()) {
        return;
    }
    const std::string type = LesJsonStreng(linje, "type");
    if (type == "error" || type == "done") {
        holdt_ = linje;
        return;
    }
    if (nedstroms_) {
        nedstroms_(linje);
    }
}

void HendelseSluse::Lever() {
    if (levert_) {
        return;
    }
    levert_ = true;
    if (!holdt_.empty() && nedstroms_) {
        nedstroms_(holdt_);
    }
}

void LagOppryddingsfeil(HendelseSluse& sluse, bool modellEndret, const std::vector<std::string>& ressurser,
                        const std::vector<std::string>& navngitt) {
    if (sluse.Levert() || ressurser.empty()) {
        return;
    }
    rapidjson::Document feil(rapidjson::kObjectType);
    auto& a = feil.GetAllocator();
    feil.AddMember("type", "error", a);
    feil.AddMember("kode", "opprydding", a);
    feil.AddMember("modell_endret", modellEndret, a);
    // The user has to find what was left behind: what the failed entries
    // concern is named after the general advice.
    std::string melding = kOppryddingMelding;
    for (std::size_t i = 0; i < navngitt.size(); ++i) {
        melding += (i == 0 ? " Not restored: " : ", ") + navngitt[i];
    }
    if (!navngitt.empty()) {
        melding += ".";
    }
    feil.AddMember("melding", rapidjson::Value(melding.c_str(), static_cast<rapidjson::SizeType>(melding.size()), a),
                   a);
    rapidjson::Value liste(rapidjson::kArrayType);
    for (const std::string& navn : ressurser) {
        liste.PushBack(rapidjson::Value(navn.c_str(), static_cast<rapidjson::SizeType>(navn.size()), a), a);
    }
    feil.AddMember("ressurser", liste, a);
    if (!sluse.Holdt().empty()) {
        rapidjson::Document aarsak;
        aarsak.Parse(sluse.Holdt().data(), sluse.Holdt().size());
        if (!aarsak.HasParseError()) {
            feil.AddMember("aarsak", rapidjson::Value(aarsak, a), a);
        }
    }
    sluse.Hold(JsonTilTekst(feil));
}

std::string TallkartSomJson(const std::map<std::string, double>& tall) {
    std::string ut = "{";
    for (const auto& [navn, verdi] : tall) {
        if (ut.size() > 1) {
            ut += ", ";
        }
        char tekst[400];
        const auto slutt = std::to_chars(tekst, tekst + sizeof tekst, verdi, std::chars_format::fixed, 2).ptr;
        ut += "\"" + navn + "\": " + std::string(tekst, slutt);
    }
    return ut + "}";
}

void NullstillImport() {
    attributtCache.clear();
    opprettedeElementer.clear();
    importKjorer.exchange(0);
}

namespace SkarvlinUtforer {

bool KjorFraFil(const std::wstring& byggedataSti, const LinjeMottaker& hendelse, const Visningsvalg& valg) {
    HendelseSluse sluse(hendelse);
    const LinjeMottaker sendt = [&sluse](const std::string& linje) { sluse.Motta(linje); };
    if (importKjorer.exchange(1) != 0) {
        // The caches and the cancel flag belong to the run in progress.
        SendHendelse(sendt, "error", kOpptatt);
        sluse.Lever();
        return false;
    }
    avbruddOnsket.exchange(0);
    attributtCache.clear();
    opprettedeElementer.clear();

    bool importVellykket = false;
    bool ok = false;
    try {
        Kjoring kjoring{byggedataSti, valg, sluse, sendt, importVellykket};
        ok = kjoring.Kjor();
    } catch (...) {
        ok = false;
        SendHendelse(sendt, "error", Nativfeil(importVellykket));
    }
    if (!ok && !sluse.Levert() && sluse.Holdt().empty()) {
        // A failure whose report was left to another piece that did not
        // make it (a georeferencing failure flagged without its error): the
        // page still gets its one final event.
        SendHendelse(sendt, "error", Nativfeil(importVellykket));
    }
    NullstillImport();
    sluse.Lever();
    return ok;
}

} // namespace SkarvlinUtforer
