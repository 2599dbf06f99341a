/*
 * Gives the import tests their input and their surroundings. Free functions build the JSON text
 * from the inside out, from geometry to instruction to document, and the fixture writes that text
 * to a file, runs the real import on it and collects the reported lines. Import steps and import
 * state live outside the fixture, so they are reset both before and after a test. The remaining
 * helpers place elements in the simulated project or look up what a run left there.
 */
#include "ImportBodyFixtur.hpp"

#include "ByggedataFixtur.hpp"
#include "Shared/Json.hpp"

#include "ArchicadHost/AddOn.hpp"

#include <rapidjson/document.h>

// With C linkage the parameter types are not part of the linked name, so this declaration must be
// kept equal to the definition by hand.
extern "C" void SetImportedFuncAddrs(const ArchicadHost::FuncTable* table);

namespace ImportTest {

// The arguments are pasted in as raw JSON, so a test can also pass malformed pieces. An empty
// `hull` leaves the key out altogether, which differs from passing `[]`.
std::string Geometri(const std::string& attr, const std::string& ytre, const std::string& hull) {
    std::string geom = "{\"type\":\"polygon\",\"ytre\":" + ytre;
    if (!hull.empty()) {
        geom += ",\"hull\":" + hull;
    }
    return "{\"attr\":" + attr + ",\"geom\":" + geom + "}}";
}

// The names are not escaped, so a quote or backslash in one of them would break the text.
std::string Instruksjon(const std::string& native, const std::string& rolle, const std::string& tema,
                        const std::string& lag, const std::vector<std::string>& geometrier) {
    std::string liste;
    for (const auto& g : geometrier) {
        liste += (liste.empty() ? "" : ",") + g;
    }
    return "{\"instr\":{\"cad_lag\":\"" + lag + "\",\"native\":\"" + native + "\",\"rolle\":\"" + rolle +
           "\",\"tema\":\"" + tema + "\",\"penn\":null},\"geometrier\":[" + liste + "]}";
}

// Starts from a document with default members and lets `ekstra` add to them or replace them. It
// holds members without the outer braces, for example `"rydd_forrige": true`.
std::string Dokument(const std::string& pakke, const std::vector<std::string>& instruksjoner,
                     const std::string& ekstra, bool georef) {
    std::string liste;
    for (const auto& i : instruksjoner) {
        liste += (liste.empty() ? "" : ",") + i;
    }
    const std::string georefTekst = georef ? R"({"skal_settes": true,
            "project_location": {"latitude": 59.91, "longitude": 10.75, "altitude": 12.5, "north": 0},
            "survey_point": {"eastings": 597000.25, "northings": 6643000.5, "elevation": 12.5},
            "survey_position": {"easting": 597000.25, "northing": 6643000.5, "elevation": 0},
            "crs": {"navn": "", "beskrivelse": "", "geodetisk_datum": "", "vertikalt_datum": "",
                    "projeksjon": "", "sone": ""}, "epsg": 25833})"
                                           : R"({"skal_settes": false})";
    rapidjson::Document dok;
    dok.Parse(
        ("{\"versjon\": 1, \"pakke_id\": \"" + pakke +
         "\", \"rydd_forrige\": false, \"erstatt_ids\": [], \"lag_navn\": [], \"linjetype_solid\": null, "
         "\"etasje\": {\"indeks\": 0, \"nivaa\": 0}, \"georef\": " +
         georefTekst + ", \"byggedata\": [" + liste + "]}")
            .c_str());
    if (!ekstra.empty()) {
        rapidjson::Document tillegg;
        tillegg.Parse(("{" + ekstra + "}").c_str());
        for (auto& medlem : tillegg.GetObject()) {
            // AddMember does not look for an existing name, so without the removal a replaced
            // default would appear twice.
            dok.RemoveMember(medlem.name);
            // Name and value are copied with the target's allocator, since `tillegg` and its
            // memory are gone after this block.
            dok.AddMember(rapidjson::Value(medlem.name, dok.GetAllocator()),
                          rapidjson::Value(medlem.value, dok.GetAllocator()), dok.GetAllocator());
        }
    }
    if (dok.HasParseError()) {
        // A text the pieces could not make (a test of invalid text writes its own).
        return "{\"versjon\": 1, \"pakke_id\": \"" + pakke + "\", \"byggedata\": [" + liste + "]}";
    }
    return Tekst(dok);
}

Byggeimport::Byggeimport() {
    TilbakestillImportsteg();
    TilbakestillImporttilstand();
    // Must come after the reset, which would take the stub out again. It notes the package and the
    // count for the test and approves the import, so tests of other steps do not depend on the
    // verification file.
    ImportSteg().fasit = [this](const std::string& pakke, const rapidjson::Document&, std::int32_t antall) {
        fasitPakke_ = pakke;
        fasitAntall_ = antall;
        return true;
    };
}

Byggeimport::~Byggeimport() {
    // The stub holds a pointer to this fixture, so it must be gone before the object is.
    TilbakestillImportsteg();
    TilbakestillImporttilstand();
}

void Byggeimport::FyllTabell() {
    ArchicadHost::FuncTable table;
    host().FillTable(table);
    SetImportedFuncAddrs(&table);
}

// The function table is filled again after the host's reset, and import state from the old project
// is dropped so it cannot affect the next run.
void Byggeimport::NyttProsjekt() {
    host().Reset();
    FyllTabell();
    TilbakestillImporttilstand();
}

bool Byggeimport::Kjor(const std::string& dokument) {
    const std::wstring sti = mappe_.Fil(L"byggedata.json");
    TestSupport::SkrivFil(sti, dokument);
    // Siste and Endelige then speak of this run alone, also when a test imports several times.
    linjer_.clear();
    return SkarvlinUtforer::KjorFraFil(
        sti, [this](const std::string& linje) { linjer_.push_back(linje); }, Visningsvalg{});
}

// Makes call number `nte` of one host function fail once and checks that the import backs out: one
// final line with the expected code, a project equal to the one before, and no host memory left
// allocated or wrongly released.
void Byggeimport::KjorMedFeil(const std::string& dokument, const FeilendeKall& sak) {
    SCOPED_TRACE(std::string(sak.kall) + " #" + std::to_string(sak.nte));
    const auto foer = TestSupport::ProsjektNaa();
    // Calls made while the test was set up must not count towards `nte`.
    host().ClearCalls();
    host().FailCall(sak.kall, APIERR_GENERAL, sak.nte, 1);
    EXPECT_FALSE(Kjor(dokument));
    // Guards against a call number the run never reaches, where the failure would have another
    // cause.
    EXPECT_GE(host().CallCount(sak.kall), sak.nte) << "the call was made";
    host().ClearFailures();
    EXPECT_EQ(Endelige(), 1);
    EXPECT_EQ(LesJsonStreng(Siste(), "kode"), sak.kode) << Siste();
    // Tests for a prefix, so the message may go on with details after the expected start.
    EXPECT_EQ(LesJsonStreng(Siste(), "melding").rfind(sak.melding, 0), 0u) << Siste();
    EXPECT_TRUE(TestSupport::SammeProsjekt(foer, TestSupport::ProsjektNaa()));
    EXPECT_EQ(host().OutstandingAllocations(), 0u);
    EXPECT_TRUE(host().allocations.badReleases.empty());
}

const std::string& Byggeimport::Siste() const {
    // The function returns a reference, so the empty answer needs an object that outlives the
    // call.
    static const std::string ingen;
    return linjer_.empty() ? ingen : linjer_.back();
}

int Byggeimport::Endelige() const {
    int n = 0;
    for (const auto& linje : linjer_) {
        const std::string type = LesJsonStreng(linje, "type");
        n += type == "error" || type == "done";
    }
    return n;
}

API_Guid Byggeimport::MerketElement(const std::string& pakke, API_AttributeIndex lag, API_ElemTypeID type,
                                    bool merke) {
    const API_Guid guid = host().project.AddElementDirect(type);
    // Relies on the new element being the last in the current database.
    Standin::StoredElement& e = host().project.CurrentDatabase().elements.back();
    e.element.header.layer = lag;
    if (merke) {
        e.userData.dataVersion = 1;
        e.userData.platformSign = 0x5757;
        // The length is given because the literal contains a zero byte, where the string would
        // otherwise end. For `kart-1` the tag is 4 + 6 = 10 bytes.
        e.userData.bytes = std::string("SK1\0", 4) + pakke;
    }
    return guid;
}

// Reads database 0 whichever one is current. The pointers lead into the project's own storage, so
// use them before the project changes.
std::vector<const Standin::StoredElement*> Byggeimport::Elementer() {
    std::vector<const Standin::StoredElement*> ut;
    for (const auto& e : host().project.databases[0].elements) {
        ut.push_back(&e);
    }
    return ut;
}

const Standin::StoredAttribute* Byggeimport::FinnAttributtIProsjekt(API_AttrTypeID type,
                                                                    const std::string& navn) {
    for (const auto& a : host().project.attributes[type]) {
        // Deleted attributes stay in the list with their names and must be skipped.
        if (!a.deleted && a.name.ToUtf8() == navn) {
            return &a;
        }
    }
    return nullptr;
}

std::string Byggeimport::Navn(API_AttrTypeID type, API_AttributeIndex indeks) {
    const Standin::StoredAttribute* a = host().project.FindAttribute(type, indeks);
    return a == nullptr ? "(none)" : a->name.ToUtf8();
}

std::string Byggeimport::Egenskap(const Standin::StoredElement& element, const std::string& navn) {
    for (const auto& d : host().project.properties.definitions) {
        if (d.name.ToUtf8() != navn) {
            continue;
        }
        auto it = element.properties.find(d.guid.ToText());
        // An element without a value gives the same empty text as an unknown property name, so a
        // test cannot tell the two apart here.
        return it == element.properties.end() ? "" : it->second.value.uniStringValue.ToUtf8();
    }
    return "";
}

std::string Byggeimport::Klassifikasjonsid(const API_Guid& post) {
    for (const auto& p : host().project.classification.items) {
        if (p.item.guid == post) {
            return p.item.id.ToUtf8();
        }
    }
    return "";
}

} // namespace ImportTest
