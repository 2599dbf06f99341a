// The generated tree part "Skarvlin Tre": written once with its sections and
// parameters, reused while current, rewritten when older, and never half
// saved.
#include "support/StandinFixture.hpp"

#include "NativeImport/Kontekst.hpp"

#include "ArchicadHost/Errors.hpp"
#include "ArchicadHost/LibraryParts.hpp"

#include <gmock/gmock.h>

#include <cstring>
#include <string>

using ::testing::HasSubstr;

namespace {

class Tremodell : public TestSupport::StandinTest {
protected:
    Tremodell() { TilbakestillImporttilstand(); }
    ~Tremodell() override { TilbakestillImporttilstand(); }

    const Standin::StoredLibPart* Del() const {
        for (const auto& del : host().project.library.parts) {
            if (del.name.ToUtf8() == "Skarvlin Tre") {
                return &del;
            }
        }
        return nullptr;
    }
    std::string Seksjon(const char (&kode)[5]) const {
        for (const auto& s : Del()->sections) {
            if (s.code == SectionCode(kode)) {
                return s.bytes;
            }
        }
        return "<none>";
    }
    Standin::Host& host() const { return Standin::Host::Instance(); }
};

TEST_F(Tremodell, WritesThePartOnceWithItsSectionsAndParameters) {
    Kontekst k;
    const std::int32_t indeks = k.SikreTremodell();
    ASSERT_GE(indeks, 1);
    const auto* del = Del();
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->index, indeks);
    EXPECT_EQ(del->typeID, APILib_ObjectID);
    EXPECT_TRUE(del->isPlaceable);
    EXPECT_FALSE(del->isTemplate);
    EXPECT_THAT(del->file, ::testing::EndsWith(L"\\Skarvlin\\Skarvlin Tre.gsm"));
    EXPECT_EQ(del->parentUnID, "{5C0A7E21-9B44-4F3D-A1E6-2D8B63F09C57}-{00000000-0000-0000-0000-000000000000}");
    EXPECT_DOUBLE_EQ(del->a, 1.0);
    EXPECT_DOUBLE_EQ(del->b, 1.0);

    std::vector<std::uint32_t> koder;
    for (const auto& s : del->sections) {
        koder.push_back(s.code);
    }
    EXPECT_EQ(koder, (std::vector<std::uint32_t>{SectionCode("TXTC"), SectionCode("DRWK"), SectionCode("CSD1"),
                                                 SectionCode("CSD3"), SectionCode("CSD2"), SectionCode("CSLV"),
                                                 SectionCode("DRAP")}));
    EXPECT_EQ(Seksjon("TXTC"), "Skarvlin Tre - generert av Skarvlin-pluginen");
    EXPECT_EQ(Seksjon("DRWK"), "Skarvlin tre vegetasjon");
    EXPECT_EQ(Seksjon("CSD1"), "");
    EXPECT_EQ(Seksjon("CSLV"), "values \"kroneForm\" 1, 2\r\n");
    const std::string tre = Seksjon("CSD3");
    EXPECT_EQ(tre.rfind("_sh = stammeH\r\nif _sh <= 0 then _sh = treH*0.35\r\n", 0), 0u);
    EXPECT_THAT(tre, HasSubstr("if kroneForm = 2 then\r\n\taddz _sh*0.6\r\n\tcone treH-_sh*0.6, _kb/2, 0.02, 90, 90\r\n"));
    // The stretch of the crown never divides by a crown width of 0.
    EXPECT_THAT(tre, HasSubstr("\tmulz _kh/MAX(_kb, 0.01)\r\n"));
    EXPECT_THAT(tre, ::testing::EndsWith("\tdel 2\r\nendif\r\n"));
    const std::string plan = Seksjon("CSD2");
    EXPECT_THAT(plan, HasSubstr("if fyll2D then\r\n\tpoly2_ 2, 7, 0, 0, 900, _kb/2, 360, 4001\r\nelse\r\n"));
    EXPECT_THAT(plan, ::testing::EndsWith("endif\r\ncircle2 0, 0, _sd/2\r\n"));

    struct Forventet {
        const char* navn;
        Int32 type;
        double verdi;
        const wchar_t* beskrivelse;
    };
    const Forventet forventet[] = {
        {"skVer", APIParT_RealNum, 4.0, L"Skarvlin-versjon (intern)"},
        {"treH", APIParT_Length, 8.0, L"Trehoyde"},
        {"stammeH", APIParT_Length, 0.0, L"Stammehoyde (0 = auto)"},
        {"stammeD", APIParT_Length, 0.0, L"Stammetykkelse (0 = auto)"},
        {"kroneB", APIParT_Length, 0.0, L"Kronebredde (0 = auto)"},
        {"kroneH", APIParT_Length, 0.0, L"Kronehoyde (0 = auto)"},
        {"kroneForm", APIParT_Integer, 1.0, L"Kroneform (1 lovtre, 2 bartre)"},
        {"fyll2D", APIParT_Boolean, 1.0, L"Fylt 2D-symbol"},
        {"matBark", APIParT_Mater, 1.0, L"Stamme-materiale"},
        {"matLov", APIParT_Mater, 1.0, L"Krone-materiale"},
    };
    ASSERT_EQ(del->params.size(), std::size(forventet));
    for (std::size_t i = 0; i < std::size(forventet); ++i) {
        SCOPED_TRACE(forventet[i].navn);
        EXPECT_STREQ(del->params[i].name, forventet[i].navn);
        EXPECT_EQ(del->params[i].typeID, forventet[i].type);
        EXPECT_DOUBLE_EQ(del->params[i].value, forventet[i].verdi);
        EXPECT_EQ(std::wstring(del->params[i].uDescname), forventet[i].beskrivelse);
    }
    EXPECT_FALSE(host().project.library.overwriteAllowed) << "overwriting is allowed only around the creation";
    EXPECT_EQ(host().OutstandingAllocations(), 0u);

    // Later calls in the same import ask the host nothing.
    host().ClearCalls();
    EXPECT_EQ(k.SikreTremodell(), indeks);
    EXPECT_TRUE(host().Calls().empty());
}

TEST_F(Tremodell, ACurrentPartIsReusedAnOlderOneRewrittenInPlace) {
    Kontekst forste;
    const std::int32_t indeks = forste.SikreTremodell();
    ASSERT_GE(indeks, 1);

    host().ClearCalls();
    Kontekst andre;
    EXPECT_EQ(andre.SikreTremodell(), indeks);
    EXPECT_EQ(host().CallCount("ACAPI_LibraryPart_Create"), 0);
    EXPECT_EQ(host().OutstandingAllocations(), 0u) << "the read parameters are disposed";

    struct Sak {
        const char* hva;
        bool medMerke;
        double merke;
    };
    for (const Sak& sak : {Sak{"skVer 3", true, 3.0}, Sak{"no skVer", false, 0.0}}) {
        SCOPED_TRACE(sak.hva);
        auto& lagret = host().project.library.parts.front();
        lagret.params.clear();
        if (sak.medMerke) {
            API_AddParType p{};
            std::strcpy(p.name, "skVer");
            p.value = sak.merke;
            lagret.params.push_back(p);
        }
        host().ClearCalls();
        Kontekst k;
        EXPECT_EQ(k.SikreTremodell(), indeks) << "rewritten under the same index";
        EXPECT_EQ(host().CallCount("ACAPI_LibraryPart_Save"), 1);
        ASSERT_EQ(host().project.library.parts.size(), 1u);
        EXPECT_DOUBLE_EQ(host().project.library.parts.front().params.front().value, 4.0);
    }
}

// Each host call of the creation failing: no part saved (never one with a
// current version mark but missing sections), trees become columns, and the
// failure is logged once per add-on load.
TEST_F(Tremodell, AFailedCreationFallsBackToColumns) {
    const char* kall[] = {
        "ACAPI_LibraryManagement_GetLibraries", "ACAPI_LibraryPart_Create",
        "ACAPI_LibraryPart_NewSection",        "ACAPI_LibraryPart_WriteSection",
        "ACAPI_LibraryPart_EndSection",        "BMAllocateHandle",
        "ACAPI_LibraryPart_SetUpSect_ParamDef", "ACAPI_LibraryPart_SetDetails_ParamDef",
        "ACAPI_LibraryPart_AddSection",        "ACAPI_LibraryPart_Save",
        "BuiltInLibraryPartMainGuid", // the part's parent
    };
    for (const char* navn : kall) {
        SCOPED_TRACE(navn);
        host().project.library.parts.clear();
        host().project.library.items.clear();
        host().ClearCalls();
        host().FailCall(navn, APIERR_GENERAL);
        Kontekst k;
        EXPECT_EQ(k.SikreTremodell(), -1);
        EXPECT_EQ(Del(), nullptr);
        EXPECT_FALSE(host().project.library.overwriteAllowed);
        EXPECT_EQ(host().OutstandingAllocations(), 0u);
        host().ClearCalls();
        EXPECT_EQ(k.SikreTremodell(), -1);
        EXPECT_TRUE(host().Calls().empty()) << "the failing calls are made once per import";
        host().ClearFailures();
    }
    const std::string logg = PluginLogg();
    const std::string linje = "NATIV TRE: .gsm-oppretting feilet (err=-2130313215) - faller tilbake til kolonner";
    const auto forste = logg.find(linje);
    ASSERT_NE(forste, std::string::npos);
    EXPECT_EQ(logg.find(linje, forste + 1), std::string::npos) << "one line per add-on load";
    EXPECT_EQ(logg.find("GetLibraries"), std::string::npos);
}

} // namespace
