// The plugin log, the data folders, long paths and the atomic writes.
#include "Shared/Logg.hpp"

#include "support/StandinFixture.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

using TestSupport::FilFinnes;
using TestSupport::LesFil;
using TestSupport::MiljoVariabel;
using TestSupport::SkrivFil;
using TestSupport::TempMappe;
using TestSupport::Tilbakestill;

namespace {

// 5 * 1024 * 1024 bytes. A log of exactly this size is still appended to; one byte more makes the
// next line rotate it.
constexpr std::size_t kFemMiB = 5242880;

// APPDATA and LOCALAPPDATA point into a fresh folder for each test.
class DataMappeTest : public ::testing::Test {
protected:
    // Makes only the two parent folders. The Skarvlin folder below them is left to the code under
    // test, which has to create it when needed.
    DataMappeTest()
        : appData_(L"APPDATA", data_.Fil(L"roaming").c_str()),
          lokalData_(L"LOCALAPPDATA", data_.Fil(L"local").c_str()) {
        std::filesystem::create_directories(data_.Fil(L"roaming"));
        std::filesystem::create_directories(data_.Fil(L"local"));
    }

    std::wstring Roaming(const std::wstring& navn) const { return data_.Fil(L"roaming\\Skarvlin\\" + navn); }
    std::string Logg() const { return LesFil(Roaming(L"plugin_log.txt")); }

    // The order of these members matters. The two variables take their values from data_.Fil, so
    // data_ must be constructed first, and members are constructed in the order they are declared
    // here. Destruction runs the other way, so the folder object outlives both variables.
    TempMappe data_;
    MiljoVariabel appData_;
    MiljoVariabel lokalData_;
};

// Lists the names of files and folders alike, without their paths. They are sorted because
// directory_iterator promises no order and the callers compare whole lists. A folder that cannot
// be opened gives an empty list, since the error goes into feil.
std::vector<std::wstring> FilerI(const std::wstring& mappe) {
    std::vector<std::wstring> navn;
    std::error_code feil;
    for (const auto& oppforing : std::filesystem::directory_iterator(mappe, feil)) {
        navn.push_back(oppforing.path().filename().wstring());
    }
    std::sort(navn.begin(), navn.end());
    return navn;
}

// Splits at CR LF only, so a lone LF inside a message stays part of its line. For "a\r\nb\r\n" the
// result is "a" and "b", and start ends at 6, the size of the text; a last line without its CR LF
// leaves start short of the size and fails the check.
std::vector<std::string> DelLinjer(const std::string& tekst) {
    std::vector<std::string> linjer;
    std::size_t start = 0;
    for (std::size_t slutt; (slutt = tekst.find("\r\n", start)) != std::string::npos; start = slutt + 2) {
        linjer.push_back(tekst.substr(start, slutt - start));
    }
    EXPECT_EQ(start, tekst.size()) << "the log does not end in CR LF";
    return linjer;
}

} // namespace

// --- data folders ---

TEST_F(DataMappeTest, FolderIsVariablePlusSkarvlinAndIsCreated) {
    // These two calls come before the folder checks because the calls themselves create the
    // folders.
    EXPECT_EQ(AppDataMappe(), data_.Fil(L"roaming\\Skarvlin"));
    EXPECT_EQ(LokalDataMappe(), data_.Fil(L"local\\Skarvlin"));
    EXPECT_TRUE(std::filesystem::is_directory(data_.Fil(L"roaming\\Skarvlin")));
    EXPECT_TRUE(std::filesystem::is_directory(data_.Fil(L"local\\Skarvlin")));
}

TEST_F(DataMappeTest, UnusableVariableFallsBackToDriveCRoot) {
    // A value of 259 characters is still used; 260 is too long. Neither
    // folder exists, so nothing is created for them.
    const std::wstring basis = data_.Fil(L"finnes-ikke\\");
    // Keeps the subtraction on the next line from wrapping round, which would ask for an enormous
    // string.
    ASSERT_LT(basis.size(), 259u);
    const std::wstring lengde259 = basis + std::wstring(259 - basis.size(), L'a');
    const std::wstring lengde260 = lengde259 + L"a";

    struct Tilfelle {
        const wchar_t* beskrivelse;
        const wchar_t* verdi;
        std::wstring forventet;
    };
    const Tilfelle tilfeller[] = {
        {L"unset", nullptr, L"C:\\Skarvlin"},
        {L"empty", L"", L"C:\\Skarvlin"},
        {L"260 characters", lengde260.c_str(), L"C:\\Skarvlin"},
        {L"259 characters", lengde259.c_str(), lengde259 + L"\\Skarvlin"},
    };
    // The first three rows lead to a folder outside the temporary one, so this object is set up
    // before any call can reach it.
    const Tilbakestill rot(L"C:\\Skarvlin", L"C:\\Skarvlin\\plugin_log.txt");
    for (const auto& t : tilfeller) {
        // Overrides the fixture's value for one row only; both variables get the same value
        // because both functions must follow the same rule.
        MiljoVariabel roaming(L"APPDATA", t.verdi);
        MiljoVariabel lokal(L"LOCALAPPDATA", t.verdi);
        EXPECT_EQ(AppDataMappe(), t.forventet) << t.beskrivelse;
        EXPECT_EQ(LokalDataMappe(), t.forventet) << t.beskrivelse;
    }
    // The 259-character row returns a path below basis without making it. Nothing may have been
    // created there.
    EXPECT_FALSE(FilFinnes(basis));
}

TEST_F(DataMappeTest, WithoutAppDataTheLogGoesToDriveCRoot) {
    const Tilbakestill rot(L"C:\\Skarvlin", L"C:\\Skarvlin\\plugin_log.txt");
    {
        MiljoVariabel ingen(L"APPDATA", nullptr);
        LoggLinje("uten APPDATA");
    }
    // The log is appended to, so the expected text is whatever the file held beforehand plus the
    // new line. The test thus also works where such a log already exists.
    EXPECT_EQ(LesFil(L"C:\\Skarvlin\\plugin_log.txt"), rot.Innhold() + "uten APPDATA\r\n");
    EXPECT_FALSE(FilFinnes(Roaming(L"plugin_log.txt")));
}

// --- plugin log ---

TEST_F(DataMappeTest, EachMessageBecomesOneLineCutAt4096Bytes) {
    const std::string lang4096(4096, 'x');
    const std::string lang4097 = std::string(4096, 'y') + "z";
    struct Tilfelle {
        std::string melding;
        std::string linje;
    };
    // The limit counts bytes of the message, and the note comes on top of it. 4096 bytes pass
    // untouched; 4097 become the first 4096 followed by a note that gives the original length. A
    // line feed inside a message is kept as it is.
    const Tilfelle tilfeller[] = {
        {"", ""},
        {"panel: klar", "panel: klar"},
        {"to\nlinjer og \xC3\xA6\xC3\xB8\xC3\xA5", "to\nlinjer og \xC3\xA6\xC3\xB8\xC3\xA5"},
        {lang4096, lang4096},
        {lang4097, std::string(4096, 'y') + " ... [forkortet, 4097 bytes]"},
        {std::string(100000, 'q'), std::string(4096, 'q') + " ... [forkortet, 100000 bytes]"},
    };
    // All rows write to the same log, so the expected text grows with each one and the final
    // comparison covers order and appending too.
    std::string forventet;
    for (const auto& t : tilfeller) {
        LoggLinje(t.melding);
        forventet += t.linje + "\r\n";
    }
    EXPECT_EQ(Logg(), forventet);
}

TEST_F(DataMappeTest, RotatesOnlyAboveFiveMiB) {
    struct Tilfelle {
        std::size_t storrelse;
        bool roterer;
    };
    // The size is judged before the new line is added. At exactly 5242880 bytes the line is
    // appended and takes the file past the limit without a rotation.
    for (const auto& t : {Tilfelle{kFemMiB, false}, Tilfelle{kFemMiB + 1, true}}) {
        SCOPED_TRACE(t.storrelse);
        std::filesystem::create_directories(data_.Fil(L"roaming\\Skarvlin"));
        const std::string gammel(t.storrelse, 'g');
        SkrivFil(Roaming(L"plugin_log.txt"), gammel);
        // An older generation is already in place. A rotation replaces it, so just one previous
        // log is kept; without a rotation it must stay as it was.
        SkrivFil(Roaming(L"plugin_log.previous.txt"), "eldre generasjon\r\n");

        LoggLinje("neste");

        if (t.roterer) {
            EXPECT_EQ(Logg(), "neste\r\n");
            EXPECT_EQ(LesFil(Roaming(L"plugin_log.previous.txt")), gammel);
        } else {
            EXPECT_EQ(Logg(), gammel + "neste\r\n");
            EXPECT_EQ(LesFil(Roaming(L"plugin_log.previous.txt")), "eldre generasjon\r\n");
        }
    }
}

TEST_F(DataMappeTest, AnotherWritersGrowthIsSeenForRotationWhileTheLogStaysOpen) {
    LoggLinje("foer");
    // Another process appends past the rotation size while this one holds
    // the file open.
    const std::string fremmed(kFemMiB, 'f');
    // OPEN_EXISTING relies on the line logged above having created the file. FILE_APPEND_DATA
    // makes the write land after that line, and the share flags let this handle exist beside the
    // one the log holds.
    HANDLE annen = CreateFileW(Roaming(L"plugin_log.txt").c_str(), FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(annen, INVALID_HANDLE_VALUE);
    DWORD skrevet = 0;
    // Afterwards the file holds 6 + 5242880 bytes, just past the limit, although this process
    // itself has logged only the first 6.
    ASSERT_TRUE(WriteFile(annen, fremmed.data(), static_cast<DWORD>(fremmed.size()), &skrevet, nullptr));
    CloseHandle(annen);
    // The log looks at the file again a quarter-second after its last look.
    Sleep(400);

    // This line finds the grown file, so it rotates first and becomes the only line of the new
    // log.
    LoggLinje("etter");

    // Compared whole, reported by size: a failure would print megabytes.
    const std::string logg = Logg();
    const std::string forrige = LesFil(Roaming(L"plugin_log.previous.txt"));
    EXPECT_TRUE(logg == "etter\r\n") << "the log holds " << logg.size() << " bytes";
    EXPECT_TRUE(forrige == "foer\r\n" + fremmed) << "the previous generation holds " << forrige.size() << " bytes";
}

TEST_F(DataMappeTest, ALogRenamedOrDeletedWhileOpenStartsAgainUnderItsName) {
    // The user sends the log in (a rename, also what a move to the recycle
    // bin is) or clears it, while this process has it open.
    struct Tilfelle {
        const char* beskrivelse;
        bool flyttes;
    };
    for (const auto& t : {Tilfelle{"renamed", true}, Tilfelle{"deleted", false}}) {
        SCOPED_TRACE(t.beskrivelse);
        LoggLinje("gammel");
        const std::wstring flyttet = Roaming(L"sendt inn.txt");
        if (t.flyttes) {
            // Windows allows a rename or a delete of an open file only if its open handles share
            // deletion, so both branches also check how the log opens its file.
            ASSERT_TRUE(MoveFileExW(Roaming(L"plugin_log.txt").c_str(), flyttet.c_str(), MOVEFILE_REPLACE_EXISTING));
        } else {
            ASSERT_TRUE(DeleteFileW(Roaming(L"plugin_log.txt").c_str()));
        }
        // The log opens its name again a quarter-second after it opened it.
        Sleep(400);

        // Must go to a new file under the usual name and not follow the old handle into the
        // renamed or deleted one.
        LoggLinje("ny");

        EXPECT_EQ(Logg(), "ny\r\n");
        if (t.flyttes) {
            EXPECT_EQ(LesFil(flyttet), "gammel\r\n");
        }
        // Comes before the delete because a file deleted while a handle is open can keep its name
        // occupied until that handle closes. The second row has to start without a log.
        LukkLogg();
        DeleteFileW(Roaming(L"plugin_log.txt").c_str());
    }
}

TEST_F(DataMappeTest, EachLineGoesToTheFolderTheVariableNamesAtThatLine) {
    const std::wstring annen = data_.Fil(L"annen");
    std::filesystem::create_directories(annen);
    LoggLinje("1 roaming");
    {
        // The folder is looked up for each line, so the second line lands elsewhere while the
        // variable is changed. When it changes back, the third line is appended to the first log
        // and does not start it afresh.
        MiljoVariabel flyttet(L"APPDATA", annen.c_str());
        LoggLinje("2 annen");
    }
    LoggLinje("3 roaming");
    EXPECT_EQ(Logg(), "1 roaming\r\n3 roaming\r\n");
    EXPECT_EQ(LesFil(annen + L"\\Skarvlin\\plugin_log.txt"), "2 annen\r\n");
}

TEST_F(DataMappeTest, FailuresAreSwallowed) {
    // A file where the data folder should be: neither the folder nor the log
    // can be made.
    SkrivFil(data_.Fil(L"roaming\\Skarvlin"), "ikke en mappe");
    // A caller gets neither an exception nor a result to test; the message is simply lost. The
    // file that blocks the folder must not be replaced.
    EXPECT_NO_THROW(LoggLinje("tapt"));
    EXPECT_EQ(LesFil(data_.Fil(L"roaming\\Skarvlin")), "ikke en mappe");
}

TEST_F(DataMappeTest, ConcurrentLinesNeitherInterleaveNorGetLostAcrossRotation) {
    // The log starts just below the rotation size, so the threads race
    // through exactly one rotation; a second one would lose lines.
    std::filesystem::create_directories(data_.Fil(L"roaming\\Skarvlin"));
    // Starts the log 19998 bytes below the limit once the CR LF is added. The threads write
    // somewhat under 2 MB in all, so the limit is crossed early and the new log stays far below
    // it.
    const std::string fyll(kFemMiB - 20000, '.');
    SkrivFil(Roaming(L"plugin_log.txt"), fyll + "\r\n");

    constexpr int kTraader = 6;
    constexpr int kLinjer = 150;
    auto linje = [](int traad, int nr) {
        // Lines of very different lengths, up to the cut, make interleaving
        // show up as a broken line.
        const std::size_t lengde = static_cast<std::size_t>((nr * 997 + traad * 131) % 4000);
        return "T" + std::to_string(traad) + " L" + std::to_string(nr) + " " +
               std::string(lengde, static_cast<char>('a' + traad)) + " slutt";
    };
    std::vector<std::thread> traader;
    for (int t = 0; t < kTraader; ++t) {
        // The thread number is copied because the loop goes on changing t. The lambda linje can be
        // held by reference since the threads are joined before it goes out of scope.
        traader.emplace_back([t, &linje] {
            for (int i = 0; i < kLinjer; ++i) {
                LoggLinje(linje(t, i));
            }
        });
    }
    for (auto& t : traader) {
        t.join();
    }

    // DelLinjer also checks that each of the two files ends in CR LF, which means the rotation
    // fell between two lines and not inside one.
    std::vector<std::string> alle = DelLinjer(LesFil(Roaming(L"plugin_log.previous.txt")));
    ASSERT_FALSE(alle.empty());
    EXPECT_EQ(alle.front(), fyll);
    alle.erase(alle.begin());
    for (auto& l : DelLinjer(Logg())) {
        alle.push_back(std::move(l));
    }

    // The threads finish in no fixed order, so the lines are compared as counts per text. A lost
    // line lowers a count, a doubled one raises it, and a split one appears as an unknown text.
    std::map<std::string, int> forventet;
    for (int t = 0; t < kTraader; ++t) {
        for (int i = 0; i < kLinjer; ++i) {
            ++forventet[linje(t, i)];
        }
    }
    std::map<std::string, int> funnet;
    for (const auto& l : alle) {
        ++funnet[l];
    }
    EXPECT_EQ(alle.size(), static_cast<std::size_t>(kTraader * kLinjer));
    EXPECT_TRUE(funnet == forventet) << "lines were lost, split or duplicated";
}

// --- long paths ---

TEST_F(DataMappeTest, LangStiExpandsShortNamesAndKeepsMissingPaths) {
    const std::wstring mappe = data_.Fil(L"Lang mappe med navn");
    const std::wstring fil = mappe + L"\\fil med langt navn.txt";
    SkrivFil(fil, "x");
    wchar_t kort[MAX_PATH];
    // On success this is the length without the terminator; if the buffer is too small it is the
    // size needed instead, hence the check against MAX_PATH. The file has to exist for a short
    // form to be found.
    const DWORD n = GetShortPathNameW(fil.c_str(), kort, MAX_PATH);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
    const std::wstring kortSti(kort, n);
    // On a volume without short names the path comes back as it was, and expanding it would prove
    // nothing.
    ASSERT_EQ(kortSti.find(L"Lang mappe med navn"), std::wstring::npos) << "no short form to expand";

    const std::wstring lang = LangSti(kortSti);
    // Only the end is compared with a literal, because the temporary folder's own path may contain
    // short names that LangSti expands too. For the same reason the full path is compared with
    // LangSti(fil) and not with fil.
    const std::wstring hale = L"\\Lang mappe med navn\\fil med langt navn.txt";
    ASSERT_GE(lang.size(), hale.size());
    EXPECT_EQ(lang.substr(lang.size() - hale.size()), hale);
    EXPECT_EQ(lang, LangSti(fil));

    // Looks like a short name but does not exist, so there is nothing to expand and the text must
    // come back unchanged.
    const std::wstring mangler = data_.Fil(L"FINNES~1\\IKKE.TXT");
    EXPECT_EQ(LangSti(mangler), mangler);
    EXPECT_EQ(LangSti(L""), L"");
}

// --- atomic writes ---

TEST_F(DataMappeTest, SkrivAtomiskCreatesMissingFoldersAndReplacesExactly) {
    const std::wstring mappe = data_.Fil(L"ny\\og ny");
    const std::wstring maal = mappe + L"\\innstillinger.json";
    // The length is given because the text contains a NUL. The CR LF and the 0xFF byte would
    // reveal any text conversion on the way to disk.
    const std::string binaer("a\0b\r\n\xFF", 6);

    ASSERT_TRUE(SkrivAtomisk(maal, "{\"gammel\":true}"));
    EXPECT_EQ(LesFil(maal), "{\"gammel\":true}");
    ASSERT_TRUE(SkrivAtomisk(maal, binaer));
    EXPECT_EQ(LesFil(maal), binaer);
    // Empty content is a valid write: the file must remain and be empty, not be removed or keep
    // its old bytes.
    ASSERT_TRUE(SkrivAtomisk(maal, ""));
    EXPECT_TRUE(FilFinnes(maal));
    EXPECT_EQ(LesFil(maal), "");
    // Three writes later the target is alone in its folder, so no staging file was left behind.
    EXPECT_EQ(FilerI(mappe), std::vector<std::wstring>{L"innstillinger.json"});
}

TEST_F(DataMappeTest, FailedAtomicWriteLeavesTargetAndNoStagingFile) {
    struct Tilfelle {
        const char* beskrivelse;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing; the folder therefore comes in as an argument.
        void (*forbered)(const TempMappe&);
        std::wstring maal;
        std::wstring tilstede; // the entry that must come through unchanged
    };
    const Tilfelle tilfeller[] = {
        {"a file where the parent folder should be",
         [](const TempMappe& d) { SkrivFil(d.Fil(L"a\\blokk"), "fil"); }, L"a\\blokk\\under\\maal.txt",
         L"a\\blokk"},
        {"a folder where the target should be",
         [](const TempMappe& d) { std::filesystem::create_directories(d.Fil(L"b\\maal.txt\\inni")); },
         L"b\\maal.txt", L"b\\maal.txt"},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.beskrivelse);
        t.forbered(data_);
        // The folder that holds the blocking entry is listed before and after the attempt, which
        // would expose a stray staging file. The lists hold names only, so what the entries
        // contain is checked after the loop.
        const auto for_ = FilerI(std::filesystem::path(data_.Fil(t.tilstede)).parent_path().wstring());
        EXPECT_FALSE(SkrivAtomisk(data_.Fil(t.maal), "nytt"));
        EXPECT_EQ(FilerI(std::filesystem::path(data_.Fil(t.tilstede)).parent_path().wstring()), for_);
    }
    EXPECT_EQ(LesFil(data_.Fil(L"a\\blokk")), "fil");
    EXPECT_TRUE(std::filesystem::is_directory(data_.Fil(L"b\\maal.txt\\inni")));
}

TEST_F(DataMappeTest, FailedRenameKeepsOldContentAndRemovesStaging) {
    const std::wstring maal = data_.Fil(L"laast.json");
    SkrivFil(maal, "gammelt");
    // A reader that does not share deletion keeps the target from being replaced.
    HANDLE leser = CreateFileW(maal.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(leser, INVALID_HANDLE_VALUE);
    // Both writers are tried while the reader is open. The new content may be staged, but the
    // final replacement fails, and each must then report false and tidy up.
    EXPECT_FALSE(SkrivAtomisk(maal, "nytt"));
    EXPECT_FALSE(SkrivAtomiskTmp(maal, "nytt"));
    CloseHandle(leser);
    EXPECT_EQ(LesFil(maal), "gammelt");
    // The names local and roaming are the fixture's own folders; anything beyond these three would
    // be a leftover.
    EXPECT_EQ(FilerI(data_.Sti()), (std::vector<std::wstring>{L"laast.json", L"local", L"roaming"}));
}

TEST_F(DataMappeTest, ConcurrentAtomicWritersNeverShareAStagingFile) {
    const std::wstring maal = data_.Fil(L"delt\\fasit.json");
    constexpr int kTraader = 4;
    constexpr int kRunder = 40;
    // The content tells who wrote it: the letter gives the thread and the length gives the round.
    // Thread 2, round 7 writes 1000 + 600 + 7 = 1607 times 'C'. There are fewer than 300 rounds,
    // so the lengths of two threads never overlap.
    auto innhold = [](int t, int i) { return std::string(1000 + t * 300 + i, static_cast<char>('A' + t)); };
    std::vector<std::thread> traader;
    for (int t = 0; t < kTraader; ++t) {
        traader.emplace_back([t, &maal, &innhold] {
            for (int i = 0; i < kRunder; ++i) {
                // The result is ignored, as a write may lose against another thread's replacement.
                // What counts is that the file is never a mixture.
                SkrivAtomisk(maal, innhold(t, i));
            }
        });
    }
    for (auto& t : traader) {
        t.join();
    }
    // Whichever rename came last, the file is one whole version.
    const std::string slutt = LesFil(maal);
    ASSERT_FALSE(slutt.empty());
    // Works backwards from the content: a file of 1607 bytes starting with 'C' gives t = 2 and i =
    // 7. The range checks come first so that a damaged file fails there, before the full
    // comparison.
    const int t = slutt[0] - 'A';
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kTraader);
    const int i = static_cast<int>(slutt.size()) - 1000 - t * 300;
    ASSERT_GE(i, 0);
    ASSERT_LT(i, kRunder);
    EXPECT_EQ(slutt, innhold(t, i));
    // All 160 writes have cleaned up after themselves, whether they succeeded or not.
    EXPECT_EQ(FilerI(data_.Fil(L"delt")), std::vector<std::wstring>{L"fasit.json"});
}

TEST_F(DataMappeTest, SkrivAtomiskTmpStagesBesideTheTarget) {
    const std::wstring maal = data_.Fil(L"panel-cache.html");
    ASSERT_TRUE(SkrivAtomiskTmp(maal, "<html>1</html>"));
    // A stale staging file from an earlier failure is simply overwritten.
    SkrivFil(maal + L".tmp", "rester fra forrige gang, lengre enn det nye");
    // The leftover is longer than the new text, so its tail would show up in the target if the
    // staging file were not emptied before writing.
    ASSERT_TRUE(SkrivAtomiskTmp(maal, "<html>2</html>"));
    EXPECT_EQ(LesFil(maal), "<html>2</html>");
    EXPECT_FALSE(FilFinnes(maal + L".tmp"));

    // A folder cannot be replaced by a file, so the last step fails after staging. The .tmp file
    // must be gone and the folder still there.
    std::filesystem::create_directories(data_.Fil(L"mappe.html"));
    EXPECT_FALSE(SkrivAtomiskTmp(data_.Fil(L"mappe.html"), "x"));
    EXPECT_FALSE(FilFinnes(data_.Fil(L"mappe.html.tmp")));
    EXPECT_TRUE(std::filesystem::is_directory(data_.Fil(L"mappe.html")));
}
