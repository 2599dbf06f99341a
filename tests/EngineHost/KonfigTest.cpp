// The engine configuration's file rules and sources, and the token store.
#include "support/MotorFixture.hpp"

#include "EngineHost/VertKonfig.hpp"

#include <windows.h>
#include <wincred.h>

#include <filesystem>
#include <atomic>
#include <thread>

using namespace PythonVert;
using TestSupport::LesFil;
using TestSupport::MiljoVariabel;
using TestSupport::SkrivFil;
using TestSupport::TempMappe;

namespace {

struct FilTilfelle {
    const char* navn;
    std::string innhold;
    std::wstring python;
    std::wstring repo;
    std::wstring vertExe;
    std::string baseUrl;
};

// Starting values that every case can see changed or kept.
VertKonfig Start() {
    VertKonfig k;
    k.python = L"P0";
    k.repo = L"R0";
    k.vert_exe = L"V0";
    k.base_url = "B0";
    return k;
}

} // namespace

TEST(VertKonfigFil, LinjeRegler) {
    const FilTilfelle tilfeller[] = {
        {"fire nokler", "python=p\nrepo=r\nvert_exe=v\nbase_url=https://x", L"p", L"r", L"v", "https://x"},
        {"blank foer likhetstegn er en annen nokkel", "base_url =https://x\n", L"P0", L"R0", L"V0", "B0"},
        {"blank rundt verdien beholdes", "base_url= https://x \n", L"P0", L"R0", L"V0", " https://x "},
        {"verdi med likhetstegn", "python=C:\\a=b\\p.exe\n", L"C:\\a=b\\p.exe", L"R0", L"V0", "B0"},
        {"CR LF som LF", "python=p\r\nrepo=r\r\n", L"p", L"r", L"V0", "B0"},
        {"bare en CR fjernes", "repo=r\r\r\n", L"P0", L"r\r", L"V0", "B0"},
        {"tom verdi toemmer", "vert_exe=\n", L"P0", L"R0", L"", "B0"},
        {"store bokstaver er ukjent", "Python=p\nBASE_URL=x\n", L"P0", L"R0", L"V0", "B0"},
        {"kommentar, tom noekkel og linje uten likhetstegn", "# python=p\n=x\npython\n\n", L"P0", L"R0",
         L"V0", "B0"},
        {"senere linje vinner", "repo=a\nrepo=b\n", L"P0", L"b", L"V0", "B0"},
        {"UTF-8 til UTF-16, ugyldig byte erstattes", "repo=\xC3\xA6\xFF\n", L"P0", L"\u00E6\uFFFD", L"V0",
         "B0"},
        {"base_url beholder bytene", "base_url=\xFF\n", L"P0", L"R0", L"V0", "\xFF"},
    };
    TempMappe mappe;
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(t.navn);
        SkrivFil(mappe.Fil(L"vert.cfg"), t.innhold);
        VertKonfig k = Start();
        LesKonfigFil(mappe.Fil(L"vert.cfg"), k);
        EXPECT_EQ(k.python, t.python);
        EXPECT_EQ(k.repo, t.repo);
        EXPECT_EQ(k.vert_exe, t.vertExe);
        EXPECT_EQ(k.base_url, t.baseUrl);
    }
    VertKonfig k = Start();
    LesKonfigFil(mappe.Fil(L"finnes-ikke.cfg"), k);
    EXPECT_EQ(k.python, L"P0");
}

class VertKonfigKilder : public MotorTest::MotorOppsett {
protected:
    std::wstring ModulFil() const {
        wchar_t sti[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, sti, MAX_PATH);
        return std::wstring(sti, n) + L".vert.cfg";
    }
    ~VertKonfigKilder() override { DeleteFileW(ModulFil().c_str()); }

    TempMappe system_;
};

TEST_F(VertKonfigKilder, SystemBrukerOgTilleggIDenRekkefoelgen) {
    MiljoVariabel pd(L"PROGRAMDATA", system_.Sti().c_str());
    SkrivFil(system_.Fil(L"Skarvlin\\vert.cfg"), "python=system\nrepo=system-repo\nbase_url=system\n");
    Konfigurer("python=bruker\nbase_url=bruker\n");
    SkrivFil(ModulFil(), "base_url=tillegg\n");

    const auto filer = KonfigFiler();
    ASSERT_EQ(filer.size(), 3u);
    EXPECT_EQ(filer[0], system_.Sti() + L"\\Skarvlin\\vert.cfg");
    EXPECT_EQ(filer[1], data_.Fil(L"roaming\\Skarvlin\\vert.cfg"));
    EXPECT_EQ(filer[2], ModulFil());

    const VertKonfig k = LesVertKonfig();
    EXPECT_EQ(k.python, L"bruker");
    EXPECT_EQ(k.repo, L"system-repo");
    EXPECT_EQ(k.base_url, "tillegg");
    EXPECT_EQ(k.vert_exe, L"");
}

TEST_F(VertKonfigKilder, SystemfilenLesesBareMedBrukbarProgramData) {
    SkrivFil(system_.Fil(L"Skarvlin\\vert.cfg"), "repo=system\n");
    Konfigurer("python=bruker\n");
    const std::wstring forLang = system_.Sti() + L"\\" + std::wstring(260 - system_.Sti().size() - 1, L'x');
    ASSERT_EQ(forLang.size(), 260u);
    for (const wchar_t* verdi : {static_cast<const wchar_t*>(nullptr), L"", forLang.c_str()}) {
        MiljoVariabel pd(L"PROGRAMDATA", verdi);
        const VertKonfig k = LesVertKonfig();
        EXPECT_EQ(k.repo, StandardVertKonfig().repo);
        EXPECT_EQ(k.python, L"bruker");
    }
}

TEST_F(VertKonfigKilder, EnProgramDataPaa259TegnErBrukbar) {
    const std::wstring lengde259 = system_.Sti() + L"\\" + std::wstring(259 - system_.Sti().size() - 1, L'x');
    ASSERT_EQ(lengde259.size(), 259u);
    SkrivFil(lengde259 + L"\\Skarvlin\\vert.cfg", "repo=system-259\n");
    MiljoVariabel pd(L"PROGRAMDATA", lengde259.c_str());
    const auto filer = KonfigFiler();
    ASSERT_FALSE(filer.empty());
    EXPECT_EQ(filer[0], lengde259 + L"\\Skarvlin\\vert.cfg");
    EXPECT_EQ(LesVertKonfig().repo, L"system-259");
}

TEST_F(VertKonfigKilder, IkkeFraStedfortrederenForEnUbrukbarAppData) {
    // With APPDATA unusable the roaming folder is "C:\Skarvlin", which any
    // user of the machine may create.
    const std::wstring rot = L"C:\\Skarvlin\\vert.cfg";
    const bool fantes = TestSupport::FilFinnes(rot);
    const std::string gammel = fantes ? LesFil(rot) : std::string();
    SkrivFil(rot, "python=C:\\fremmed\\python.exe\n");
    const std::wstring forLang(260, L'a');
    for (const wchar_t* verdi : {static_cast<const wchar_t*>(nullptr), forLang.c_str()}) {
        MiljoVariabel ad(L"APPDATA", verdi);
        for (const auto& fil : KonfigFiler()) {
            EXPECT_NE(fil, rot);
        }
        EXPECT_EQ(LesVertKonfig().python, StandardVertKonfig().python);
    }
    if (fantes) {
        SkrivFil(rot, gammel);
    } else {
        DeleteFileW(rot.c_str());
    }
}

TEST_F(VertKonfigKilder, LestEnGangOgDeltMellomTraader) {
    Konfigurer("base_url=foerste\n");
    const VertKonfig* sett[4] = {};
    std::thread traader[4];
    for (int i = 0; i < 4; ++i) {
        traader[i] = std::thread([&sett, i] { sett[i] = &HentVertKonfig(); });
    }
    for (auto& t : traader) {
        t.join();
    }
    for (const auto* s : sett) {
        EXPECT_EQ(s, sett[0]);
    }
    EXPECT_EQ(HentBaseUrl(), "foerste");
    TestSupport::SkrivFil(data_.Fil(L"roaming\\Skarvlin\\vert.cfg"), "base_url=andre\n");
    EXPECT_EQ(HentBaseUrl(), "foerste");
    EXPECT_EQ(&HentVertKonfig(), sett[0]);
}

TEST_F(VertKonfigKilder, EnLeserPaaEnAnnenTraadOverleverAtTestenGlemmerKonfigurasjonen) {
    // A worker (the panel-cache refresh, the updater) still reads the
    // configuration while a test forgets it: the record it holds stays whole.
    Konfigurer("base_url=" + std::string(200, 'u') + "\n");
    std::atomic<bool> slutt{false};
    std::atomic<long> feil{0};
    std::thread leser([&] {
        while (!slutt) {
            if (HentBaseUrl() != std::string(200, 'u')) {
                ++feil;
            }
        }
    });
    for (int i = 0; i < 300; ++i) {
        NullstillVertKonfig();
        HentVertKonfig();
    }
    slutt = true;
    leser.join();
    EXPECT_EQ(feil.load(), 0);
}

// A credential of this test program's own: another test program may use the
// real one at the same time.
class TokenLager : public ::testing::Test {
protected:
    TokenLager() {
        SettTokenMaal(L"Skarvlin/plugin-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(GetTickCount64()));
        SlettToken();
    }
    ~TokenLager() override {
        SlettToken();
        SettTokenMaal(L"");
    }
};

TEST(StandardKonfig, SetupsidenNevnerTjenestenSomStandardadressenNaar) {
    // The setup program shares no code with the add-on: the page it shows is
    // read here, where the default address is.
    const std::string side = LesFil(L"Z:" + std::filesystem::path(SKARVLIN_SETUP_SIDE).wstring());
    const std::string merke = "<strong>The service it connects to</strong> <code>";
    const std::size_t start = side.find(merke);
    ASSERT_NE(start, std::string::npos) << "the built setup page names no service";
    const std::size_t slutt = side.find("</code>", start);
    ASSERT_NE(slutt, std::string::npos);
    EXPECT_EQ(side.substr(start + merke.size(), slutt - start - merke.size()), StandardVertKonfig().base_url);
}

TEST(TokenMaal, DetEkteNavnet) {
    EXPECT_EQ(TokenMaal(), L"Skarvlin/plugin");
    SettTokenMaal(L"annet");
    EXPECT_EQ(TokenMaal(), L"annet");
    SettTokenMaal(L"");
    EXPECT_EQ(TokenMaal(), L"Skarvlin/plugin");
}

TEST_F(TokenLager, EnGeneriskLegitimasjonMedBareTokenet) {
    const std::string token = "abc.def";
    ASSERT_TRUE(LagreToken(token));
    PCREDENTIALW kred = nullptr;
    ASSERT_TRUE(CredReadW(TokenMaal().c_str(), CRED_TYPE_GENERIC, 0, &kred));
    EXPECT_EQ(kred->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(kred->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
    EXPECT_EQ(kred->Flags, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kred->CredentialBlob), kred->CredentialBlobSize),
              token);
    EXPECT_TRUE(kred->UserName == nullptr || kred->UserName[0] == L'\0');
    EXPECT_TRUE(kred->Comment == nullptr || kred->Comment[0] == L'\0');
    EXPECT_EQ(kred->AttributeCount, 0u);
    CredFree(kred);
}

TEST_F(TokenLager, LagresLesesOgSlettes) {
    EXPECT_EQ(HentToken(), "");
    const std::string token = "eyJ\xC3\xA6\xC3\xB8\xC3\xA5.abc~rest";
    ASSERT_TRUE(LagreToken(token));
    EXPECT_EQ(HentToken(), token);
    ASSERT_TRUE(LagreToken("nytt"));
    EXPECT_EQ(HentToken(), "nytt");
    SlettToken();
    EXPECT_EQ(HentToken(), "");
    SlettToken(); // an absent credential is no error
    EXPECT_EQ(HentToken(), "");
}

// The token travels as the first line of the engine's standard input: a
// control character in it could end that line and start a request of its own.
TEST_F(TokenLager, EtTokenMedKontrolltegnLagresIkkeOgLesesIkke) {
    ASSERT_TRUE(LagreToken("gammelt"));
    for (const std::string& token :
         {std::string("a\nb"), std::string("a\r"), std::string("\tb"), std::string("a\x7F"),
          std::string("a\x1F"), std::string("a\0b", 3),
          std::string("abc\n{\"id\":\"x\",\"argv\":[\"--meg\"]}")}) {
        EXPECT_FALSE(TokenGyldig(token));
        EXPECT_FALSE(LagreToken(token));
        EXPECT_EQ(HentToken(), "gammelt") << "the stored token stays";
    }
    EXPECT_TRUE(TokenGyldig(""));
    EXPECT_TRUE(TokenGyldig("eyJ.\xC3\xA6 ~"));

    // A credential written with a line break by someone else is not handed out.
    std::string blob = "a\nb";
    std::wstring maal = TokenMaal();
    CREDENTIALW kred{};
    kred.Type = CRED_TYPE_GENERIC;
    kred.TargetName = maal.data();
    kred.CredentialBlobSize = static_cast<DWORD>(blob.size());
    kred.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    kred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&kred, 0));
    EXPECT_EQ(HentToken(), "");
}

TEST_F(TokenLager, TomtTokenGirTomt) {
    ASSERT_TRUE(LagreToken("noe"));
    LagreToken("");
    EXPECT_EQ(HentToken(), "");
}
