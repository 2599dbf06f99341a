// The rollback journal, its transaction, the cancel check and the phase
// stopwatch; and, against the stand-in host, the journal's undo actions and a
// failed import whose host rollback plus journal leave the project as it was.
#include "NativeImport/Kontekst.hpp"
#include "NativeImport/Ressurslogg.hpp"

#include "ArchicadHost/Host.hpp"

#include "support/ProjectState.hpp"
#include "support/StandinFixture.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include <stdexcept>

namespace {

using TestSupport::ProsjektNaa;
using TestSupport::SammeProsjekt;

// --- the journal on its own --------------------------------------------------

struct Opptak {
    // Names in the order the actions ran, which is what the tests compare; an action that was
    // skipped leaves no trace here.
    std::vector<std::string> kjort;
    // Builds an undo action that notes its name and answers `svar`, so a false `svar` plays a
    // failed undo. The action copies the name and the answer but keeps a bare pointer to this
    // recorder, so the recorder has to outlive the journal. The tests declare it before the
    // journal for that reason.
    std::function<bool()> Handling(const std::string& navn, bool svar = true) {
        return [this, navn, svar] {
            kjort.push_back(navn);
            return svar;
        };
    }
};

// Four entries alternate between false and true as their last argument. A full run undoes d, c, b,
// a; a run restricted to after-import entries undoes d and b and drops a and c without running
// them. Both runs use a new recorder and a new journal, so neither sees the other's entries.
TEST(Ressurslogg, RunsNewestFirstAndOnlyAfterImportEntriesAfterSuccess) {
    for (const bool bareEtterImport : {false, true}) {
        SCOPED_TRACE(bareEtterImport);
        Opptak opptak;
        Ressurslogg logg;
        logg.Registrer("a", opptak.Handling("a"), false);
        logg.Registrer("b", opptak.Handling("b"), true);
        logg.Registrer("c", opptak.Handling("c"), false);
        logg.Registrer("d", opptak.Handling("d"), true);
        // The returned labels name the failures, not the entries that ran. All four actions answer
        // true, so the list is empty in both modes.
        EXPECT_TRUE(logg.KjorKompensasjoner(bareEtterImport).etiketter.empty());
        const std::vector<std::string> venter = bareEtterImport
                                                    ? std::vector<std::string>{"d", "b"}
                                                    : std::vector<std::string>{"d", "c", "b", "a"};
        EXPECT_EQ(opptak.kjort, venter);
        EXPECT_TRUE(logg.Poster().empty()) << "the journal is emptied, run or not";
    }
}

// A failed undo must not stop the older ones from being tried. The walk goes: the null action
// fails, "4" answers false, "3" succeeds, the throwing action is caught and counted as failed, "1"
// answers false. That gives four failed labels out of five entries.
TEST(Ressurslogg, FailedAndThrowingActionsAreReportedAndTheWalkGoesOn) {
    Opptak opptak;
    Ressurslogg logg;
    // Shares its label with a later entry on purpose: the label has to come back twice, so
    // failures are listed per entry and not merged by name. The recorder names "1" and "4" tell
    // the two apart.
    logg.Registrer("property definition", opptak.Handling("1", false), false);
    logg.Registrer(
        "new layer", []() -> bool { throw std::runtime_error("boom"); }, false);
    logg.Registrer("ok", opptak.Handling("3"), false);
    logg.Registrer("property definition", opptak.Handling("4", false), false);
    // An entry without an action is accepted at registration and shows up as a failure when the
    // journal runs, rather than being skipped or crashing the walk.
    logg.Registrer("no action", nullptr, false);
    const auto feilet = logg.KjorKompensasjoner(false).etiketter;
    EXPECT_EQ(feilet, (std::vector<std::string>{"no action", "property definition", "new layer",
                                                "property definition"}));
    // The throwing lambda and the null entry record nothing, so three names remain of five
    // entries.
    EXPECT_EQ(opptak.kjort, (std::vector<std::string>{"4", "3", "1"}));
}

// The transaction is given the address of `lyktes`, not its value. The flag is false when the
// transaction is built and true when it runs, and the run goes by the later value: "layer flags"
// is undone, "new layer" is kept.
TEST(RessursTransaksjon, RunsOnceReadingTheFlagWhenItRuns) {
    Opptak opptak;
    Ressurslogg logg;
    bool lyktes = false;
    int kall = 0;
    std::vector<std::string> rapportert;
    // Answers false so that there is a failure to hand to the callback; the true marks it as an
    // entry that runs after a successful import too.
    logg.Registrer("layer flags", opptak.Handling("flagg", false), true);
    logg.Registrer("new layer", opptak.Handling("lag"), false);
    RessursTransaksjon tx(logg, &lyktes, [&](const Kompensasjonsfeil& feilet) {
        ++kall;
        rapportert = feilet.etiketter;
    });
    lyktes = true; // the command succeeded after the transaction was made
    EXPECT_EQ(tx.Kompenser().etiketter, std::vector<std::string>{"layer flags"});
    // A second call does no work and answers an empty list instead of repeating the earlier
    // failure. The callback count below stays at 1 for the same reason.
    EXPECT_TRUE(tx.Kompenser().etiketter.empty());
    EXPECT_EQ(opptak.kjort, std::vector<std::string>{"flagg"});
    EXPECT_EQ(kall, 1);
    EXPECT_EQ(rapportert, std::vector<std::string>{"layer flags"});
}

// Covers the destructor as a safety net. If nobody called Kompenser, leaving the scope runs the
// journal, and with `lyktes` still false that means all entries, newest first. If Kompenser has
// run, leaving the scope does nothing more.
TEST(RessursTransaksjon, ItsEndRunsEverythingWhenNeverRunAndNothingAfterARun) {
    Opptak opptak;
    Ressurslogg logg;
    bool lyktes = false;
    {
        // The journal is declared outside the block, so it still exists when the transaction's end
        // walks it. A null callback is allowed; failures then have no one to be reported to.
        RessursTransaksjon tx(logg, &lyktes, nullptr);
        logg.Registrer("a", opptak.Handling("a"), false);
        logg.Registrer("b", opptak.Handling("b"), true);
    }
    EXPECT_EQ(opptak.kjort, (std::vector<std::string>{"b", "a"}));
    opptak.kjort.clear();
    {
        RessursTransaksjon tx(logg, &lyktes, nullptr);
        // Running on an empty journal still uses up the transaction's single run. The entry
        // registered on the next line therefore comes too late and is not undone when the scope
        // ends.
        tx.Kompenser();
        logg.Registrer("late", opptak.Handling("late"), false);
    }
    EXPECT_TRUE(opptak.kjort.empty()) << "the journal runs exactly once per transaction";
}

// Two stopwatches share one map and one phase name. The second has to add to the first one's value
// under the same key, which is why the map still holds one entry at the end.
TEST(FaseTidtaker, AddsElapsedTimeAndAccumulates) {
    std::map<std::string, double> tider;
    FaseTidtaker a(tider, "views");
    a.Avslutt();
    a.Avslutt(); // counted once
    ASSERT_EQ(tider.count("views"), 1u);
    const double forste = tider["views"];
    EXPECT_GE(forste, 0.0);
    FaseTidtaker b(tider, "views");
    // Volatile forces the compiler to carry out each addition, so the loop takes real time.
    // Without it the loop could be removed, b might measure zero, and the strict comparison below
    // would fail.
    volatile double sum = 0;
    for (int i = 0; i < 200000; ++i) {
        sum = sum + i;
    }
    b.Avslutt();
    EXPECT_GT(tider["views"], forste);
    EXPECT_EQ(tider.size(), 1u);
}

// The cancel request and the other import state belong to the whole process, not to a Kontekst.
// Resetting on both sides of a test keeps a request left by an earlier test out of this one, and
// this one's request out of the next.
class Avbrudd : public ::testing::Test {
protected:
    void SetUp() override { TilbakestillImporttilstand(); }
    void TearDown() override { TilbakestillImporttilstand(); }
};

// Avbrutt both answers and reports. Before a request it answers false and sends nothing;
// afterwards it answers true and sends one line per call, because reading the request does not
// clear it. Two checks therefore give two lines.
TEST_F(Avbrudd, CheckEmitsTheCancelErrorAndStaysSet) {
    Kontekst ktx;
    std::vector<std::string> linjer;
    const LinjeMottaker sink = [&](const std::string& linje) { linjer.push_back(linje); };
    // The context keeps a pointer to the sink, so the sink must stay alive for as long as checks
    // can be made through `ktx`.
    ktx.hendelse = &sink;
    EXPECT_FALSE(ktx.Avbrutt());
    EXPECT_TRUE(linjer.empty());
    BeOmAvbrudd();
    EXPECT_TRUE(ktx.Avbrutt());
    EXPECT_TRUE(ktx.Avbrutt());
    ASSERT_EQ(linjer.size(), 2u) << "each check reports; the run's gate keeps the first";
    // Compared as a whole string, so a change to key order, spacing or wording breaks this test
    // even if the JSON still means the same.
    EXPECT_EQ(linjer[0],
              "{\"type\": \"error\", \"kode\": \"avbrutt_import\", \"melding\": \"Import cancelled. "
              "Incomplete element changes were cancelled.\"}");
}

// Reporting comes second to answering: with no sink there is nothing to send to, and an exception
// from the sink is swallowed inside Avbrutt. In both cases the caller still learns that it must
// stop.
TEST_F(Avbrudd, CheckWithoutSinkOrWithAThrowingSinkStillAnswers) {
    BeOmAvbrudd();
    Kontekst utenSink;
    EXPECT_TRUE(utenSink.Avbrutt());
    Kontekst kaster;
    const LinjeMottaker sink = [](const std::string&) { throw std::runtime_error("sink"); };
    kaster.hendelse = &sink;
    EXPECT_TRUE(kaster.Avbrutt());
}

// Puts a non-initial value in five pieces of process-wide state and expects one reset to bring
// them all back. A new piece of such state needs a line in both halves of this test, or a missing
// reset goes unnoticed.
TEST_F(Avbrudd, ProcessWideStateReturnsToItsStart) {
    importKjorer.exchange(1);
    BeOmAvbrudd();
    attributtCache[{6, "x"}] = 3;
    opprettedeElementer.insert(API_Guid::FromText("0000000A-0000-0000-0000-000000000001"));
    gjeldendePakkeId = "p";
    // Shows that the exchange above really marked an import as running, so the false after the
    // reset is the work of the reset.
    EXPECT_TRUE(ImportKjorer());
    TilbakestillImporttilstand();
    EXPECT_FALSE(ImportKjorer());
    EXPECT_EQ(avbruddOnsket.load(), 0);
    EXPECT_TRUE(attributtCache.empty());
    EXPECT_TRUE(opprettedeElementer.empty());
    EXPECT_TRUE(gjeldendePakkeId.empty());
}

// The layer, material and property registers each hold a pointer to the journal inside the same
// Kontekst. A transaction made on `ktx.logg` therefore covers what they register.
TEST(KontekstOppsett, RegistersPointAtTheRunsJournalAndSlotsStartInvalid) {
    Kontekst ktx;
    EXPECT_EQ(ktx.lag.logg, &ktx.logg);
    EXPECT_EQ(ktx.materialer.logg, &ktx.logg);
    EXPECT_EQ(ktx.egenskaper.logg, &ktx.logg);
    // Index 0 would not do as an unset mark here; the slots must start at the host's own invalid
    // index so that unset can be told from set.
    for (const auto indeks : ktx.standardflater) {
        EXPECT_EQ(indeks, APIInvalidAttributeIndex);
    }
    EXPECT_EQ(ktx.gjeldendeGeometri, -1);
    EXPECT_EQ(ktx.treDelIndeks, 0);
}

// --- the undo actions against the host -------------------------------------

class Angringer : public TestSupport::StandinTest {
protected:
    // Creates a layer and returns the index the host gave it. The header holds only a pointer to
    // the name, so the string has to live until the create call returns. EXPECT is used because
    // ASSERT needs a function returning void.
    API_AttributeIndex LagLag(const char* navn, GSFlags flagg = 0) {
        API_Attribute lag;
        lag.header.typeID = API_LayerID;
        GS::UniString unicode = GS::UniString::FromUtf8(navn);
        lag.header.uniStringNamePtr = &unicode;
        lag.header.flags = flagg;
        EXPECT_EQ(ACAPI_Attribute_Create(&lag, nullptr), NoError);
        return lag.header.index;
    }
    GSFlags Flagg(API_AttributeIndex indeks) {
        API_Attribute lag;
        lag.header.typeID = API_LayerID;
        lag.header.index = indeks;
        EXPECT_EQ(ACAPI_Attribute_Get(&lag), NoError);
        return lag.header.flags;
    }
    // Reads the layer before writing it, so the flags are the one thing that changes. An ASSERT
    // here leaves this helper only; the calling test carries on.
    void SettFlagg(API_AttributeIndex indeks, GSFlags flagg) {
        API_Attribute lag;
        lag.header.typeID = API_LayerID;
        lag.header.index = indeks;
        ASSERT_EQ(ACAPI_Attribute_Get(&lag), NoError);
        lag.header.flags = flagg;
        ASSERT_EQ(ACAPI_Attribute_Modify(&lag, nullptr), NoError);
    }
    API_Guid LagGruppe(const wchar_t* navn) {
        API_PropertyGroup gruppe;
        gruppe.name = GS::UniString(navn);
        EXPECT_EQ(ACAPI_Property_CreatePropertyGroup(&gruppe), NoError);
        return gruppe.guid;
    }
    // Returns the whole definition, not just its GUID, since tests add to its availability and
    // send it back to the host.
    API_PropertyDefinition LagDefinisjon(const API_Guid& gruppe, const wchar_t* navn) {
        API_PropertyDefinition definisjon;
        definisjon.groupGuid = gruppe;
        definisjon.name = GS::UniString(navn);
        EXPECT_EQ(ACAPI_Property_CreatePropertyDefinition(&definisjon), NoError);
        return definisjon;
    }
    API_Guid LagSystem(const wchar_t* navn) {
        API_ClassificationSystem system;
        system.name = GS::UniString(navn);
        system.editionVersion = GS::UniString(L"1");
        EXPECT_EQ(ACAPI_Classification_CreateClassificationSystem(&system), NoError);
        return system.guid;
    }
    API_Guid LagPost(const API_Guid& system, const wchar_t* id) {
        API_ClassificationItem post;
        post.id = GS::UniString(id);
        // The two empty GUIDs name neither a parent nor a following item, so the item is placed at
        // the top level of the system.
        EXPECT_EQ(ACAPI_Classification_CreateClassificationItem(&post, system, API_Guid{}, API_Guid{}),
                  NoError);
        return post.guid;
    }
    // Answers the invalid index for any search error, so a failing search looks the same as a
    // missing layer.
    API_AttributeIndex FinnLag(const char* navn) {
        API_Attr_Head hode;
        hode.typeID = API_LayerID;
        GS::UniString unicode = GS::UniString::FromUtf8(navn);
        hode.uniStringNamePtr = &unicode;
        return ACAPI_Attribute_Search(&hode) == NoError ? hode.index : APIInvalidAttributeIndex;
    }
    IO::Location Bibliotek() {
        IO::Location rot;
        EXPECT_EQ(ACAPI_LibraryManagement_GetEmbeddedLibraryLocation(&rot), NoError);
        return rot;
    }
    // Creates the folder "Skarvlin" with one file in the embedded library.
    std::pair<IO::Location, IO::Location> LagBiblioteksfil() {
        IO::Location mappe = Bibliotek();
        mappe.AppendToLocal(L"Skarvlin");
        EXPECT_EQ(ACAPI_LibraryManagement_CreateFolderInLibrary(mappe), NoError);
        const std::wstring kilde = data_.Fil(L"kart.jpg");
        // The source must exist on disk, and the folder in the library, before the copy. The copy
        // keeps the source's file name, which is why the library path below can be built from the
        // folder and "kart.jpg".
        TestSupport::SkrivFil(kilde, "JPEG");
        EXPECT_EQ(ACAPI_LibraryManagement_CopyFilesIntoLibrary(mappe, {IO::Location(kilde)}, false), NoError);
        IO::Location fil = mappe;
        fil.AppendToLocal(L"kart.jpg");
        return {mappe, fil};
    }
};

// The flags go from hidden and locked to 0 and back through the undo action. Then the two host
// calls the action depends on, read and modify, are made to fail one at a time; each must turn
// into a false answer.
TEST_F(Angringer, LayerFlagsArePutBackAndHostFailuresAreReported) {
    const API_AttributeIndex lag = LagLag("Bruker", APILay_Hidden | APILay_Locked);
    SettFlagg(lag, 0);
    EXPECT_TRUE(Angring::Lagflagg(lag, APILay_Hidden | APILay_Locked)());
    EXPECT_EQ(Flagg(lag), APILay_Hidden | APILay_Locked);

    host().FailCall("ACAPI_Attribute_Get", APIERR_GENERAL);
    // Asks for 0 while the layer is hidden and locked, so an action that wrote in spite of the
    // failure would show in the final flag check.
    EXPECT_FALSE(Angring::Lagflagg(lag, 0)());
    host().ClearFailures();
    host().FailCall("ACAPI_Attribute_Modify", APIERR_GENERAL);
    EXPECT_FALSE(Angring::Lagflagg(lag, 0)());
    host().ClearFailures();
    EXPECT_EQ(Flagg(lag), APILay_Hidden | APILay_Locked) << "a failed action changes nothing";
}

// Each GUID-based undo action: present -> deleted; already gone -> done
// without a delete; the read failing otherwise, or the delete failing -> false.
TEST_F(Angringer, GuidBasedActionsTreatGoneAsDone) {
    // One row per kind of object: the host calls that read and delete it, a function that creates
    // one and returns its undo action, and a function that tells whether the latest one still
    // exists.
    struct Sak {
        const char* navn;
        const char* les;
        const char* slett;
        std::function<std::function<bool()>(Angringer&)> lag;
        std::function<bool(Angringer&)> finnes;
    };
    // These four probes take any host error as "not there", so injected failures have to be
    // cleared before they are used.
    auto gruppeFinnes = [](const API_Guid& g) {
        API_PropertyGroup x;
        x.guid = g;
        return ACAPI_Property_GetPropertyGroup(&x) == NoError;
    };
    auto definisjonFinnes = [](const API_Guid& g) {
        API_PropertyDefinition x;
        x.guid = g;
        return ACAPI_Property_GetPropertyDefinition(&x) == NoError;
    };
    auto systemFinnes = [](const API_Guid& g) {
        API_ClassificationSystem x;
        x.guid = g;
        return ACAPI_Classification_GetClassificationSystem(&x) == NoError;
    };
    auto postFinnes = [](const API_Guid& g) {
        API_ClassificationItem x;
        x.guid = g;
        return ACAPI_Classification_GetClassificationItem(&x) == NoError;
    };
    // Shared by the rows through capture by reference: creating an object stores its GUID here and
    // the existence check reads it. It always means the newest object, so a check made after a
    // second creation no longer concerns the first.
    API_Guid sist;
    int teller = 0;
    // Every creation gets a name of its own: each case creates twice.
    auto navn = [&] { return L"Navn " + std::to_wstring(++teller); };
    const std::vector<Sak> saker = {
        {"group", "ACAPI_Property_GetPropertyGroup", "ACAPI_Property_DeletePropertyGroup",
         [&](Angringer&) { return Angring::Egenskapsgruppe(sist = LagGruppe(navn().c_str())); },
         [&](Angringer&) { return gruppeFinnes(sist); }},
        {"definition", "ACAPI_Property_GetPropertyDefinition", "ACAPI_Property_DeletePropertyDefinition",
         [&](Angringer&) {
             // A definition needs a group, so this row uses two names per creation. The group is
             // not part of the undo action; only the definition's GUID is.
             return Angring::Egenskapsdefinisjon(
                 sist = LagDefinisjon(LagGruppe(navn().c_str()), navn().c_str()).guid);
         },
         [&](Angringer&) { return definisjonFinnes(sist); }},
        {"system", "ACAPI_Classification_GetClassificationSystem",
         "ACAPI_Classification_DeleteClassificationSystem",
         [&](Angringer&) { return Angring::Klassifikasjonssystem(sist = LagSystem(navn().c_str())); },
         [&](Angringer&) { return systemFinnes(sist); }},
        {"item", "ACAPI_Classification_GetClassificationItem",
         "ACAPI_Classification_DeleteClassificationItem",
         [&](Angringer&) {
             return Angring::Klassifikasjonspost(sist = LagPost(LagSystem(navn().c_str()), navn().c_str()));
         },
         [&](Angringer&) { return postFinnes(sist); }},
    };
    for (const auto& sak : saker) {
        SCOPED_TRACE(sak.navn);
        host().Reset();

        // First object: the action deletes it, and the same action run again finds nothing and
        // still answers true.
        auto angre = sak.lag(*this);
        EXPECT_TRUE(angre());
        EXPECT_FALSE(sak.finnes(*this));

        // Clears the log after the real delete, so the count of 0 below speaks for the second run
        // alone.
        host().ClearCalls();
        EXPECT_TRUE(angre()) << "already gone counts as undone";
        EXPECT_EQ(host().CallCount(sak.slett), 0);

        // Second object, needed because the first is gone. Its action fails once at the read and
        // once at the delete, and the object must still be there afterwards. The failures are
        // cleared in between so that just one call fails at a time.
        auto igjen = sak.lag(*this);
        host().FailCall(sak.les, APIERR_GENERAL);
        EXPECT_FALSE(igjen());
        host().ClearFailures();
        host().FailCall(sak.slett, APIERR_GENERAL);
        EXPECT_FALSE(igjen());
        host().ClearFailures();
        EXPECT_TRUE(sak.finnes(*this));
    }
}

// Undoing availability means writing back a saved definition, not removing one entry. The saved
// copy lists `annen`; the import adds a second item; after the undo the list is `annen` alone, so
// what the user had chosen survives.
TEST_F(Angringer, AvailabilityIsPutBackAsSaved) {
    const API_Guid gruppe = LagGruppe(L"Bruker");
    API_PropertyDefinition definisjon = LagDefinisjon(gruppe, L"Eksisterende");
    const API_Guid annen = LagPost(LagSystem(L"Annet"), L"x");
    definisjon.availability.push_back(annen);
    ASSERT_EQ(ACAPI_Property_ChangePropertyDefinition(definisjon), NoError);
    // Copied before the second item is added. A copy taken after it would restore the changed
    // list.
    const API_PropertyDefinition lagret = definisjon;

    definisjon.availability.push_back(LagPost(LagSystem(L"Skarvlin"), L"map-feature"));
    ASSERT_EQ(ACAPI_Property_ChangePropertyDefinition(definisjon), NoError);
    EXPECT_TRUE(Angring::Tilgjengelighet(lagret)());
    API_PropertyDefinition lest;
    lest.guid = lagret.guid;
    ASSERT_EQ(ACAPI_Property_GetPropertyDefinition(&lest), NoError);
    EXPECT_EQ(lest.availability, GS::Array<API_Guid>{annen});

    // A read that fails for another reason than a missing definition, and a
    // failing write, are failures; neither changes the definition.
    ASSERT_EQ(ACAPI_Property_ChangePropertyDefinition(definisjon), NoError);
    // The changed definition, with two items, was written again just above, so a failed undo has
    // something to leave alone. After each failure a clean read must still show both items.
    for (const char* kall :
         {"ACAPI_Property_GetPropertyDefinition", "ACAPI_Property_ChangePropertyDefinition"}) {
        SCOPED_TRACE(kall);
        host().FailCall(kall, APIERR_GENERAL);
        EXPECT_FALSE(Angring::Tilgjengelighet(lagret)());
        host().ClearFailures();
        ASSERT_EQ(ACAPI_Property_GetPropertyDefinition(&lest), NoError);
        EXPECT_EQ(lest.availability, definisjon.availability);
    }

    // With the definition deleted there is no availability left to restore, so the action answers
    // true. This matters when another undo has removed the definition first.
    ASSERT_EQ(ACAPI_Property_DeletePropertyDefinition(lagret.guid), NoError);
    EXPECT_TRUE(Angring::Tilgjengelighet(lagret)()) << "a deleted definition counts as undone";
}

// File and folder are removed through the same host call, file first. The file action asks whether
// the file exists before deleting: a failed query gives false, while a clear "not there" gives
// true without a delete.
TEST_F(Angringer, LibraryFolderAndFile) {
    auto [mappe, fil] = LagBiblioteksfil();
    bool finnes = false;

    host().FailCall("IO::FileSystem::Contains", APIERR_GENERAL);
    EXPECT_FALSE(Angring::Biblioteksfil(fil)()) << "a failed existence query is a failure";
    host().ClearFailures();

    EXPECT_TRUE(Angring::Biblioteksfil(fil)());
    // Asserted because a failed query might leave `finnes` as it was, and the check below would
    // then say nothing about the file.
    ASSERT_EQ(IO::FileSystemContains(fil, &finnes), NoError);
    EXPECT_FALSE(finnes);
    host().ClearCalls();
    EXPECT_TRUE(Angring::Biblioteksfil(fil)()) << "a file already gone is done";
    EXPECT_EQ(host().CallCount("ACAPI_LibraryManagement_DeleteEmbeddedLibItem"), 0);

    // The folder action must report a failed delete, and the folder must still be removable by a
    // new action once the failure is cleared.
    host().FailCall("ACAPI_LibraryManagement_DeleteEmbeddedLibItem", APIERR_GENERAL);
    EXPECT_FALSE(Angring::Biblioteksmappe(mappe)());
    host().ClearFailures();
    EXPECT_TRUE(Angring::Biblioteksmappe(mappe)());
    ASSERT_EQ(IO::FileSystemContains(mappe, &finnes), NoError);
    EXPECT_FALSE(finnes);
}

// --- a failed import: host rollback and journal together --------------------

// What an import does inside its command, in miniature: every kind of change
// the host undoes and every kind the journal undoes, in a known order.
class FeiletImport : public Angringer {
protected:
    void SetUp() override {
        // The user's own project content that the import touches.
        brukerlag_ = LagLag("Bruker skjult", APILay_Hidden);
        brukergruppe_ = LagGruppe(L"Bruker");
        brukerdefinisjon_ = LagDefinisjon(brukergruppe_, L"Eksisterende").guid;
        brukersystem_ = LagSystem(L"Bruker");
        brukerpost_ = LagPost(brukersystem_, L"B1");
        API_GeoLocation geo;
        ASSERT_EQ(ACAPI_GeoLocation_GetGeoLocation(&geo), NoError);
        // Two recognisable values the import does not set itself. They must be intact after a
        // rollback, along with the coordinates and system name that Bygg changes.
        geo.projectLocation.latitude = 59.91;
        geo.surveyPoint.geoReferencingParameters.mapZone = GS::UniString(L"32N");
        // This setup command adds its own undo step before any test takes its snapshot, so it is
        // part of the "before" state.
        ASSERT_EQ(ACAPI_CallUndoableCommand(GS::UniString(L"oppsett"),
                                            [&] { return ACAPI_GeoLocation_SetGeoLocation(geo); }),
                  NoError);
        host().ClearCalls();
    }

    // The command body; `slutt` decides how it ends.
    GSErrCode Bygg(Kontekst& ktx, const std::function<GSErrCode()>& slutt) {
        // The geolocation change gets no journal entry, and neither do the elements created
        // further down. Undoing these is left to the host's rollback of the command.
        API_GeoLocation geo;
        EXPECT_EQ(ACAPI_GeoLocation_GetGeoLocation(&geo), NoError);
        geo.surveyPoint.position.eastings = 597000.0;
        geo.surveyPoint.geoReferencingParameters.crsName = GS::UniString(L"EPSG:25833");
        EXPECT_EQ(ACAPI_GeoLocation_SetGeoLocation(geo), NoError);

        const API_AttributeIndex lag1 = LagLag("Skarvlin Bygg");
        // Each created object is registered straight after its creation, so a stop at any later
        // point still finds it in the journal.
        ktx.logg.Registrer("new layer", SlettLag(lag1), false);
        const API_AttributeIndex lag2 = LagLag("Skarvlin Veg");
        ktx.logg.Registrer("new layer", SlettLag(lag2), false);
        // Registered before the flags are cleared, with the value from SetUp. The last argument is
        // true here and nowhere else in this body: layer flags are put back after a successful
        // import as well.
        ktx.logg.Registrer("layer flags", Angring::Lagflagg(brukerlag_, APILay_Hidden), true);
        SettFlagg(brukerlag_, 0);

        API_Attribute flate;
        flate.header.typeID = API_MaterialID;
        GS::UniString flatenavn(L"Skarvlin - Hvit");
        flate.header.uniStringNamePtr = &flatenavn;
        EXPECT_EQ(ACAPI_Attribute_Create(&flate, nullptr), NoError);
        const API_AttributeIndex flateIndeks = flate.header.index;
        // The action keeps the index by value, since `flate` and its name are local to this call
        // and gone when the journal runs.
        ktx.logg.Registrer(
            "new material",
            [flateIndeks] {
                API_Attr_Head hode;
                hode.typeID = API_MaterialID;
                hode.index = flateIndeks;
                return ACAPI_Attribute_Delete(hode) == NoError;
            },
            false);

        IO::Location mappe = Bibliotek();
        mappe.AppendToLocal(L"Skarvlin");
        EXPECT_EQ(ACAPI_LibraryManagement_CreateFolderInLibrary(mappe), NoError);
        // The folder is registered before the file. Newest first then takes the file out before
        // its folder.
        ktx.logg.Registrer("texture folder", Angring::Biblioteksmappe(mappe), false);
        const std::wstring kilde = data_.Fil(L"kart.jpg");
        TestSupport::SkrivFil(kilde, "JPEG");
        IO::Location fil = mappe;
        fil.AppendToLocal(L"kart.jpg");
        // Registered ahead of the copy, so even a copy that stops halfway is covered. This works
        // because the file action treats a missing file as done.
        ktx.logg.Registrer("embedded texture", Angring::Biblioteksfil(fil), false);
        EXPECT_EQ(ACAPI_LibraryManagement_CopyFilesIntoLibrary(mappe, {IO::Location(kilde)}, false), NoError);

        const API_Guid gruppe = LagGruppe(L"Skarvlin");
        // The same nesting rule holds here: group before definition, system before item. The walk
        // back therefore removes what lies inside before what holds it.
        ktx.logg.Registrer("property group", Angring::Egenskapsgruppe(gruppe), false);
        const API_PropertyDefinition definisjon = LagDefinisjon(gruppe, L"Takform");
        ktx.logg.Registrer("property definition", Angring::Egenskapsdefinisjon(definisjon.guid), false);
        const API_Guid system = LagSystem(L"Skarvlin");
        ktx.logg.Registrer("map classification system", Angring::Klassifikasjonssystem(system), false);
        const API_Guid post = LagPost(system, L"map-feature");
        ktx.logg.Registrer("map classification item", Angring::Klassifikasjonspost(post), false);

        // Changing the availability of the import's own definition needs no entry, because undoing
        // that definition deletes it whole.
        API_PropertyDefinition ny = definisjon;
        ny.availability.push_back(post);
        EXPECT_EQ(ACAPI_Property_ChangePropertyDefinition(ny), NoError);
        API_PropertyDefinition eksisterende;
        eksisterende.guid = brukerdefinisjon_;
        EXPECT_EQ(ACAPI_Property_GetPropertyDefinition(&eksisterende), NoError);
        // Saves the user's definition as read from the host, before the new item is added. As the
        // newest entry it is undone first, so the definition has let go of the item by the time
        // the item is deleted.
        ktx.logg.Registrer("property availability", Angring::Tilgjengelighet(eksisterende), false);
        eksisterende.availability.push_back(post);
        EXPECT_EQ(ACAPI_Property_ChangePropertyDefinition(eksisterende), NoError);

        for (int i = 0; i < 2; ++i) {
            API_Element element;
            API_ElementMemo memo;
            element.header.typeID = API_SlabID;
            EXPECT_EQ(ACAPI_Element_GetDefaults(&element, &memo), NoError);
            element.header.layer = i == 0 ? lag1 : lag2;
            // Coordinates count from 1, so slot 0 is a filler. The outline is (0,0), (10,0),
            // (10,10) and back to (0,0): four points with the closing one, hence `nCoords` 4 and a
            // single contour ending at index 4 in `pends`.
            memo.coords = {{}, {0, 0}, {10, 0}, {10, 10}, {0, 0}};
            memo.pends = {0, 4};
            element.slab.poly.nCoords = 4;
            element.slab.poly.nSubPolys = 1;
            EXPECT_EQ(ACAPI_Element_Create(&element, &memo), NoError);
            API_ElementUserData tagg;
            tagg.dataVersion = 1;
            tagg.platformSign = 0x5757;
            tagg.dataHdl = BMAllocateHandle(9, true);
            // Nine bytes: three for "SK1", one zero byte and five for "pakke". The zero in the
            // middle is why this is a memcpy with a fixed length; a string copy would stop after
            // "SK1".
            std::memcpy(*tagg.dataHdl, "SK1\0pakke", 9);
            EXPECT_EQ(ACAPI_Element_SetUserData(&element.header, &tagg), NoError);
            // The caller owns the handle and frees it once the host call has returned.
            BMKillHandle(&tagg.dataHdl);
            // From here the slab refers to the new item, and below to the new definition. The host
            // has to take the elements back before the journal deletes what they refer to, so the
            // journal runs after the command and not inside it.
            EXPECT_EQ(ACAPI_Element_AddClassificationItem(element.header.guid, post), NoError);
            API_Property verdi;
            verdi.definition = ny;
            verdi.value.uniStringValue = GS::UniString(L"saltak");
            EXPECT_EQ(ACAPI_Element_SetProperties(element.header.guid, {verdi}), NoError);
            ++ktx.antallOpprettet;
        }
        // Ends the command only after all changes are made, so a failure or an exception meets the
        // largest possible amount to undo.
        return slutt();
    }

    // Deletes directly, without looking first, so any host error counts as a failed undo. It has
    // no "already gone" case like the actions in Angring.
    static std::function<bool()> SlettLag(API_AttributeIndex indeks) {
        return [indeks] {
            API_Attr_Head hode;
            hode.typeID = API_LayerID;
            hode.index = indeks;
            return ACAPI_Attribute_Delete(hode) == NoError;
        };
    }

    // The journal's changing host calls since the call log was cleared, in order.
    std::vector<std::string> Angrekall() const {
        static const std::set<std::string> navn = {
            "ACAPI_Attribute_Delete",
            "ACAPI_Attribute_Modify",
            "ACAPI_LibraryManagement_DeleteEmbeddedLibItem",
            "ACAPI_Property_DeletePropertyGroup",
            "ACAPI_Property_DeletePropertyDefinition",
            "ACAPI_Property_ChangePropertyDefinition",
            "ACAPI_Classification_DeleteClassificationSystem",
            "ACAPI_Classification_DeleteClassificationItem",
        };
        std::vector<std::string> ut;
        // Keeps the host's call order and drops reads and creations. Bygg itself uses two of the
        // listed calls, for layer flags and availability, so the log must be cleared between the
        // command and the journal run.
        for (const auto& kall : Standin::Host::Instance().Calls()) {
            if (navn.count(kall) != 0) {
                ut.push_back(kall);
            }
        }
        return ut;
    }

    // The user's content from SetUp. Bygg changes the layer and the definition and leaves the
    // group, the system and the item alone, so a journal that deleted too much would show up in
    // the project comparison.
    API_AttributeIndex brukerlag_ = 0;
    API_Guid brukergruppe_;
    API_Guid brukerdefinisjon_;
    API_Guid brukersystem_;
    API_Guid brukerpost_;
};

// Follows the full failure path: snapshot, command with a failing end, host rollback, then the
// journal. Neither half is enough alone, and together they must give back the snapshot.
TEST_F(FeiletImport, FailedCommandLeavesTheWholeProjectAsBefore) {
    const auto foer = ProsjektNaa();
    Kontekst ktx;
    bool lyktes = false;
    std::vector<std::string> feilet;
    GSErrCode resultat = NoError;
    {
        RessursTransaksjon tx(ktx.logg, &lyktes, [&](const Kompensasjonsfeil& l) { feilet = l.etiketter; });
        resultat = ACAPI_CallUndoableCommand(GS::UniString(L"Importer Skarvlin-kart"),
                                             [&] { return Bygg(ktx, [] { return APIERR_BADPOLY; }); });
        // Set from the command's result before the transaction runs, since that is when the flag
        // is read. It is false here, so all eleven entries are undone.
        lyktes = resultat == NoError;
        // Removes the calls made by Bygg and the rollback from the log, leaving the journal's own
        // calls to compare.
        host().ClearCalls();
        tx.Kompenser();
    }
    EXPECT_EQ(resultat, APIERR_BADPOLY) << "the body's result comes back unchanged";
    EXPECT_TRUE(feilet.empty());
    EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
    // Newest first: availability, item, system, definition, group, file,
    // folder, surface, layer flags, second layer, first layer.
    EXPECT_EQ(Angrekall(), (std::vector<std::string>{
                               "ACAPI_Property_ChangePropertyDefinition",
                               "ACAPI_Classification_DeleteClassificationItem",
                               "ACAPI_Classification_DeleteClassificationSystem",
                               "ACAPI_Property_DeletePropertyDefinition",
                               "ACAPI_Property_DeletePropertyGroup",
                               "ACAPI_LibraryManagement_DeleteEmbeddedLibItem",
                               "ACAPI_LibraryManagement_DeleteEmbeddedLibItem",
                               "ACAPI_Attribute_Delete",
                               "ACAPI_Attribute_Modify",
                               "ACAPI_Attribute_Delete",
                               "ACAPI_Attribute_Delete",
                           }));
}

// Here no one calls Kompenser. The exception ends the command, `lyktes` stays false, and the end
// of the inner block makes the transaction run the whole journal. The project is therefore
// compared after the block.
TEST_F(FeiletImport, ExceptionLeavingTheCommandIsRolledBackAndTheTransactionEndRunsTheJournal) {
    const auto foer = ProsjektNaa();
    bool lyktes = false;
    {
        // Declared before the transaction so that it is destroyed after it; the transaction's end
        // still needs the journal inside.
        Kontekst ktx;
        RessursTransaksjon tx(ktx.logg, &lyktes, nullptr);
        // The stand-in stops the exception at its frames, rolls back and
        // answers a failure; the real host would end the process.
        EXPECT_EQ(ACAPI_CallUndoableCommand(GS::UniString(L"Importer Skarvlin-kart"),
                                            [&]() -> GSErrCode {
                                                // The inner lambda spells out its return type
                                                // because it only throws. Left to deduction it would
                                                // return void and could not be passed as a function
                                                // giving a GSErrCode.
                                                return Bygg(ktx, []() -> GSErrCode {
                                                    throw std::runtime_error("builder");
                                                });
                                            }),
                  APIERR_GENERAL);
        EXPECT_EQ(host().CommandExceptions(), 1);
        host().ForgetCommandExceptions();
    }
    EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
}

// The flag is true when the journal runs, so of eleven entries only the layer flags are undone.
// The two layers and the two slabs stay, and the user's layer is hidden again.
TEST_F(FeiletImport, SuccessKeepsEverythingButPutsBackLayerFlags) {
    const auto foer = ProsjektNaa();
    Kontekst ktx;
    bool lyktes = false;
    RessursTransaksjon tx(ktx.logg, &lyktes, nullptr);
    const GSErrCode resultat = ACAPI_CallUndoableCommand(GS::UniString(L"Importer Skarvlin-kart"),
                                                         [&] { return Bygg(ktx, [] { return NoError; }); });
    lyktes = resultat == NoError;
    EXPECT_TRUE(tx.Kompenser().etiketter.empty());
    EXPECT_EQ(Flagg(brukerlag_), APILay_Hidden);
    EXPECT_NE(FinnLag("Skarvlin Bygg"), APIInvalidAttributeIndex);
    EXPECT_NE(FinnLag("Skarvlin Veg"), APIInvalidAttributeIndex);
    GS::Array<API_Guid> plater;
    ASSERT_EQ(ACAPI_Element_GetElemList(API_SlabID, &plater), NoError);
    EXPECT_EQ(plater.size(), 2u);
    const auto etter = ProsjektNaa();
    // However many changes the body makes, the user gets one step to undo, carrying the command's
    // name. The step from SetUp is already counted in `foer`.
    ASSERT_EQ(etter.undoSteps.size(), foer.undoSteps.size() + 1);
    EXPECT_EQ(etter.undoSteps.back(), "Importer Skarvlin-kart");
}

} // namespace

namespace {

// A cancel asked for in the middle of a command (here: at the third element
// creation, through the host's call hook) ends the command with the host's
// cancel code at the next check, and the host takes every element back.
class AvbruddIKommando : public TestSupport::StandinTest {
protected:
    // Uses the constructor and destructor instead of SetUp and TearDown, so the fixture below
    // keeps its own versions of those. The destructor clears the request even when an assertion
    // has ended the test early.
    AvbruddIKommando() { TilbakestillImporttilstand(); }
    ~AvbruddIKommando() override { TilbakestillImporttilstand(); }
};

// Cancelling is cooperative: the request only sets state, and the loop acts on it at its next
// check. Rounds 0, 1 and 2 create a text each; the third creation triggers the request; the check
// in round 3 answers true and the command returns the cancel code.
TEST_F(AvbruddIKommando, TheNextCheckEndsTheCommandAndNothingStays) {
    const auto foer = ProsjektNaa();
    Kontekst ktx;
    std::vector<std::string> linjer;
    const LinjeMottaker sink = [&](const std::string& linje) { linjer.push_back(linje); };
    ktx.hendelse = &sink;
    // Fires at the third creation call, that is between two checks, which is the case of interest.
    // The loop could go on to ten, so stopping at three is due to the request.
    host().AtCall("ACAPI_Element_Create", 3, [] { BeOmAvbrudd(); });
    int opprettet = 0;
    const GSErrCode resultat = ACAPI_CallUndoableCommand(GS::UniString(L"Importer Skarvlin-kart"), [&] {
        for (int i = 0; i < 10; ++i) {
            // Checked before each creation and left at the first true answer, so exactly one
            // cancel line reaches the sink.
            if (ktx.Avbrutt()) {
                return APIERR_CANCEL;
            }
            API_Element tekst;
            tekst.header.typeID = API_TextID;
            EXPECT_EQ(ACAPI_Element_GetDefaults(&tekst, nullptr), NoError);
            EXPECT_EQ(ACAPI_Element_Create(&tekst, nullptr), NoError);
            ++opprettet;
        }
        return NoError;
    });
    EXPECT_EQ(resultat, APIERR_CANCEL);
    EXPECT_EQ(opprettet, 3) << "the creation that saw the request still finished";
    ASSERT_EQ(linjer.size(), 1u);
    EXPECT_NE(linjer[0].find("\"kode\": \"avbrutt_import\""), std::string::npos);
    // The three finished texts are gone as well. They have no journal entries, so it is the host
    // that takes them back on the cancel code.
    EXPECT_TRUE(SammeProsjekt(foer, ProsjektNaa()));
}

} // namespace
