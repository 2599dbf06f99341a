// The Add-On Manager list in the registry, the add-on's addresses and the
// generations file.
#include "Fixtur.hpp"

#include "Updater/Registrering.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

using TestSupport::LesFil;
using TestSupport::SkrivFil;
using UpdaterTest::Bred;

namespace {

// Every path has no short form, as on a Windows volume without 8.3 names.
class UtenKortnavn {
public:
    // The lookup is set through a free function, so it reaches every address made while this
    // object lives. Hold the object in a named local: a temporary would be destroyed at the end of
    // its own statement, before the code under test runs.
    UtenKortnavn() {
        SettKortStiOppslag([](const std::wstring&) { return std::wstring(); });
    }
    ~UtenKortnavn() { SettKortStiOppslag({}); }
};

// GoogleTest builds a new fixture object for each TEST_F, so every test starts with its own folder
// and its own register_. No version key is there until the test makes one, which
// WithoutTheRootKeyNothingIsFoundOrRegistered relies on.
class Registrering : public TestSupport::StandinTest {
protected:
    // An entry's address for a file of the add-on folder.
    std::wstring Adresse(const std::wstring& navn) const { return Bred(LagLanFlatUrl(mappe_.Fil(navn))); }
    // Writes the file as well as naming it, unlike Adresse, which only builds an address and also
    // serves for files that are not there. Tests that need a file to be found on disk must call
    // this one.
    std::wstring Fil(const std::wstring& navn) {
        SkrivFil(mappe_.Fil(navn), "apx");
        return mappe_.Fil(navn);
    }

    UpdaterTest::AddOnManagerRegister register_;
    TestSupport::TempMappe mappe_;
};

} // namespace

TEST(Nokkelnavn, TheVersionIsTheFirstRunOfDigits) {
    struct Tilfelle {
        const wchar_t* navn;
        int versjon;
    };
    // The digits must fit an int: 2147483647 is kept, while 99999999999 gives 0, the same answer
    // as a name without digits. Leading zeros do not matter, and the run ends at the first other
    // character, so "  x 28y30" gives 28 and not 30.
    const Tilfelle tilfeller[] = {
        {L"ARCHICAD 29.0.0 NOR R1", 29}, {L"Archicad 2025", 2025}, {L"AC29", 29},     {L"29", 29},
        {L"  x 28y30", 28},              {L"Archicad", 0},         {L"", 0},          {L"v0029", 29},
        {L"A 99999999999", 0},           {L"A 2147483647", 2147483647},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(VersjonAvNokkelnavn(t.navn), t.versjon) << UpdaterTest::Smal(t.navn);
    }
}

TEST(Tallmengder, ListsReadAndWriteAsOrderedSets) {
    struct Tilfelle {
        const char* tekst;
        Tallmengde mengde;
    };
    // Only a comma separates numbers. Other characters are dropped from within an item, which
    // joins the digits around them: "2 9" becomes 29 and "28;29" becomes 2829. An item without
    // digits or too large for a number is left out, and the items after it are still read.
    const Tilfelle tilfeller[] = {
        {"28,29", {28, 29}}, {"2 9", {29}},      {"30,28,29,28", {28, 29, 30}}, {"", {}},
        {",,", {}},          {"a1b,2", {1, 2}},  {" 28 , 30 ", {28, 30}},       {"28;29", {2829}},
        {"99999999999,5", {5}},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(LesTallmengde(t.tekst), t.mengde) << t.tekst;
    }
    EXPECT_EQ(TallmengdeTilTekst({30, 28, 29}), "28,29,30");
    EXPECT_EQ(TallmengdeTilTekst({}), "");
}

TEST(Generasjonsfil, LesGenerasjonerTakesTheLastLineOfEachKey) {
    TestSupport::TempMappe mappe;
    // The key must match exactly, so "Valgt" and " valgt" do not replace the earlier valgt=28,29,
    // and a line without "=" is ignored. The last line splits at its first "=", leaving "29=30" as
    // the value, which reads as 2930. Line ends may be mixed, and the last line needs none.
    SkrivFil(mappe.Fil(L"g.cfg"), "# kommentar\r\nvalgt=27\r\nsett=27,28\nvalgt=28,29\r\nValgt=40\r\n valgt=41\n"
                                  "valgt\nsett=29=30");
    Generasjoner g;
    LesGenerasjoner(mappe.Fil(L"g.cfg"), g);
    EXPECT_EQ(g.valgt, (Tallmengde{28, 29}));
    EXPECT_EQ(g.sett, (Tallmengde{2930}));

    // A file that is not there leaves both sets empty, so a caller looking only at the sets sees
    // the same as for a file with empty values.
    Generasjoner tom;
    LesGenerasjoner(mappe.Fil(L"finnes-ikke.cfg"), tom);
    EXPECT_TRUE(tom.valgt.empty());
    EXPECT_TRUE(tom.sett.empty());
}

TEST(LanFlat, AddressesWriteSlashesAndBlanksAndStayAscii) {
    // Needed for fixed answers: with the real lookup, a path that exists on the test machine, such
    // as one under Program Files, could come back in its short form and no longer match the table.
    UtenKortnavn utenKortnavn;
    struct Tilfelle {
        std::wstring sti;
        std::string adresse;
    };
    const Tilfelle tilfeller[] = {
        {L"C:\\Program Files\\GRAPHISOFT\\Skarvlin.apx", "lan.flat:///C:/Program%20Files/GRAPHISOFT/Skarvlin.apx"},
        {L"D:\\a\\b c\\d.apx", "lan.flat:///D:/a/b%20c/d.apx"},
        {L"C:\\Br\u00f8nn\\Skarvlin.apx", ""},
        {L"C:\\x~1\\%41.apx", "lan.flat:///C:/x~1/%41.apx"},
        {L"", "lan.flat:///"},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(LagLanFlatUrl(t.sti), t.adresse) << UpdaterTest::Smal(t.sti);
    }
}

TEST(LanFlat, TheShortFormIsUsedWhenThePathHasOne) {
    TestSupport::TempMappe rot;
    // The name holds both blanks and non-ASCII letters, so an address built from the long path
    // would need %20 or come out empty. Only the short form can meet the checks below.
    const std::wstring mappe = rot.Fil(L"Mine Tillegg \u00e6\u00f8\u00e5");
    // Folder and file must be on disk before KortSti is asked, since Windows keeps short names
    // only for things that exist.
    std::filesystem::create_directories(mappe);
    SkrivFil(mappe + L"\\Skarvlin.apx", "apx");
    const std::wstring kort = KortSti(mappe + L"\\Skarvlin.apx");
    // This test needs a volume with 8.3 names. On one without them it stops here, rather than
    // failing further down on an empty address.
    ASSERT_FALSE(kort.empty());
    const std::string adresse = LagLanFlatUrl(mappe + L"\\Skarvlin.apx");
    EXPECT_EQ(adresse.rfind("lan.flat:///", 0), 0u) << adresse;
    EXPECT_EQ(adresse.find(' '), std::string::npos) << adresse;
    EXPECT_EQ(adresse.find("%20"), std::string::npos) << adresse;
    EXPECT_EQ(adresse.find('\\'), std::string::npos) << adresse;
    // The address decodes to the short path, not to the long one it was made from. Code that
    // compares a decoded address with a file must allow for both forms, as ErRegistrert does.
    EXPECT_EQ(LanFlatUrlTilSti(adresse), kort);
    EXPECT_EQ(UpdaterTest::Smal(LanFlatUrlTilSti(adresse)), UpdaterTest::Smal(kort));
}

TEST(LanFlat, AddressesDecodeToPaths) {
    struct Tilfelle {
        std::string adresse;
        std::wstring sti;
    };
    const Tilfelle tilfeller[] = {
        {"lan.flat:///C:/Program%20Files/x.apx", L"C:\\Program Files\\x.apx"},
        {"lan.flat:///C:/%4a%4A%c3", L"C:\\JJ\u00c3"},
        {"lan.flat:///C:/100%", L"C:\\100%"},
        {"lan.flat:///C:/%2", L"C:\\%2"},
        {"lan.flat:///C:/%zz", L"C:\\%zz"},
        {"lan.flat:///", L""},
        {"lan.flat://C:/x", L""},
        {"LAN.FLAT:///C:/x", L""},
        {"file:///C:/x", L""},
        {"", L""},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(LanFlatUrlTilSti(t.adresse), t.sti) << t.adresse;
    }
}

TEST_F(Registrering, InstalledVersionsAreTheSubkeysWithAnAddOnManager) {
    // Passing false as the last argument makes a key without the "Include Number" count, and such
    // a version is still installed. The two keys for 29 merge into one number, 30 drops out
    // because it has no Add-On Manager key, and "Felles" drops out because its name has no digits.
    register_.LagVersjon(L"ARCHICAD 28");
    register_.LagVersjon(L"ARCHICAD 29.0.0 INT", {}, false);
    register_.LagVersjon(L"ARCHICAD 29 NOR");
    register_.LagUtenBehandler(L"ARCHICAD 30");
    register_.LagVersjon(L"Felles");
    EXPECT_EQ(InstallerteArchicadVersjoner(), (Tallmengde{28, 29}));
}

TEST_F(Registrering, WithoutTheRootKeyNothingIsFoundOrRegistered) {
    EXPECT_TRUE(InstallerteArchicadVersjoner().empty());
    // The file does exist on disk, so the false answer comes from the registry alone.
    EXPECT_FALSE(ErRegistrert(Fil(L"Skarvlin.apx")));
    EXPECT_EQ(PekOmRegistreringer(mappe_.Sti(), "lan.flat:///C:/ny.apx").endret, 0);
    EXPECT_EQ(RegistrerForVersjon(mappe_.Sti(), 29), 0);
}

TEST_F(Registrering, RegistrerIAddOnManagerAppendsOnlyAMissingAddress) {
    register_.LagVersjon(L"ARCHICAD 29", {L"lan.flat:///C:/Annen/a.apx", L"lan.flat:///C:/Skarvlin/Skarvlin.apx"});
    // Addresses are compared without regard to case, so this one matches the second entry and the
    // count stays at 2. The result is true all the same: it says that the address is in the list,
    // not that something was written.
    EXPECT_TRUE(RegistrerIAddOnManager(L"ARCHICAD 29", "lan.flat:///c:/SKARVLIN/skarvlin.apx"));
    EXPECT_EQ(register_.Antall(L"ARCHICAD 29"), L"2");

    EXPECT_TRUE(RegistrerIAddOnManager(L"ARCHICAD 29", "lan.flat:///C:/Ny/Skarvlin-1.0-ac29.apx"));
    EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 29"),
              (std::vector<std::wstring>{L"lan.flat:///C:/Annen/a.apx", L"lan.flat:///C:/Skarvlin/Skarvlin.apx",
                                         L"lan.flat:///C:/Ny/Skarvlin-1.0-ac29.apx"}));
}

TEST_F(Registrering, RegistrerIAddOnManagerCreatesAMissingList) {
    // With no count to read, the list starts from nothing: the entry becomes the first one and the
    // count is written as 1. A missing count is thus treated differently from one that is there
    // but unreadable, which stops the registration.
    register_.LagVersjon(L"ARCHICAD 30", {}, false);
    EXPECT_TRUE(RegistrerIAddOnManager(L"ARCHICAD 30", "lan.flat:///C:/x.apx"));
    EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 30"), (std::vector<std::wstring>{L"lan.flat:///C:/x.apx"}));
    EXPECT_EQ(register_.Antall(L"ARCHICAD 30"), L"1");
}

TEST_F(Registrering, AListWhoseCountCannotBeReadIsLeftAloneAndLogged) {
    const std::vector<std::wstring> fremmede = {L"lan.flat:///C:/Annen/a.apx", L"lan.flat:///C:/Tredje/b.apx"};
    struct Tilfelle {
        const char* navn;
        std::function<void(UpdaterTest::AddOnManagerRegister&)> antall;
        std::wstring lagret; // the count's value as it stays
    };
    // The count must be text made of decimal digits. A number value is refused even when it holds
    // the right figure, 2, and so are words, empty text and a sign. 4294967295 is the largest
    // unsigned 32-bit value, so no number follows it.
    const Tilfelle tilfeller[] = {
        {"a number value", [](auto& r) { r.SettDword(L"ARCHICAD 30", L"Include Number", 2); }, L"Include Number=dword:2"},
        {"words", [](auto& r) { r.SettVerdi(L"ARCHICAD 30", L"Include Number", L"to"); }, L"Include Number=to"},
        {"empty text", [](auto& r) { r.SettVerdi(L"ARCHICAD 30", L"Include Number", L""); }, L"Include Number="},
        {"a sign", [](auto& r) { r.SettVerdi(L"ARCHICAD 30", L"Include Number", L"-2"); }, L"Include Number=-2"},
        {"too large", [](auto& r) { r.SettVerdi(L"ARCHICAD 30", L"Include Number", L"4294967295"); },
         L"Include Number=4294967295"},
    };
    // RegistrerForVersjon needs a matching file for version 30. Without it the function would
    // return 0 for want of a file, and the check below would say nothing about the count.
    Fil(L"Skarvlin-0.10.1-ac30.apx");
    for (const auto& t : tilfeller) {
        register_.LagVersjon(L"ARCHICAD 30", fremmede);
        t.antall(register_);
        // The snapshot is checked against the expected values before the calls. If the setup had
        // failed to store the odd count, the later comparison with foer would only prove that some
        // other list was unchanged.
        const auto foer = register_.Verdier(L"ARCHICAD 30");
        ASSERT_EQ(foer, (std::vector<std::wstring>{L"#1.=" + fremmede[0], L"#2.=" + fremmede[1], t.lagret}))
            << t.navn;
        // Emptied so that the log holds this case's lines only. Two equal lines are expected: one
        // from the direct call and one from RegistrerForVersjon, which is refused for the same
        // reason.
        TomPluginLogg();

        EXPECT_FALSE(RegistrerIAddOnManager(L"ARCHICAD 30", "lan.flat:///C:/Ny/Skarvlin-1.0-ac30.apx")) << t.navn;
        EXPECT_EQ(RegistrerForVersjon(mappe_.Sti(), 30), 0) << t.navn;
        EXPECT_EQ(register_.Verdier(L"ARCHICAD 30"), foer) << t.navn;
        EXPECT_EQ(PluginLogg(), "oppdaterer: Add-On Manager-listen i \"ARCHICAD 30\" kan ikke leses "
                                    "(\"Include Number\" er ikke et desimaltall lagret som tekst) - registrerer "
                                    "ikke\r\n"
                                    "oppdaterer: Add-On Manager-listen i \"ARCHICAD 30\" kan ikke leses "
                                    "(\"Include Number\" er ikke et desimaltall lagret som tekst) - registrerer "
                                    "ikke\r\n")
            << t.navn;
        register_.Nullstill();
    }

    // An entry number with no room after it leaves the list alone as well.
    register_.LagVersjon(L"ARCHICAD 30", fremmede);
    // The count itself is readable here, but the next entry would need number 4294967296, which
    // does not fit in 32 bits. The log therefore names the entry and not the count.
    register_.SettVerdi(L"ARCHICAD 30", L"#4294967295.", L"lan.flat:///C:/Fjerde/c.apx");
    const auto foer = register_.Verdier(L"ARCHICAD 30");
    TomPluginLogg();
    EXPECT_FALSE(RegistrerIAddOnManager(L"ARCHICAD 30", "lan.flat:///C:/Ny/Skarvlin-1.0-ac30.apx"));
    EXPECT_EQ(register_.Verdier(L"ARCHICAD 30"), foer);
    EXPECT_EQ(PluginLogg(), "oppdaterer: Add-On Manager-listen i \"ARCHICAD 30\" kan ikke leses "
                            "(oppforingsnummeret i #4294967295. er for stort) - registrerer ikke\r\n");
}

TEST_F(Registrering, ANewEntryGoesAfterTheHighestEntryThatHoldsAValue) {
    struct Tilfelle {
        const char* navn;
        std::vector<std::pair<std::wstring, std::wstring>> verdier; // name, text
        std::wstring nyOppforing;
        std::wstring nyttAntall;
    };
    // The new number is one more than the higher of the count and the highest entry, and the count
    // is then set to that number. With entries 1, 2 and 5 and a count of 1 it is 6; with entries 1
    // and 3 and a count of 4 it is 5, so gaps are not filled. Names such as "#07.", "#0.", "#9"
    // and "9." do not count as entries, which leaves 2 after a count of 1.
    const Tilfelle tilfeller[] = {
        {"a count of two", {{L"#1.", L"A"}, {L"#2.", L"B"}, {L"Include Number", L"2"}}, L"#3.", L"3"},
        {"entries beyond the count",
         {{L"#1.", L"A"}, {L"#2.", L"B"}, {L"#5.", L"C"}, {L"Include Number", L"1"}}, L"#6.", L"6"},
        {"no count", {{L"#1.", L"A"}, {L"#2.", L"B"}}, L"#3.", L"3"},
        {"a gap below the count", {{L"#1.", L"A"}, {L"#3.", L"C"}, {L"Include Number", L"4"}}, L"#5.", L"5"},
        {"an entry that is no address", {{L"#1.", L"A"}, {L"#2.", L""}, {L"Include Number", L"2"}}, L"#3.", L"3"},
        {"names that are not entries",
         {{L"#1.", L"A"}, {L"#07.", L"B"}, {L"#0.", L"B"}, {L"#9", L"C"}, {L"9.", L"D"}, {L"Include Number", L"1"}},
         L"#2.", L"2"},
        {"an empty list", {}, L"#1.", L"1"},
    };
    for (const auto& t : tilfeller) {
        register_.LagVersjon(L"ARCHICAD 30", {}, false);
        // A value that has nothing to do with the list, there to show that a registration leaves
        // it as it was.
        register_.SettDword(L"ARCHICAD 30", L"Bredde", 7);
        for (const auto& [navn, verdi] : t.verdier) {
            register_.SettVerdi(L"ARCHICAD 30", navn, verdi);
        }
        // The expected list is built from the case's own values: every entry is kept, even odd or
        // empty ones, and only the old count is replaced. It is sorted to match the order in which
        // Verdier returns the values.
        std::vector<std::wstring> forventet;
        for (const auto& [navn, verdi] : t.verdier) {
            if (navn != L"Include Number") {
                forventet.push_back(navn + L"=" + verdi);
            }
        }
        forventet.push_back(L"Bredde=dword:7");
        forventet.push_back(L"Include Number=" + t.nyttAntall);
        forventet.push_back(t.nyOppforing + L"=lan.flat:///C:/x.apx");
        std::sort(forventet.begin(), forventet.end());

        EXPECT_TRUE(RegistrerIAddOnManager(L"ARCHICAD 30", "lan.flat:///C:/x.apx")) << t.navn;
        EXPECT_EQ(register_.Verdier(L"ARCHICAD 30"), forventet) << t.navn;
        // A second registration finds it and writes nothing.
        EXPECT_TRUE(RegistrerIAddOnManager(L"ARCHICAD 30", "lan.flat:///C:/X.APX")) << t.navn;
        EXPECT_EQ(register_.Verdier(L"ARCHICAD 30"), forventet) << t.navn;
        // Entries left from one case would shift the next: a remaining "#5." would turn the
        // expected "#3." of the "no count" case into a higher number.
        register_.Nullstill();
    }
    EXPECT_EQ(PluginLogg(), "");
}

TEST_F(Registrering, AnOwnEntryBeyondTheCountIsListedRatherThanCopied) {
    register_.LagVersjon(L"ARCHICAD 30", {L"lan.flat:///C:/Annen/a.apx"});
    register_.SettVerdi(L"ARCHICAD 30", L"#3.", L"lan.flat:///C:/x.apx");
    register_.SettVerdi(L"ARCHICAD 30", L"#4.", L"lan.flat:///C:/Tredje/b.apx");
    EXPECT_TRUE(RegistrerIAddOnManager(L"ARCHICAD 30", "lan.flat:///C:/x.apx"));
    // The count goes from 1 to 3, just far enough to take in the own entry at "#3.". No second
    // copy is added, the unused number 2 is not filled, and the foreign "#4." stays outside the
    // count.
    EXPECT_EQ(register_.Verdier(L"ARCHICAD 30"),
              (std::vector<std::wstring>{L"#1.=lan.flat:///C:/Annen/a.apx", L"#3.=lan.flat:///C:/x.apx",
                                         L"#4.=lan.flat:///C:/Tredje/b.apx", L"Include Number=3"}));
}

TEST_F(Registrering, AnUnreadableListIsNotRePointedAndItsEntriesStillCountForTidying) {
    const std::wstring gammel = Fil(L"Skarvlin-0.10.1-ac29.apx");
    const std::wstring ny = Adresse(L"Skarvlin-0.10.2-ac29.apx");
    register_.LagVersjon(L"ARCHICAD 29", {L"lan.flat:///C:/Annen/a.apx", Adresse(L"Skarvlin-0.10.1-ac29.apx")});
    // Replaces the text count with a number value, which makes the list unreadable for changes
    // although both entries are intact.
    register_.SettDword(L"ARCHICAD 29", L"Include Number", 2);
    const auto foer = register_.Verdier(L"ARCHICAD 29");

    const Ompeking resultat = PekOmRegistreringer(mappe_.Sti(), UpdaterTest::Smal(ny));
    EXPECT_EQ(resultat.endret, 0);
    EXPECT_EQ(resultat.allerede, 0);
    EXPECT_EQ(register_.Verdier(L"ARCHICAD 29"), foer);
    EXPECT_EQ(PluginLogg(), "oppdaterer: Add-On Manager-listen i \"ARCHICAD 29\" kan ikke leses (\"Include "
                            "Number\" er ikke et desimaltall lagret som tekst) - peker ikke om\r\n");
    // ErRegistrert goes by the entries and does not need a readable count. If it gave up on such a
    // list, a file that is still pointed to would be reported as unregistered.
    EXPECT_TRUE(ErRegistrert(gammel));
}

TEST_F(Registrering, ErRegistrertSeesEntriesBeyondTheCount) {
    const std::wstring fil = Fil(L"Skarvlin-0.10.1-ac29.apx");
    register_.LagVersjon(L"ARCHICAD 29", {L"lan.flat:///C:/Annen/a.apx"});
    EXPECT_FALSE(ErRegistrert(fil));
    // The count is 1 and numbers 2 and 3 are missing, yet the entry is found: neither the count
    // nor a gap ends the search.
    register_.SettVerdi(L"ARCHICAD 29", L"#4.", Adresse(L"Skarvlin-0.10.1-ac29.apx"));
    EXPECT_TRUE(ErRegistrert(fil));
}

TEST_F(Registrering, PekOmRegistreringerTouchesOnlyOwnFilesOfTheFolderInVersion29) {
    TestSupport::TempMappe annenMappe;
    Fil(L"Skarvlin.apx");
    Fil(L"Skarvlin-0.10.1-ac29.apx");
    Fil(L"Annen.apx");
    Fil(L"Skarvlin-ac29.apx");
    std::filesystem::create_directories(mappe_.Fil(L"under"));
    Fil(L"under\\Skarvlin.apx");
    SkrivFil(annenMappe.Fil(L"Skarvlin.apx"), "apx");
    const std::wstring ny = Adresse(L"Skarvlin-0.10.2-ac29.apx");
    // The positions matter, since slots 0 and 6 are the ones expected to change and slot 5 already
    // holds the new address. The others must stay: another name, the same name in another folder
    // or a subfolder, a name with "-ac29" but no version number, an address without a file name,
    // and plain text.
    const std::vector<std::wstring> foer29 = {
        Adresse(L"Skarvlin.apx"),
        Adresse(L"Annen.apx"),
        Bred(LagLanFlatUrl(annenMappe.Fil(L"Skarvlin.apx"))),
        Adresse(L"under\\Skarvlin.apx"),
        Adresse(L"Skarvlin-ac29.apx"),
        ny,
        Adresse(L"Skarvlin-0.10.1-ac29.apx"),
        L"lan.flat:///C:/",
        L"ikke en adresse",
    };
    register_.LagVersjon(L"ARCHICAD 29", foer29);
    // Points to an own file of the right folder, so only its version number keeps it from being
    // changed.
    register_.LagVersjon(L"ARCHICAD 28", {Adresse(L"Skarvlin.apx")});
    register_.LagVersjon(L"ARCHICAD 29 NOR", {}, false);

    const Ompeking resultat = PekOmRegistreringer(mappe_.Sti(), UpdaterTest::Smal(ny));
    EXPECT_EQ(resultat.endret, 2);
    EXPECT_EQ(resultat.allerede, 1);
    // Changed entries keep their place and number, so the expected list is the old one with two
    // slots replaced.
    std::vector<std::wstring> etter = foer29;
    etter[0] = ny;
    etter[6] = ny;
    EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 29"), etter);
    EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 28"), (std::vector<std::wstring>{Adresse(L"Skarvlin.apx")}));
    EXPECT_EQ(register_.Antall(L"ARCHICAD 29 NOR"), L"<mangler>");

    // A second run changes nothing: the two entries changed before now count together with the one
    // that was right from the start, which makes three.
    const Ompeking igjen = PekOmRegistreringer(mappe_.Sti(), UpdaterTest::Smal(ny));
    EXPECT_EQ(igjen.endret, 0);
    EXPECT_EQ(igjen.allerede, 3);
}

TEST_F(Registrering, RegistrerForVersjonChoosesTheNewestOwnFileForThatVersion) {
    const std::wstring eldre = Fil(L"Skarvlin-0.10.1-ac30.apx");
    const std::wstring nyere = Fil(L"Skarvlin-0.10.2-ac30.apx");
    const std::wstring annen = Fil(L"Annen-ac30.apx");
    const std::wstring for29 = Fil(L"Skarvlin-0.10.3-ac29.apx");
    // The two files that must not be chosen get the latest times. Picking by time alone would take
    // the one for 29 at 400 or the foreign one at 300; among the own files for 30, 200 wins over
    // 100.
    UpdaterTest::SettSkrivetid(eldre, 100);
    UpdaterTest::SettSkrivetid(nyere, 200);
    UpdaterTest::SettSkrivetid(annen, 300);
    UpdaterTest::SettSkrivetid(for29, 400);
    register_.LagVersjon(L"ARCHICAD 30", {L"lan.flat:///C:/Annen/a.apx"});
    register_.LagVersjon(L"ARCHICAD 30 NOR", {}, false);
    register_.LagVersjon(L"ARCHICAD 29");

    // The result counts registry keys, not files: both "ARCHICAD 30" and "ARCHICAD 30 NOR" carry
    // version 30 and get the same address, the second one without having had a list.
    EXPECT_EQ(RegistrerForVersjon(mappe_.Sti(), 30), 2);
    EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 30"),
              (std::vector<std::wstring>{L"lan.flat:///C:/Annen/a.apx", Adresse(L"Skarvlin-0.10.2-ac30.apx")}));
    EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 30 NOR"),
              (std::vector<std::wstring>{Adresse(L"Skarvlin-0.10.2-ac30.apx")}));
    EXPECT_TRUE(register_.Oppforinger(L"ARCHICAD 29").empty());
    EXPECT_EQ(RegistrerForVersjon(mappe_.Sti(), 31), 0);
}

TEST_F(Registrering, APathWithoutAnAsciiAddressIsSkippedAndLogged) {
    TestSupport::TempMappe rot;
    const std::wstring mappe = rot.Fil(L"Tillegg \u00f8");
    std::filesystem::create_directories(mappe);
    SkrivFil(mappe + L"\\Skarvlin-1.0-ac30.apx", "apx");
    register_.LagVersjon(L"ARCHICAD 30");
    // Needed because on a volume with 8.3 names the file would get an ASCII address through its
    // short form and be registered after all.
    UtenKortnavn utenKortnavn;
    EXPECT_EQ(RegistrerForVersjon(mappe, 30), 0);
    EXPECT_TRUE(register_.Oppforinger(L"ARCHICAD 30").empty());
    EXPECT_EQ(PluginLogg(), "oppdaterer: kan ikke lage lan.flat-URL for apx-stien (ikke-ASCII uten 8.3-kortsti) - "
                            "hopper over registrering\r\n");
}

TEST_F(Registrering, ErRegistrertComparesLongPathsIgnoringCase) {
    const std::wstring fil = Fil(L"Skarvlin-0.10.1-ac29.apx");
    const std::wstring kort = KortSti(fil);
    ASSERT_FALSE(kort.empty());
    // The entry holds the short path while the calls below pass the long one, so a plain text
    // comparison would not find it. That is also why the test stops above if there is no short
    // form.
    register_.LagVersjon(L"ARCHICAD 28", {L"lan.flat:///C:/annet.apx", Bred(LagLanFlatUrl(kort))});
    EXPECT_TRUE(ErRegistrert(fil));
    // Swaps the last four characters, ".apx", for upper case; the rest of the path is unchanged.
    EXPECT_TRUE(ErRegistrert(fil.substr(0, fil.size() - 4) + L".APX"));
    EXPECT_FALSE(ErRegistrert(Fil(L"Skarvlin.apx")));
}

TEST_F(Registrering, NewlyInstalledChosenVersionsAreRegisteredAndAllNewOnesSeen) {
    Fil(L"Skarvlin-0.10.1-ac28.apx");
    Fil(L"Skarvlin-0.10.1-ac29.apx");
    Fil(L"Skarvlin-0.10.1-ac30.apx");
    register_.LagVersjon(L"ARCHICAD 28");
    register_.LagVersjon(L"ARCHICAD 29");
    register_.LagVersjon(L"ARCHICAD 30");
    SkrivFil(mappe_.Fil(L"generasjoner.cfg"), "valgt=28,29\r\nsett=28\r\n");

    // Waiting versions are those installed and chosen but not yet seen: of 28, 29 and 30, 28 is
    // already seen and 30 is not chosen, which leaves 29. This must be asked before
    // OppdaterGenerasjoner, which marks 29 as seen.
    EXPECT_EQ(VentendeGenerasjoner(mappe_.Sti()), (Tallmengde{29}));
    OppdaterGenerasjoner(mappe_.Sti());
    // Version 28 is chosen and its list is empty, but it has been seen before, so it is not
    // registered again. An entry that was removed from a seen version thus stays removed.
    EXPECT_TRUE(register_.Oppforinger(L"ARCHICAD 28").empty());
    EXPECT_EQ(register_.Oppforinger(L"ARCHICAD 29"),
              (std::vector<std::wstring>{Adresse(L"Skarvlin-0.10.1-ac29.apx")}));
    EXPECT_TRUE(register_.Oppforinger(L"ARCHICAD 30").empty());
    // Version 30 is marked as seen although it was not chosen and got no entry. The choice itself
    // is not changed.
    EXPECT_EQ(LesFil(mappe_.Fil(L"generasjoner.cfg")), "valgt=28,29\r\nsett=28,29,30\r\n");
    EXPECT_EQ(PluginLogg(), "oppdaterer: ny Archicad 29 funnet - registrerte i 1 nokkel(er)\r\n");
    EXPECT_TRUE(VentendeGenerasjoner(mappe_.Sti()).empty());
    // Three add-on files and the generations file: rewriting the latter leaves no extra file in
    // the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mappe_.Sti()), {}), 4);
}

TEST_F(Registrering, TheGenerationsFileIsLeftAloneWithoutAChoiceOrANewVersion) {
    register_.LagVersjon(L"ARCHICAD 29");
    struct Tilfelle {
        const char* innhold;
    };
    // In the first two cases nothing is chosen, so the installed 29 is not even added to the seen
    // versions. In the third, 29 is chosen but already seen. The whole text is compared, so a
    // rewrite of the same sets in another layout would also fail.
    const Tilfelle tilfeller[] = {{"valgt=\nsett=\n"}, {"sett=28\n"}, {"valgt=29\nsett=29,30\n"}};
    for (const auto& t : tilfeller) {
        SkrivFil(mappe_.Fil(L"generasjoner.cfg"), t.innhold);
        OppdaterGenerasjoner(mappe_.Sti());
        EXPECT_EQ(LesFil(mappe_.Fil(L"generasjoner.cfg")), t.innhold);
    }
    // With no file there is no choice either, and the call must not create one.
    std::filesystem::remove(mappe_.Fil(L"generasjoner.cfg"));
    OppdaterGenerasjoner(mappe_.Sti());
    EXPECT_FALSE(TestSupport::FilFinnes(mappe_.Fil(L"generasjoner.cfg")));
    EXPECT_EQ(PluginLogg(), "");
}
