// The updater's file work: digests, signatures, unpacking with tar, the
// engine's release folder, the new add-on file and tidying the folder.
#include "Fixtur.hpp"

#include "Updater/Arkiv.hpp"
#include "Updater/Installasjon.hpp"
#include "Updater/Navn.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <functional>

using TestSupport::FilFinnes;
using TestSupport::LesFil;
using TestSupport::SkrivFil;
using UpdaterTest::Filer;
using UpdaterTest::Utgivelse;

namespace {

// The stop flag for installs that should run to their end. Tests of a stop pass an atomic of their
// own and change it from the callback.
const std::atomic<bool> kIkkeStopp{false};

// The digest is the one listed for the archive named here, so a test gets a digest mismatch by
// installing one archive with the artefact of another.
Artefakt Motorartefakt(const std::string& zip, const std::string& versjon = "0.10.2") {
    return {"/motor.zip", UpdaterTest::UtgivelseDigest(zip), versjon};
}

class Installasjon : public TestSupport::StandinTest {
protected:
    static void SetUpTestSuite() {
        UpdaterTest::InstallerTarStandin();
        UpdaterTest::StolPaTestutgivere();
    }

    Installasjon() {
        std::filesystem::create_directories(motorRot_);
        std::filesystem::create_directories(tillegg_);
        std::filesystem::create_directories(arbeid_);
    }

    // Pairs the archive with its own digest, so a refusal seen through this helper comes from the
    // archive's contents and not from a mismatch. It reads motorRot_ at the time of the call, so a
    // test may point that elsewhere first.
    Motorutfall Installer(const std::string& zip, std::wstring& exe, const Stopp& stopp = {kIkkeStopp, {}}) {
        return InstallerMotor(Utgivelse(UpdaterTest::Bred(zip)), motorRot_, Motorartefakt(zip), stopp, exe);
    }

    // Must stay declared before the three paths: members are initialised in declaration order, and
    // the paths are built from it.
    TestSupport::TempMappe rot_;
    std::wstring motorRot_ = rot_.Fil(L"motorrot");
    std::wstring tillegg_ = rot_.Fil(L"Tillegg");
    std::wstring arbeid_ = rot_.Fil(L"arbeid");
};

} // namespace

TEST(Digester, Sha256HexGivesLowerCaseHex) {
    // The published SHA-256 values of the empty text and of "abc" tie the function to the standard
    // and to lower-case digits.
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex(std::string("a\0b", 3)), Sha256Hex(std::string("a\0b", 3)));
    // The three-byte text has a null in its middle. Hashing that stopped at the null would give
    // the digest of "a", so this shows that the length decides.
    EXPECT_NE(Sha256Hex(std::string("a\0b", 3)), Sha256Hex("a"));
}

// The signer's chain must end in a trusted root. Wine's trust provider
// accepts a file signed by an unknown self-signed certificate, so the
// "ukjent-rot" case (the expected name, a root nobody trusts) is refused by
// the add-on's own reading of the verified chain.
TEST(Signaturer, OnlyAnUntouchedFileSignedByExactlyThePublisherPasses) {
    // This test has no fixture to trust the roots for it; the call does nothing if another suite
    // made it earlier.
    UpdaterTest::StolPaTestutgivere();
    ASSERT_FALSE(ForventetUtgiver().empty());
    struct Tilfelle {
        const wchar_t* fil;
        bool gyldig;
    };
    // One good file against files that each miss in a way of their own. A path that does not exist
    // and a plain JSON file count as not signed; neither is a separate kind of error.
    const Tilfelle tilfeller[] = {
        {L"Skarvlin-signert.apx", true},       {L"Skarvlin-usignert.apx", false},
        {L"Skarvlin-endret.apx", false},       {L"Skarvlin-lengre-navn.apx", false},
        {L"Skarvlin-annen.apx", false},        {L"finnes-ikke.apx", false},
        {L"Skarvlin-ukjent-rot.apx", false},
        {L"artefakter.json", false},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(SjekkSignatur(Utgivelse(t.fil)), t.gyldig) << UpdaterTest::Smal(t.fil);
    }
    // The name decides: the longer name passes when it is the one asked for,
    // and a part of the real name does not.
    EXPECT_TRUE(SjekkSignatur(Utgivelse(L"Skarvlin-lengre-navn.apx"), ForventetUtgiver() + L" Ltd"));
    // Dropping the first character leaves a text that is contained in the signer's name, so this
    // fails if the comparison ever becomes a substring search.
    EXPECT_FALSE(SjekkSignatur(Utgivelse(L"Skarvlin-signert.apx"), ForventetUtgiver().substr(1)));
    // An empty expected name must refuse the file, not act as "any publisher".
    EXPECT_FALSE(SjekkSignatur(Utgivelse(L"Skarvlin-signert.apx"), L""));
}

TEST_F(Installasjon, FinnMotorExeLooksAtTheTopAndOneFolderDown) {
    struct Tilfelle {
        std::wstring fil;
        bool funnet;
    };
    const Tilfelle tilfeller[] = {
        {L"SkarvlinVert.exe", true},
        {L"pakke\\SkarvlinVert.exe", true},
        {L"a\\b\\SkarvlinVert.exe", false},
        {L"pakke\\Annet.exe", false},
    };
    for (const auto& t : tilfeller) {
        // A new folder for each case, or the program from an earlier case would be found again.
        // The file holds just the text "exe", so the search goes by name and place and does not
        // look at the content.
        TestSupport::TempMappe mappe;
        SkrivFil(mappe.Fil(t.fil), "exe");
        EXPECT_EQ(FinnMotorExe(mappe.Sti()), t.funnet ? mappe.Fil(t.fil) : L"") << UpdaterTest::Smal(t.fil);
    }
    // A folder that does not exist gives the same empty answer as one without the engine.
    EXPECT_EQ(FinnMotorExe(rot_.Fil(L"finnes-ikke")), L"");
}

// PakkUtMedTar only runs tar: the refusals here are the stand-in tar's (as
// Windows' own tar refuses these entries). The add-on's own check of the
// entries, which does not rely on tar, is UnsafeArchiveEntriesAreRefusedBeforeTarRuns.
TEST_F(Installasjon, TarUnpacksAnArchiveAndRefusesUnsafeEntries) {
    struct Tilfelle {
        const wchar_t* zip;
        bool ok;
    };
    const Tilfelle tilfeller[] = {
        {L"motor.zip", true},
        {L"motor-topp.zip", true},
        {L"motor-farlig-foreldre.zip", false},
        {L"motor-farlig-absolutt.zip", false},
        {L"motor-farlig-stasjon.zip", false},
        {L"motor-farlig-strom.zip", false},
        {L"motor-farlig-lenke.zip", false},
        {L"motor-ikke-zip.zip", false},
        {L"finnes-ikke.zip", false},
    };
    for (const auto& t : tilfeller) {
        TestSupport::TempMappe ytre;
        const std::wstring maal = ytre.Fil(L"inn\\ut");
        std::filesystem::create_directories(maal);
        EXPECT_EQ(PakkUtMedTar(Utgivelse(t.zip), maal), t.ok) << UpdaterTest::Smal(t.zip);
        if (t.ok) {
            EXPECT_FALSE(FinnMotorExe(maal).empty()) << UpdaterTest::Smal(t.zip);
        } else {
            // A refusal leaves nothing behind, not even sound entries that come before the bad
            // one.
            EXPECT_EQ(Filer(ytre.Sti()), (std::vector<std::wstring>{L"inn\\", L"inn\\ut\\"}))
                << UpdaterTest::Smal(t.zip);
        }
    }
    EXPECT_EQ(Filer(rot_.Fil(L"motorrot")), std::vector<std::wstring>{});
}

TEST_F(Installasjon, UnpackingIntoAMissingFolderFails) {
    // Unpacking does not make its target folder; the caller has to create it first.
    EXPECT_FALSE(PakkUtMedTar(Utgivelse(L"motor.zip"), rot_.Fil(L"mangler")));
}

TEST_F(Installasjon, AHangingTarIsKilledAtItsDeadline) {
    TestSupport::MiljoVariabel heng(L"SKARVLIN_TAR_HENG", L"1");
    // The third argument shortens the deadline, so the test does not wait out the usual one. A tar
    // that is killed must count as a failure.
    EXPECT_FALSE(PakkUtMedTar(Utgivelse(L"motor.zip"), arbeid_, 300));
    EXPECT_EQ(Filer(arbeid_), std::vector<std::wstring>{});
}

TEST_F(Installasjon, ANewEngineReleaseGetsItsOwnFolder) {
    std::wstring exe;
    ASSERT_EQ(Installer("motor.zip", exe), Motorutfall::Klar);
    // The folder name joins the version and the first 16 digits of the archive's digest, so two
    // different archives with the same version number do not share a folder.
    const std::wstring mappe = motorRot_ + L"\\SkarvlinRelease-0.10.2-" +
                               UpdaterTest::Bred(UpdaterTest::UtgivelseDigest("motor.zip").substr(0, 16));
    EXPECT_EQ(Utgivelsesmappe(motorRot_, Motorartefakt("motor.zip")), mappe);
    EXPECT_EQ(exe, mappe + L"\\SkarvlinVert\\SkarvlinVert.exe");
    EXPECT_EQ(Filer(motorRot_),
              (std::vector<std::wstring>{Filnavn(mappe) + L"\\", Filnavn(mappe) + L"\\SkarvlinVert\\",
                                         Filnavn(mappe) + L"\\SkarvlinVert\\LESMEG.txt",
                                         Filnavn(mappe) + L"\\SkarvlinVert\\SkarvlinVert.exe"}));
    EXPECT_TRUE(SjekkSignatur(exe));

    // The same release again reuses the folder once it matches the archive:
    // tar is not started again.
    const std::wstring tarLogg = rot_.Fil(L"tar.logg");
    // Set after the first install, so a log file could come from the second one alone.
    TestSupport::MiljoVariabel logg(L"SKARVLIN_TAR_LOGG", tarLogg.c_str());
    std::wstring igjen;
    EXPECT_EQ(Installer("motor.zip", igjen), Motorutfall::Klar);
    EXPECT_EQ(igjen, exe);
    EXPECT_FALSE(FilFinnes(tarLogg));
    // Without the archive to check it against, the folder is not used.
    EXPECT_EQ(InstallerMotor(rot_.Fil(L"finnes-ikke.zip"), motorRot_, Motorartefakt("motor.zip"),
                             {kIkkeStopp, {}}, igjen),
              Motorutfall::KontrollFeilet);
    // The variable held a valid path from the install just before. A failure must clear it, so
    // that a caller does not go on with an engine that was not checked.
    EXPECT_EQ(igjen, L"");
    // The refusal leaves the finished folder in place: an archive that cannot be read says nothing
    // against the files already unpacked.
    EXPECT_TRUE(SjekkSignatur(exe));
}

// The package on disk is hashed again before it is read: one that is not the
// downloaded release is never unpacked.
TEST_F(Installasjon, AnArchiveThatNoLongerMatchesItsDigestIsNotUnpacked) {
    const std::wstring tarLogg = rot_.Fil(L"tar.logg");
    TestSupport::MiljoVariabel logg(L"SKARVLIN_TAR_LOGG", tarLogg.c_str());
    std::wstring exe;
    // Starts as true so that the false below shows that the call wrote it. A package refused for
    // its contents reports true instead, as the test of unsafe entries expects.
    bool varig = true;
    // The file is motor-topp.zip but the artefact carries the digest of motor.zip.
    EXPECT_EQ(InstallerMotor(Utgivelse(L"motor-topp.zip"), motorRot_, Motorartefakt("motor.zip"), {kIkkeStopp, {}},
                             exe, 120000, &varig),
              Motorutfall::KontrollFeilet);
    EXPECT_FALSE(varig);
    EXPECT_FALSE(FilFinnes(tarLogg));
    EXPECT_EQ(Filer(motorRot_), std::vector<std::wstring>{});
}

TEST_F(Installasjon, AReleaseFolderIsMadeUnderAMissingEngineRoot) {
    // The fixture has already made its own engine root, so the path is changed to one that nobody
    // has created.
    motorRot_ = rot_.Fil(L"ny-rot");
    std::wstring exe;
    ASSERT_EQ(Installer("motor-topp.zip", exe), Motorutfall::Klar);
    EXPECT_EQ(Filnavn(exe), L"SkarvlinVert.exe");
    // In this archive the program lies at the top, so its folder is the release folder itself; in
    // motor.zip it lies one level down, in SkarvlinVert.
    EXPECT_EQ(Mappe(exe), Utgivelsesmappe(motorRot_, Motorartefakt("motor-topp.zip")));
}

TEST_F(Installasjon, ARefusedEngineLeavesNoStagingFolder) {
    struct Tilfelle {
        const char* zip;
        Motorutfall utfall;
    };
    // The outcome tells how far the package came: KontrollFeilet for archives that unpack but hold
    // no acceptable engine, UtpakkingFeilet for those refused before or during unpacking.
    const Tilfelle tilfeller[] = {
        {"motor-endret.zip", Motorutfall::KontrollFeilet},
        {"motor-usignert.zip", Motorutfall::KontrollFeilet},
        {"motor-lengre-navn.zip", Motorutfall::KontrollFeilet},
        {"motor-ukjent-rot.zip", Motorutfall::KontrollFeilet},
        {"motor-dyp.zip", Motorutfall::KontrollFeilet},
        {"motor-uten-exe.zip", Motorutfall::KontrollFeilet},
        {"motor-farlig-foreldre.zip", Motorutfall::UtpakkingFeilet},
        {"motor-farlig-lenke.zip", Motorutfall::UtpakkingFeilet},
        {"motor-ikke-zip.zip", Motorutfall::UtpakkingFeilet},
    };
    for (const auto& t : tilfeller) {
        std::wstring exe = L"fra foer";
        EXPECT_EQ(Installer(t.zip, exe), t.utfall) << t.zip;
        EXPECT_EQ(Filer(motorRot_), std::vector<std::wstring>{}) << t.zip;
        // Looks beside the engine root as well, for files that escaped from it. The sort goes by
        // character code, which puts the capital T before the lower-case names.
        EXPECT_EQ(Filer(rot_.Sti()), (std::vector<std::wstring>{L"Tillegg\\", L"arbeid\\", L"motorrot\\"}))
            << t.zip;
    }
}

TEST_F(Installasjon, AStagingFolderLeftBehindIsReplaced) {
    // The staging folder is the release folder's path with ".staging" added. The test relies on
    // that exact name; with another one it would pass without touching the replacement.
    const std::wstring mellom = Utgivelsesmappe(motorRot_, Motorartefakt("motor.zip")) + L".staging";
    // The old program lies one folder down, where FinnMotorExe would accept it, so unpacking on
    // top of the leftover could pick the wrong engine.
    SkrivFil(mellom + L"\\gammel\\SkarvlinVert.exe", "gammel");
    std::wstring exe;
    ASSERT_EQ(Installer("motor.zip", exe), Motorutfall::Klar);
    EXPECT_FALSE(FilFinnes(mellom));
    EXPECT_EQ(Filer(Mappe(exe)), (std::vector<std::wstring>{L"LESMEG.txt", L"SkarvlinVert.exe"}));
}

TEST_F(Installasjon, AStopBeforeTheRenameDropsTheUnpackedEngine) {
    std::atomic<bool> stopp{false};
    std::vector<Stoppunkt> sett;
    std::wstring exe;
    // The callback raises the flag, so the install has to read the flag after it has reported the
    // point, not before.
    EXPECT_EQ(Installer("motor.zip", exe, {stopp, [&](Stoppunkt p) {
                                               sett.push_back(p);
                                               stopp = true;
                                           }}),
              Motorutfall::KontrollFeilet);
    // Exactly one stop point is reported, and it comes before the rename; an install that went on
    // past it would report more or leave a folder.
    EXPECT_EQ(sett, std::vector<Stoppunkt>{Stoppunkt::FoerFlytting});
    EXPECT_EQ(Filer(motorRot_), std::vector<std::wstring>{});
}

// A release folder that is already there (left by a run that did not finish,
// or made by another user where the engine root is shared) is used only when
// it holds exactly the archive's files; otherwise it is unpacked afresh.
TEST_F(Installasjon, AReleaseFolderIsReusedOnlyWhenItHoldsExactlyTheArchive) {
    const std::wstring mappe = Utgivelsesmappe(motorRot_, Motorartefakt("motor.zip"));
    const std::vector<std::wstring> arkivet{L"SkarvlinVert\\", L"SkarvlinVert\\LESMEG.txt",
                                            L"SkarvlinVert\\SkarvlinVert.exe"};
    struct Tilfelle {
        const char* navn;
        // Changes the finished release folder, whose path it is given, between the two installs.
        std::function<void(const std::wstring&)> endre;
        const char* avvik; // the log's reason; "" when the folder is reused
    };
    const Tilfelle tilfeller[] = {
        {"urort", [](const std::wstring&) {}, ""},
        {"fremmed DLL ved motoren",
         [](const std::wstring& m) { SkrivFil(m + L"\\SkarvlinVert\\version.dll", "fremmed"); },
         "a file the archive does not hold: SkarvlinVert\\version.dll"},
        {"motoren byttet ut",
         [](const std::wstring& m) { SkrivFil(m + L"\\SkarvlinVert\\SkarvlinVert.exe", "annet program"); },
         "a file that differs from the archive: SkarvlinVert\\SkarvlinVert.exe"},
        {"en fil endret med samme storrelse",
         [](const std::wstring& m) {
             std::string tekst = LesFil(m + L"\\SkarvlinVert\\LESMEG.txt");
             // Flips the lowest bit of the first character: "S" (0x53) becomes "R" (0x52). The
             // size stays the same, so comparing sizes would miss it and the content has to be
             // compared.
             tekst[0] ^= 1;
             SkrivFil(m + L"\\SkarvlinVert\\LESMEG.txt", tekst);
         },
         "a file that differs from the archive: SkarvlinVert\\LESMEG.txt"},
        {"en fil mangler",
         [](const std::wstring& m) { DeleteFileW((m + L"\\SkarvlinVert\\LESMEG.txt").c_str()); },
         "a file of the archive is missing: SkarvlinVert\\LESMEG.txt"},
        {"en fremmed mappe",
         [](const std::wstring& m) { std::filesystem::create_directories(m + L"\\plugins"); },
         "a folder the archive does not hold: plugins"},
        {"bare en annen fil",
         [](const std::wstring& m) {
             // Removes the whole folder and makes it again with one foreign file. The archive's
             // files are then missing too, but the reason in the log is the foreign file, so such
             // files are reported first.
             SlettMappe(m);
             SkrivFil(m + L"\\annet.txt", "fra foer");
         },
         "a file the archive does not hold: annet.txt"},
    };
    for (const auto& t : tilfeller) {
        // Each case starts without an engine root, so the first install unpacks afresh and does
        // not meet the folder the previous case changed.
        SlettMappe(motorRot_);
        std::wstring exe;
        ASSERT_EQ(Installer("motor.zip", exe), Motorutfall::Klar) << t.navn;
        const std::string original = LesFil(exe);
        t.endre(mappe);
        // Taken after the first install, so that the text cut out below belongs to the second one
        // alone.
        const std::string loggFoer = PluginLogg();
        ASSERT_EQ(Installer("motor.zip", exe), Motorutfall::Klar) << t.navn;
        EXPECT_EQ(exe, mappe + L"\\SkarvlinVert\\SkarvlinVert.exe") << t.navn;
        // Checks the exact list, so a foreign file must be gone after the repair; unpacking over
        // the old folder would leave it there.
        EXPECT_EQ(Filer(mappe), arkivet) << t.navn;
        EXPECT_TRUE(LesFil(exe) == original) << t.navn;
        EXPECT_TRUE(SjekkSignatur(exe)) << t.navn;
        EXPECT_FALSE(FilFinnes(mappe + L".staging")) << t.navn;
        const std::string nytt = PluginLogg().substr(loggFoer.size());
        if (*t.avvik == '\0') {
            // Reuse is silent: an untouched folder must add no line to the log.
            EXPECT_EQ(nytt, "") << t.navn;
        } else {
            EXPECT_EQ(nytt, "oppdaterer: utgivelsesmappen " + UpdaterTest::Smal(Filnavn(mappe)) + " brukes ikke: " +
                                t.avvik + "\r\n")
                << t.navn;
        }
    }
}

// The add-on checks the archive's entries itself before tar sees it: an
// entry that would land outside the folder, or a link, refuses the whole
// package, and tar is never started (the stand-in tar would refuse these
// too, so only its log shows whose refusal it was).
TEST_F(Installasjon, UnsafeArchiveEntriesAreRefusedBeforeTarRuns) {
    const std::wstring tarLogg = rot_.Fil(L"tar.logg");
    TestSupport::MiljoVariabel logg(L"SKARVLIN_TAR_LOGG", tarLogg.c_str());
    struct Tilfelle {
        const char* zip;
        const char* grunn;
    };
    // The reasons quote the entry names as the archive holds them, with forward slashes. A name
    // with a colon, such as "SkarvlinVert.exe:skjult", would address an alternate data stream on
    // NTFS, which a folder listing does not show.
    const Tilfelle tilfeller[] = {
        {"motor-farlig-foreldre.zip", "an entry outside the folder: SkarvlinVert/../../utenfor.txt"},
        {"motor-farlig-absolutt.zip", "an entry outside the folder: /utenfor.txt"},
        {"motor-farlig-stasjon.zip", "an entry outside the folder: C:/utenfor.txt"},
        {"motor-farlig-strom.zip", "an entry outside the folder: SkarvlinVert/SkarvlinVert.exe:skjult"},
        {"motor-farlig-lenke.zip", "a link entry: SkarvlinVert/lenke"},
        {"motor-ikke-zip.zip", "not a ZIP archive"},
    };
    for (const auto& t : tilfeller) {
        const std::string loggFoer = PluginLogg();
        std::wstring exe;
        // Starts as false so that the true below must come from the call: the same package would
        // be refused again on another try.
        bool varig = false;
        EXPECT_EQ(InstallerMotor(Utgivelse(UpdaterTest::Bred(t.zip)), motorRot_, Motorartefakt(t.zip),
                                 {kIkkeStopp, {}}, exe, 120000, &varig),
                  Motorutfall::UtpakkingFeilet)
            << t.zip;
        EXPECT_TRUE(varig) << t.zip;
        EXPECT_EQ(PluginLogg().substr(loggFoer.size()), std::string("oppdaterer: motorpakken avvist: ") + t.grunn + "\r\n")
            << t.zip;
        EXPECT_EQ(Filer(motorRot_), std::vector<std::wstring>{}) << t.zip;
    }
    // Checked after all the cases, since a single start of tar in one of them would have made the
    // file.
    EXPECT_FALSE(FilFinnes(tarLogg));
    // A sound package does reach tar: the log above could have shown it.
    std::wstring exe;
    ASSERT_EQ(Installer("motor.zip", exe), Motorutfall::Klar);
    EXPECT_TRUE(FilFinnes(tarLogg));
}

TEST(Arkiv, FlushingAFolderReachesEveryFileOrFails) {
    TestSupport::TempMappe rot;
    // One file two levels down and one at the top, so that a flush which skipped subfolders would
    // miss the locked file below.
    SkrivFil(rot.Fil(L"a\\b\\c.txt"), "c");
    SkrivFil(rot.Fil(L"d.txt"), "d");
    EXPECT_TRUE(SpylMappe(rot.Sti()));
    EXPECT_FALSE(SpylMappe(rot.Fil(L"mangler")));
    // A file that another handle holds without sharing cannot be flushed.
    HANDLE laast = CreateFileW(rot.Fil(L"a\\b\\c.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    // Without a valid handle the file would not be locked, and the check after it would prove
    // nothing.
    ASSERT_NE(laast, INVALID_HANDLE_VALUE);
    // Share mode 0 makes every further open of the file fail. That one failure must make the whole
    // result false, though the other file can be flushed.
    EXPECT_FALSE(SpylMappe(rot.Sti()));
    CloseHandle(laast);
}

TEST(Arkiv, EntryNamesThatCouldLandOutsideTheFolderAreUnsafe) {
    struct Tilfelle {
        // A std::string and not a char pointer, because one of the names holds a null that would
        // otherwise end it.
        std::string navn;
        bool trygt;
    };
    // Two dots are unsafe when they are a whole path part: "a/../b" is refused but "..a/b.." is
    // not. Both slashes count as separators, as on Windows, and any colon refuses the name, which
    // covers drives such as "c:x" as well as streams.
    const Tilfelle tilfeller[] = {
        {"SkarvlinVert/SkarvlinVert.exe", true},
        {"a/b/c.txt", true},
        {"mappe/", true},
        {"..a/b..", true},
        {"./x", true},
        {"", false},
        {"/abs", false},
        {"\\abs", false},
        {"C:/x", false},
        {"c:x", false},
        {"a/../b", false},
        {"..", false},
        {"a/..", false},
        {"a\\..\\b", false},
        {"a/b:strom", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(ErTryggtArkivnavn(t.navn), t.trygt) << t.navn;
    }
}

TEST(Arkiv, TheDirectoryGivesEachEntrysPathSizeAndCrc) {
    std::vector<Arkivoppforing> innhold;
    std::string feil;
    ASSERT_TRUE(LesArkiv(Utgivelse(L"motor.zip"), innhold, feil)) << feil;
    ASSERT_EQ(innhold.size(), 3u);
    // A folder entry in a ZIP ends in a slash. The path comes back without it, and the separators
    // inside a path become backslashes.
    EXPECT_EQ(innhold[0].sti, L"SkarvlinVert");
    EXPECT_TRUE(innhold[0].erMappe);
    EXPECT_EQ(innhold[2].sti, L"SkarvlinVert\\LESMEG.txt");
    EXPECT_FALSE(innhold[2].erMappe);
    // 17 bytes with the line ending, so size and checksum are compared with values worked out from
    // the text and not read from the archive.
    const std::string lesmeg = "Skarvlin engine\r\n";
    EXPECT_EQ(innhold[2].storrelse, lesmeg.size());
    EXPECT_EQ(innhold[2].crc32, Crc32(0, lesmeg.data(), lesmeg.size()));
    // The standard check value of CRC-32. It ties Crc32 to the variant that ZIP uses; the
    // comparison above would not notice an error shared by both sides if the archive were made
    // with the same function.
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);

    // Cut short, the archive has no directory to read.
    TestSupport::TempMappe rot;
    const std::string hel = UpdaterTest::LesUtgivelse(L"motor.zip");
    // A ZIP is found through its end record of at least 22 bytes at the very end, so cutting off
    // 30 bytes removes that record.
    SkrivFil(rot.Fil(L"kort.zip"), hel.substr(0, hel.size() - 30));
    EXPECT_FALSE(LesArkiv(rot.Fil(L"kort.zip"), innhold, feil));
    EXPECT_EQ(feil, "not a ZIP archive");
    EXPECT_FALSE(LesArkiv(rot.Fil(L"finnes-ikke.zip"), innhold, feil));
    // A file that cannot be opened gets a reason of its own, apart from one that opens but is no
    // archive.
    EXPECT_EQ(feil, "the archive cannot be read");
}

namespace {

// Digest and bytes belong to the same signed file, so an install with these values passes the
// checks unless a test adds an obstacle. The engine path holds a letter outside ASCII to test the
// encoding of the configuration; the tests do not create that program.
struct Tilleggsoppsett {
    Artefakt apx{"/a.apx", UpdaterTest::UtgivelseDigest("Skarvlin-signert.apx"), "0.10.2"};
    std::string bytes = UpdaterTest::LesUtgivelse(L"Skarvlin-signert.apx");
    std::wstring motorExe = L"C:\\Motor \u00e6\\SkarvlinVert.exe";
};

} // namespace

TEST_F(Installasjon, TheNewAddOnFileAndItsConfigurationLandBesideTheRunningOne) {
    const Tilleggsoppsett o;
    NyttTillegg nytt;
    ASSERT_EQ(InstallerTillegg(tillegg_, arbeid_, o.apx, o.bytes, o.motorExe, "https://tjener.test", {kIkkeStopp, {}},
                               nytt),
              Tilleggsutfall::Klar);
    // The name is built from the artefact's version, not from anything inside the file.
    EXPECT_EQ(nytt.apx, tillegg_ + L"\\Skarvlin-0.10.2-ac29.apx");
    EXPECT_TRUE(LesFil(nytt.apx) == o.bytes) << "the add-on file is not the release's bytes";
    // The configuration is UTF-8 with CRLF line ends: the letter U+00E6 in the engine path becomes
    // the two bytes C3 A6.
    EXPECT_EQ(LesFil(nytt.apx + L".vert.cfg"),
              "vert_exe=C:\\Motor \xC3\xA6\\SkarvlinVert.exe\r\nbase_url=https://tjener.test\r\n");
    EXPECT_EQ(nytt.adresse, LagLanFlatUrl(nytt.apx));
    EXPECT_EQ(nytt.adresse.rfind("lan.flat:///", 0), 0u);
    // An exact list also shows that no ".tmp" file is left from writing the two files.
    EXPECT_EQ(Filer(tillegg_),
              (std::vector<std::wstring>{L"Skarvlin-0.10.2-ac29.apx", L"Skarvlin-0.10.2-ac29.apx.vert.cfg"}));
    EXPECT_EQ(Filer(arbeid_), std::vector<std::wstring>{});
}

TEST_F(Installasjon, ARefusedAddOnFileNeverReachesTheAddOnFolder) {
    for (const wchar_t* fil : {L"Skarvlin-usignert.apx", L"Skarvlin-endret.apx", L"Skarvlin-lengre-navn.apx"}) {
        // The digest fits the refused file itself, so the digest check passes and the signature is
        // what stops it.
        const Artefakt apx{"/a.apx", UpdaterTest::UtgivelseDigest(UpdaterTest::Smal(fil)), "0.10.2"};
        NyttTillegg nytt;
        EXPECT_EQ(InstallerTillegg(tillegg_, arbeid_, apx, UpdaterTest::LesUtgivelse(fil), L"C:\\m.exe", "https://t",
                                   {kIkkeStopp, {}}, nytt),
                  Tilleggsutfall::KontrollFeilet)
            << UpdaterTest::Smal(fil);
        EXPECT_EQ(Filer(tillegg_), std::vector<std::wstring>{});
        EXPECT_EQ(Filer(arbeid_), std::vector<std::wstring>{});
    }
}

TEST_F(Installasjon, AFileThatCannotBeWrittenIsRefused) {
    const Tilleggsoppsett o;
    // A folder that takes the temporary name makes the write fail. The test relies on the file
    // being written under ".tmp" before it gets its final name.
    std::filesystem::create_directories(tillegg_ + L"\\Skarvlin-0.10.2-ac29.apx.tmp");
    NyttTillegg nytt;
    EXPECT_EQ(InstallerTillegg(tillegg_, arbeid_, o.apx, o.bytes, o.motorExe, "https://t", {kIkkeStopp, {}}, nytt),
              Tilleggsutfall::KontrollFeilet);
    // The obstacle stays and nothing else appears; the cleanup does not remove what the run did
    // not make.
    EXPECT_EQ(Filer(tillegg_), std::vector<std::wstring>{L"Skarvlin-0.10.2-ac29.apx.tmp\\"});
}

TEST_F(Installasjon, AFailureAfterTheFileWasPlacedRemovesWhatThisRunMade) {
    const Tilleggsoppsett o;
    // The callback sets the flag to true at EtterTillegg and to false at other points, so the stop
    // comes when the add-on file is already in place.
    std::atomic<bool> stopp{false};
    NyttTillegg nytt;
    // Feilet and not KontrollFeilet: the file itself was accepted and the failure came later.
    EXPECT_EQ(InstallerTillegg(tillegg_, arbeid_, o.apx, o.bytes, o.motorExe, "https://t",
                               {stopp, [&](Stoppunkt p) { stopp = p == Stoppunkt::EtterTillegg; }}, nytt),
              Tilleggsutfall::Feilet);
    EXPECT_EQ(Filer(tillegg_), std::vector<std::wstring>{});

    // A configuration file that cannot be written.
    std::filesystem::create_directories(tillegg_ + L"\\Skarvlin-0.10.2-ac29.apx.vert.cfg.tmp");
    EXPECT_EQ(InstallerTillegg(tillegg_, arbeid_, o.apx, o.bytes, o.motorExe, "https://t", {kIkkeStopp, {}}, nytt),
              Tilleggsutfall::Feilet);
    EXPECT_EQ(Filer(tillegg_), std::vector<std::wstring>{L"Skarvlin-0.10.2-ac29.apx.vert.cfg.tmp\\"});
}

TEST_F(Installasjon, AFolderWithoutAnAsciiAddressGetsNoNewAddOnFile) {
    // Stands in for a volume without short names. A folder name with a letter outside ASCII then
    // has no ASCII form, and no address can be made for the registry.
    SettKortStiOppslag([](const std::wstring&) { return std::wstring(); });
    const Tilleggsoppsett o;
    const std::wstring mappe = rot_.Fil(L"Tillegg \u00f8");
    std::filesystem::create_directories(mappe);
    NyttTillegg nytt;
    EXPECT_EQ(InstallerTillegg(mappe, arbeid_, o.apx, o.bytes, o.motorExe, "https://t", {kIkkeStopp, {}}, nytt),
              Tilleggsutfall::Feilet);
    // The lookup is shared by the whole process, so it must be put back for later tests. The
    // checks before this line are EXPECT, which do not return early and skip it.
    SettKortStiOppslag({});
    EXPECT_TRUE(nytt.adresse.empty());
    EXPECT_EQ(Filer(mappe), std::vector<std::wstring>{});
}

TEST_F(Installasjon, AnIdenticalSignedFileAlreadyThereIsKeptAndNeverDeleted) {
    const Tilleggsoppsett o;
    const std::wstring maal = tillegg_ + L"\\Skarvlin-0.10.2-ac29.apx";
    SkrivFil(maal, o.bytes);
    SkrivFil(maal + L".vert.cfg", "vert_exe=gammel\r\n");
    // An old, fixed time makes a rewrite visible; with the current time, a rewritten file could
    // look unchanged.
    UpdaterTest::SettSkrivetid(maal, 5);
    const auto foer = std::filesystem::last_write_time(maal);

    // The same stop as in the test of a failure after placing, but here the file was there before
    // the run, so the cleanup must leave it and its configuration.
    std::atomic<bool> stopp{false};
    NyttTillegg nytt;
    EXPECT_EQ(InstallerTillegg(tillegg_, arbeid_, o.apx, o.bytes, o.motorExe, "https://t",
                               {stopp, [&](Stoppunkt p) { stopp = p == Stoppunkt::EtterTillegg; }}, nytt),
              Tilleggsutfall::Feilet);
    EXPECT_TRUE(LesFil(maal) == o.bytes) << "the add-on file is not the release's bytes";
    EXPECT_EQ(std::filesystem::last_write_time(maal), foer);
    EXPECT_TRUE(FilFinnes(maal + L".vert.cfg"));

    EXPECT_EQ(InstallerTillegg(tillegg_, arbeid_, o.apx, o.bytes, o.motorExe, "https://t", {kIkkeStopp, {}}, nytt),
              Tilleggsutfall::Klar);
    EXPECT_EQ(std::filesystem::last_write_time(maal), foer);
    // The configuration is renewed even though the add-on file is kept, because the engine path
    // and the server may have changed since.
    EXPECT_EQ(LesFil(maal + L".vert.cfg"),
              "vert_exe=C:\\Motor \xC3\xA6\\SkarvlinVert.exe\r\nbase_url=https://t\r\n");
}

TEST_F(Installasjon, ADifferentFileUnderTheReleaseNameIsReplaced) {
    const Tilleggsoppsett o;
    const std::wstring maal = tillegg_ + L"\\Skarvlin-0.10.2-ac29.apx";
    // Under the right name but with other bytes, as after a broken copy: the name alone must not
    // be enough to keep a file.
    SkrivFil(maal, "halvferdig");
    NyttTillegg nytt;
    EXPECT_EQ(InstallerTillegg(tillegg_, arbeid_, o.apx, o.bytes, o.motorExe, "https://t", {kIkkeStopp, {}}, nytt),
              Tilleggsutfall::Klar);
    EXPECT_TRUE(LesFil(maal) == o.bytes) << "the add-on file is not the release's bytes";
}

TEST_F(Installasjon, TidyingDeletesOnlyTheAddOnsOwnStaleFiles) {
    UpdaterTest::AddOnManagerRegister register_;
    // These stay for different reasons: in use, named by a registry entry, about to be registered,
    // or not named like this add-on's files. A configuration file stays when its add-on file does.
    const std::vector<std::wstring> beholdes = {
        L"Skarvlin.apx",                     // the running module, though no entry names it
        L"Skarvlin-0.9.5-ac29.apx",          // named by an Archicad 28 entry
        L"Skarvlin-0.10.1-ac30.apx",         // about to be registered for Archicad 30
        L"Annen.apx",
        L"Annen-1.0-ac29.apx",
        L"Annen.apx.tmp",
        L"x.tmp",
        L".tmp",
        L"generasjoner.cfg",
        L"Skarvlin-0.9.5-ac29.apx.vert.cfg",
        L"Skarvlin.apx.vert.cfg",
    };
    // Names are matched without regard to case. The ac31 file goes because only 30 is passed as
    // about to be registered, and leftover ".tmp" files go whatever their version.
    const std::vector<std::wstring> slettes = {
        L"Skarvlin-0.9-ac29.apx",    L"Skarvlin-0.9-ac29.apx.vert.cfg",       L"SKARVLIN-0.8-AC29.APX",
        L"Skarvlin-1.0-ac29.apx.tmp", L"Skarvlin-1.0-ac29.apx.vert.cfg.tmp", L"Skarvlin.apx.tmp",
        L"Skarvlin-0.10.1-ac31.apx",
    };
    for (const auto& n : beholdes) {
        // The content is a single letter, so the tidying has to decide by name and registry alone.
        SkrivFil(tillegg_ + L"\\" + n, "x");
    }
    for (const auto& n : slettes) {
        SkrivFil(tillegg_ + L"\\" + n, "x");
    }
    // A folder whose name fits a stale add-on file must be left alone.
    std::filesystem::create_directories(tillegg_ + L"\\Skarvlin-2.0-ac29.apx");
    register_.LagVersjon(L"ARCHICAD 28", {UpdaterTest::Bred(LagLanFlatUrl(tillegg_ + L"\\Skarvlin-0.9.5-ac29.apx"))});

    // The running module is given in another case than the file on disk, which must still protect
    // it.
    RyddGamle(tillegg_, tillegg_ + L"\\skarvlin.APX", {30});

    std::vector<std::wstring> igjen = beholdes;
    igjen.push_back(L"Skarvlin-2.0-ac29.apx\\");
    // The same order as Filer returns, needed because the folder was added at the end.
    std::sort(igjen.begin(), igjen.end());
    EXPECT_EQ(Filer(tillegg_), igjen);
    const std::string logg = PluginLogg();
    EXPECT_NE(logg.find("oppdaterer: ryddet gammel Skarvlin-0.9-ac29.apx\r\n"), std::string::npos) << logg;
    EXPECT_NE(logg.find("oppdaterer: ryddet gammel SKARVLIN-0.8-AC29.APX\r\n"), std::string::npos) << logg;
    EXPECT_NE(logg.find("oppdaterer: ryddet gammel Skarvlin-0.10.1-ac31.apx\r\n"), std::string::npos) << logg;
    // Seven files are deleted but three lines are logged: the add-on files get a line, while
    // configuration and temporary files go without one.
    EXPECT_EQ(std::count(logg.begin(), logg.end(), '\n'), 3) << logg;
}

TEST(Modulsti, TheRunningModuleAndItsFolder) {
    // The add-on's code is linked into this test program, so the module that
    // holds it is the program itself.
    wchar_t program[MAX_PATH];
    // A null module handle means the program that started the process.
    const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
    EXPECT_EQ(EgenModulsti(), std::wstring(program, n));

    struct Tilfelle {
        std::wstring sti;
        std::wstring mappe;
    };
    // Everything from the last backslash on is cut off, so a file at the root gives "C:" and
    // adding a backslash and the name gives the full path again. Without a backslash the text
    // comes back unchanged; forward slashes do not count as separators.
    const Tilfelle tilfeller[] = {
        {L"C:\\Tillegg\\Skarvlin.apx", L"C:\\Tillegg"},
        {L"C:\\Skarvlin.apx", L"C:"},
        {L"C:\\Tillegg\\", L"C:\\Tillegg"},
        {L"Skarvlin.apx", L"Skarvlin.apx"},
        {L"C:/Tillegg/Skarvlin.apx", L"C:/Tillegg/Skarvlin.apx"},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(Mappe(t.sti), t.mappe) << UpdaterTest::Smal(t.sti);
    }
}
