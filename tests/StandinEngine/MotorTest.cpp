// The stand-in engine's side of the contract with the engine host: flags,
// the token on standard input, the server protocol, the record of each run
// and the import of the bundled sample package.
#include "MotorProsess.hpp"
#include "NativeImport/Byggedata.hpp"
#include "support/StandinFixture.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <wincodec.h>

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>
#include <rapidjson/document.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using StandinEngineTest::BinMappe;
using StandinEngineTest::MotorProsess;
using TestSupport::FilFinnes;
using TestSupport::LesFil;
using TestSupport::MiljoVariabel;
using TestSupport::SkrivFil;
using TestSupport::TempMappe;

namespace {

std::string Utf8(const std::wstring& w) {
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

rapidjson::Document Json(const std::string& tekst) {
    rapidjson::Document d;
    d.Parse(tekst.c_str(), tekst.size());
    return d;
}

std::string Type(const std::string& linje) {
    const auto d = Json(linje);
    return d.IsObject() && d.HasMember("type") && d["type"].IsString() ? d["type"].GetString() : "";
}

std::string Medlem(const rapidjson::Value& v, const char* navn) {
    return v.IsObject() && v.HasMember(navn) && v[navn].IsString() ? v[navn].GetString() : "";
}

std::vector<std::string> Typer(const std::vector<std::string>& linjer) {
    std::vector<std::string> typer;
    for (const auto& l : linjer) {
        typer.push_back(Type(l));
    }
    return typer;
}

std::string Sha256(const std::string& data) {
    unsigned char digest[32] = {};
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    BCryptHash(alg, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
               static_cast<ULONG>(data.size()), digest, sizeof(digest));
    BCryptCloseAlgorithmProvider(alg, 0);
    std::string hex;
    for (const unsigned char b : digest) {
        hex += "0123456789abcdef"[b >> 4];
        hex += "0123456789abcdef"[b & 15];
    }
    return hex;
}

struct Bilde {
    UINT bredde = 0, hoyde = 0;
    std::vector<BYTE> piksler; // blue, green, red, alpha

    // Red, green and blue of one pixel.
    std::array<int, 3> Farge(UINT x, UINT y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * bredde + x) * 4;
        return {piksler[i + 2], piksler[i + 1], piksler[i]};
    }
};

// An image file decoded by the system's image codecs; 0 x 0 when it cannot
// be decoded.
Bilde Dekod(const std::wstring& sti) {
    Bilde bilde;
    UINT bredde = 0, hoyde = 0;
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWICImagingFactory* fabrikk = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory, reinterpret_cast<void**>(&fabrikk)))) {
        IWICBitmapDecoder* dekoder = nullptr;
        if (SUCCEEDED(fabrikk->CreateDecoderFromFilename(sti.c_str(), nullptr, GENERIC_READ,
                                                         WICDecodeMetadataCacheOnLoad, &dekoder))) {
            IWICBitmapFrameDecode* ramme = nullptr;
            if (SUCCEEDED(dekoder->GetFrame(0, &ramme))) {
                ramme->GetSize(&bredde, &hoyde);
                std::vector<BYTE> piksler(static_cast<std::size_t>(bredde) * hoyde * 4);
                IWICFormatConverter* omformer = nullptr;
                if (FAILED(fabrikk->CreateFormatConverter(&omformer)) ||
                    FAILED(omformer->Initialize(ramme, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                                nullptr, 0.0, WICBitmapPaletteTypeCustom)) ||
                    FAILED(omformer->CopyPixels(nullptr, bredde * 4, static_cast<UINT>(piksler.size()),
                                                piksler.data()))) {
                    bredde = hoyde = 0;
                } else {
                    bilde.piksler = std::move(piksler);
                }
                if (omformer != nullptr) {
                    omformer->Release();
                }
                ramme->Release();
            }
            dekoder->Release();
        }
        fabrikk->Release();
    }
    if (SUCCEEDED(init)) {
        CoUninitialize();
    }
    bilde.bredde = bredde;
    bilde.hoyde = hoyde;
    return bilde;
}

std::uint32_t Crc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= static_cast<unsigned char>(c);
        for (int i = 0; i < 8; ++i) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A ZIP file with stored entries, for packages that the sample cannot be.
std::string LagZip(const std::vector<std::pair<std::string, std::string>>& oppforinger) {
    const auto le = [](std::string& ut, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            ut.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
        }
    };
    std::string fil, katalog;
    for (const auto& [navn, data] : oppforinger) {
        const auto offset = static_cast<std::uint32_t>(fil.size());
        const std::uint32_t crc = Crc32(data);
        const auto n = static_cast<std::uint32_t>(data.size());
        le(fil, 0x04034b50, 4), le(fil, 20, 2), le(fil, 0, 2), le(fil, 0, 2), le(fil, 0, 4), le(fil, crc, 4);
        le(fil, n, 4), le(fil, n, 4), le(fil, static_cast<std::uint32_t>(navn.size()), 2), le(fil, 0, 2);
        fil += navn + data;
        le(katalog, 0x02014b50, 4), le(katalog, 20, 2), le(katalog, 20, 2), le(katalog, 0, 2),
            le(katalog, 0, 2);
        le(katalog, 0, 4), le(katalog, crc, 4), le(katalog, n, 4), le(katalog, n, 4);
        le(katalog, static_cast<std::uint32_t>(navn.size()), 2), le(katalog, 0, 2), le(katalog, 0, 2);
        le(katalog, 0, 2), le(katalog, 0, 2), le(katalog, 0, 4), le(katalog, offset, 4);
        katalog += navn;
    }
    const auto start = static_cast<std::uint32_t>(fil.size());
    fil += katalog;
    le(fil, 0x06054b50, 4), le(fil, 0, 2), le(fil, 0, 2);
    le(fil, static_cast<std::uint32_t>(oppforinger.size()), 2),
        le(fil, static_cast<std::uint32_t>(oppforinger.size()), 2);
    le(fil, static_cast<std::uint32_t>(katalog.size()), 4), le(fil, start, 4), le(fil, 0, 2);
    return fil;
}

std::wstring Eksempelpakke() {
    return BinMappe() + L"\\standin-pakker\\skarvlin-eksempel.zip";
}

// Each test gets a private record folder and local data folder, and no
// scenario from an earlier test.
class StandinEngine : public ::testing::Test {
protected:
    StandinEngine()
        : loggVar_(L"SKARVLIN_STANDIN_LOGG", logg_.Sti().c_str()),
          lokalVar_(L"LOCALAPPDATA", lokal_.Sti().c_str()),
          scenarioVar_(L"SKARVLIN_STANDIN_SCENARIO", nullptr) {}

    // The record of the only run since the test began.
    rapidjson::Document Opptak() {
        std::vector<std::wstring> filer;
        WIN32_FIND_DATAW funn;
        HANDLE s = FindFirstFileW(logg_.Fil(L"kjoring-*.json").c_str(), &funn);
        if (s != INVALID_HANDLE_VALUE) {
            do {
                filer.push_back(logg_.Fil(funn.cFileName));
            } while (FindNextFileW(s, &funn));
            FindClose(s);
        }
        EXPECT_EQ(filer.size(), 1u);
        rapidjson::Document d;
        if (!filer.empty()) {
            d = Json(LesFil(filer.front()));
            for (const auto& f : filer) {
                DeleteFileW(f.c_str());
            }
        }
        return d;
    }

    TempMappe logg_;
    TempMappe lokal_;
    MiljoVariabel loggVar_;
    MiljoVariabel lokalVar_;
    MiljoVariabel scenarioVar_;
};

TEST_F(StandinEngine, UnknownFlagsAreRefusedAsAnOlderEngineWould) {
    struct Tilfelle {
        const wchar_t* scenario;
        std::vector<std::wstring> argumenter;
        const char* ukjent;
    };
    const Tilfelle tilfeller[] = {
        {nullptr, {L"--json", L"--meg", L"--nytt-flagg", L"--token-stdin"}, "--nytt-flagg"},
        {nullptr, {L"--versjon-sjekk", L"ekstra"}, "ekstra"},
        {L"avvis-tjener", {L"--tjener"}, "--tjener"},
    };
    for (const auto& t : tilfeller) {
        MiljoVariabel scenario(L"SKARVLIN_STANDIN_SCENARIO", t.scenario);
        MotorProsess motor(L"SkarvlinVert.exe", t.argumenter, "tok");
        EXPECT_EQ(motor.Slutt(), 2) << t.ukjent;
        EXPECT_NE(motor.Utdata().find(std::string("unrecognized arguments: ") + t.ukjent), std::string::npos)
            << motor.Utdata();
        for (const auto& linje : motor.Linjer()) {
            EXPECT_NE(linje.front(), '{') << "no event line from a refused run: " << linje;
        }
        Opptak();
    }
}

TEST_F(StandinEngine, PythonModeRunsTheScriptPathResolvedInItsWorkingFolder) {
    TempMappe repo;
    const std::vector<std::wstring> argumenter = {L"scripts\\geodata\\hent_og_importer.py",
                                                  L"--versjon-sjekk", L"--naavaerende", L"0.10.1", L"--json"};
    {
        MotorProsess motor(L"python.exe", argumenter, "", false, repo.Sti());
        EXPECT_EQ(motor.Slutt(), 2);
        EXPECT_NE(motor.Utdata().find("can't open file"), std::string::npos) << motor.Utdata();
        Opptak();
    }
    CreateDirectoryW(repo.Fil(L"scripts").c_str(), nullptr);
    CreateDirectoryW(repo.Fil(L"scripts\\geodata").c_str(), nullptr);
    SkrivFil(repo.Fil(L"scripts\\geodata\\hent_og_importer.py"), "# stand-in\n");
    MotorProsess motor(L"python.exe", argumenter, "", false, repo.Sti());
    ASSERT_EQ(motor.Slutt(), 0) << motor.Utdata();
    const auto linjer = motor.Linjer();
    ASSERT_EQ(linjer.size(), 1u);
    EXPECT_EQ(Medlem(Json(linjer[0]), "installert"), "0.10.1");

    const auto opptak = Opptak();
    EXPECT_EQ(Medlem(opptak, "program"), "python");
    EXPECT_EQ(Medlem(opptak, "skript"), Utf8(repo.Fil(L"scripts\\geodata\\hent_og_importer.py")));
    EXPECT_EQ(std::string(opptak["argv"][0].GetString()), "scripts\\geodata\\hent_og_importer.py");
    EXPECT_EQ(Medlem(opptak, "arbeidsmappe"), Utf8(repo.Sti()));
}

TEST_F(StandinEngine, SignInHandsOutTheTokenBeforeTheAnswer) {
    MiljoVariabel nytt(L"SKARVLIN_STANDIN_NY_TOKEN", L"ny-token-77");
    MotorProsess motor(L"SkarvlinVert.exe", {L"--json", L"--server", L"http://127.0.0.1:1", L"--logg-inn"});
    ASSERT_EQ(motor.Slutt(), 0);
    const auto linjer = motor.Linjer();
    const auto typer = Typer(linjer);
    ASSERT_EQ(typer, (std::vector<std::string>{"info", "token", "innlogget"}));
    EXPECT_EQ(Medlem(Json(linjer[1]), "token"), "ny-token-77");
    EXPECT_EQ(Medlem(Json(linjer[2]), "id"), "bruker-standin");
    EXPECT_EQ(Medlem(Opptak(), "stdin"), "") << "sign-in gets no input";
}

TEST_F(StandinEngine, TheTokenArrivesOnInputAndIsNeverWritten) {
    const std::string token = "hemmelig n\xc3\xb8kkel-42";
    MotorProsess motor(L"SkarvlinVert.exe", {L"--json", L"--server", L"http://x", L"--meg", L"--token-stdin"},
                       token + "\n");
    ASSERT_EQ(motor.Slutt(), 0);
    EXPECT_EQ(Typer(motor.Linjer()), std::vector<std::string>{"meg"});
    EXPECT_EQ(motor.Utdata().find(token), std::string::npos);
    const auto opptak = Opptak();
    EXPECT_EQ(Medlem(opptak, "stdin"), token + "\n");
    EXPECT_TRUE(opptak["stdin_slutt"].GetBool());

    // A refused key: an error line, exit 1, still no token in the output.
    MotorProsess avvist(L"SkarvlinVert.exe", {L"--meg", L"--token-stdin"}, "ugyldig-" + token + "\n");
    EXPECT_EQ(avvist.Slutt(), 1);
    const auto linjer = avvist.Linjer();
    ASSERT_EQ(linjer.size(), 1u);
    EXPECT_EQ(Medlem(Json(linjer[0]), "kode"), "token");
    EXPECT_EQ(avvist.Utdata().find(token), std::string::npos);
    Opptak();
}

TEST_F(StandinEngine, ArgumentsReachTheRecordAsTheHostQuotedThem) {
    const std::wstring tilfeller[] = {
        L"",       L"med blanke", L"C:\\Mappe med blank\\",     L"si \"hei\"",
        L"a\\\"b", L"slutt\\\\",  L"\\\\tjener\\del\\fil.json", L"\x00e6\x00f8\x00e5 \x4e2d",
    };
    for (const auto& verdi : tilfeller) {
        MotorProsess motor(L"SkarvlinVert.exe", {L"--versjon-sjekk", L"--naavaerende", verdi});
        ASSERT_EQ(motor.Slutt(), 0) << Utf8(verdi);
        const auto linjer = motor.Linjer();
        ASSERT_EQ(linjer.size(), 1u);
        EXPECT_EQ(Medlem(Json(linjer[0]), "installert"), Utf8(verdi));
        const auto opptak = Opptak();
        ASSERT_EQ(opptak["argv"].Size(), 3u);
        EXPECT_EQ(std::string(opptak["argv"][2].GetString()), Utf8(verdi));
    }
}

TEST_F(StandinEngine, ServerModeAnswersRequestsConcurrentlyByTheirIds) {
    MotorProsess motor(L"SkarvlinVert.exe", {L"--tjener"}, "", true);
    const std::string forste =
        R"({"id":"f1","argv":["--json","--meg","--token-stdin","--server","standin:vent=300/http://x"]})";
    const std::string andre =
        R"({"id":"f2","argv":["--json","--versjon-sjekk","--naavaerende","0.10.1","--token-stdin"]})";
    const std::string tredje = R"({"id":"f3","argv":["--json","--ukjent","--token-stdin"]})";
    motor.Skriv("token-abc\n" + forste + "\n" + andre + "\n" + tredje + "\n");
    ASSERT_TRUE(motor.VentPaa([](const std::string& ut) {
        return ut.find(R"("type":"ferdig","fid":"f1")") != std::string::npos;
    })) << motor.Utdata();
    motor.LukkInndata();
    ASSERT_EQ(motor.Slutt(), 0);

    std::vector<std::string> rekkefolge;
    std::string treKode;
    for (const auto& linje : motor.Linjer()) {
        const auto d = Json(linje);
        ASSERT_TRUE(d.IsObject()) << linje;
        const std::string fid = Medlem(d, "fid");
        ASSERT_FALSE(fid.empty()) << "every line names its request: " << linje;
        rekkefolge.push_back(fid + ":" + Type(linje));
        if (fid == "f3" && Type(linje) == "error") {
            treKode = Medlem(d, "kode");
            EXPECT_NE(linje.find("unrecognized arguments: --ukjent"), std::string::npos);
        }
        if (Type(linje) == "ferdig") {
            EXPECT_EQ(d["kode"].GetInt(), fid == "f3" ? 2 : 0) << linje;
        }
    }
    EXPECT_EQ(treKode, "vert_utdatert");
    // f1 waits 300 ms before each line, so the other two end first.
    const auto pos = [&](const std::string& s) {
        return std::find(rekkefolge.begin(), rekkefolge.end(), s) - rekkefolge.begin();
    };
    EXPECT_LT(pos("f2:ferdig"), pos("f1:meg"));
    EXPECT_LT(pos("f3:ferdig"), pos("f1:meg"));
    EXPECT_LT(pos("f1:meg"), pos("f1:ferdig"));
    EXPECT_EQ(rekkefolge.size(), 6u);

    const auto opptak = Opptak();
    EXPECT_TRUE(opptak["tjener"].GetBool());
    EXPECT_EQ(Medlem(opptak, "stdin").rfind("token-abc\n", 0), 0u);
    ASSERT_EQ(opptak["foresporsler"].Size(), 3u);
    EXPECT_EQ(std::string(opptak["foresporsler"][0].GetString()), forste);
    EXPECT_EQ(std::string(opptak["foresporsler"][2].GetString()), tredje);
}

// The import prepares the build data from the bundled sample package.
class StandinEngineImport : public StandinEngine {
protected:
    StandinEngineImport() { SkrivInndata(); }

    void SkrivInndata() {
        DeleteFileW(arbeid_.Fil(L"byggedata.json").c_str());
        SkrivFil(
            arbeid_.Fil(L"georef.json"),
            R"({"nativeReferenceVersion":2,"modelElementCount":0,"surveyPoint":{"position":{"eastings":0,)"
            R"("northings":0,"elevation":0},"geoReferencingParameters":{"crsName":""}}})");
        SkrivFil(arbeid_.Fil(L"innstillinger.json"),
                 R"({"rydd_forrige":true,"erstatt_ids":["gammel-1","gammel-2"]})");
    }

    std::vector<std::wstring> Argumenter(const std::wstring& pakke) {
        return {L"--pakke",
                pakke,
                L"--json",
                L"--token-stdin",
                L"--server",
                L"http://x",
                L"--eksporter-byggedata",
                arbeid_.Fil(L"byggedata.json"),
                L"--georef-inn",
                arbeid_.Fil(L"georef.json"),
                L"--innstillinger",
                arbeid_.Fil(L"innstillinger.json"),
                L"--ac-versjon",
                L"29",
                L"--plugin-versjon",
                L"0.10.1",
                L"--os-versjon",
                L"Windows 6.1.7601"};
    }

    TempMappe arbeid_;
};

TEST_F(StandinEngineImport, WritesTheSamplePackagesBuildDataWithItsTexture) {
    ASSERT_TRUE(FilFinnes(Eksempelpakke()));
    MotorProsess motor(L"SkarvlinVert.exe", Argumenter(L"skarvlin-eksempel"), "token\n");
    ASSERT_EQ(motor.Slutt(), 0) << motor.Utdata();
    const auto linjer = motor.Linjer();
    const auto typer = Typer(linjer);
    ASSERT_FALSE(typer.empty());
    EXPECT_EQ(typer.front(), "fase");
    EXPECT_EQ(typer.back(), "byggedata_klar");
    EXPECT_NE(std::find(typer.begin(), typer.end(), "progress"), typer.end());
    EXPECT_NE(std::find(typer.begin(), typer.end(), "info"), typer.end());
    EXPECT_EQ(Medlem(Json(linjer.back()), "sti"), Utf8(arbeid_.Fil(L"byggedata.json")));

    const auto bygg = Json(LesFil(arbeid_.Fil(L"byggedata.json")));
    ASSERT_TRUE(bygg.IsObject());
    EXPECT_EQ(bygg["versjon"].GetInt(), 1);
    EXPECT_EQ(Medlem(bygg, "pakke_id"), "skarvlin-eksempel");
    EXPECT_TRUE(bygg["rydd_forrige"].GetBool());
    ASSERT_EQ(bygg["erstatt_ids"].Size(), 2u);
    EXPECT_EQ(std::string(bygg["erstatt_ids"][1].GetString()), "gammel-2");
    EXPECT_TRUE(bygg["georef"]["skal_settes"].GetBool()) << "a project without a survey point gets the map's";
    std::string feil;
    EXPECT_TRUE(ValiderByggedata(bygg, feil, arbeid_.Sti())) << "the native import takes it: " << feil;

    // Every element kind of a map is there, and the texture lies beside the
    // build data with the digest that the build data promises.
    std::vector<std::string> slag;
    int geometrier = 0;
    for (const auto& i : bygg["byggedata"].GetArray()) {
        slag.push_back(i["instr"]["native"].GetString());
        geometrier += static_cast<int>(i["geometrier"].Size());
        if (slag.back() == "tekstur") {
            const auto& attr = i["geometrier"][0]["attr"];
            const std::string fil = Medlem(attr, "tekstur_fil");
            EXPECT_EQ(fil, Utf8(arbeid_.Fil(L"flyfoto.jpg")));
            const std::string bilde = LesFil(arbeid_.Fil(L"flyfoto.jpg"));
            EXPECT_EQ(bilde.substr(0, 3), "\xff\xd8\xff") << "a JPEG image";
            EXPECT_EQ(Sha256(bilde), Medlem(attr, "tekstur_sha256"));
            // A real picture of the map: the lake is blue, the road grey and
            // the grass green where the build data puts them.
            const Bilde foto = Dekod(arbeid_.Fil(L"flyfoto.jpg"));
            ASSERT_EQ(foto.bredde, 96u);
            ASSERT_EQ(foto.hoyde, 64u);
            const auto vann = foto.Farge(73, 16), veg = foto.Farge(48, 34), gress = foto.Farge(48, 60);
            EXPECT_GT(vann[2], vann[0] + 40);
            EXPECT_LT(std::abs(veg[0] - veg[2]), 20);
            EXPECT_GT(gress[1], gress[0] + 20);
        }
    }
    for (const char* s : {"tekstur", "mesh", "morph", "polylinje", "tekst", "objekt"}) {
        EXPECT_NE(std::find(slag.begin(), slag.end(), s), slag.end()) << s;
    }
    EXPECT_EQ(bygg["total_geometrier"].GetInt(), geometrier);
    Opptak();
}

TEST_F(StandinEngineImport, ThemeAndLayerChoicesOfTheSettingsShapeTheBuildData) {
    SkrivFil(
        arbeid_.Fil(L"innstillinger.json"),
        R"({"rydd_forrige":false,"tema":{"trer":{"pa":false},"bygg":{"pa":true,"lag":"Mine bygg","penn":7}},)"
        R"("lag":{"Skarvlin 2D - Eiendomsgrenser":{"nytt":"Eiendom","linje":"Stiplet"},)"
        R"("Skarvlin 3D - Vann":{"pa":false}}})");
    MotorProsess motor(L"SkarvlinVert.exe", Argumenter(L"skarvlin-eksempel"), "token\n");
    ASSERT_EQ(motor.Slutt(), 0) << motor.Utdata();
    const auto bygg = Json(LesFil(arbeid_.Fil(L"byggedata.json")));
    std::vector<std::string> temaer;
    for (const auto& i : bygg["byggedata"].GetArray()) {
        const std::string tema = Medlem(i["instr"], "tema");
        temaer.push_back(tema);
        if (tema == "bygg") {
            EXPECT_EQ(Medlem(i["instr"], "cad_lag"), "Mine bygg");
            EXPECT_EQ(i["instr"]["penn"].GetInt(), 7);
        }
        if (tema == "eiendom_grense") {
            EXPECT_EQ(Medlem(i["instr"], "cad_lag"), "Eiendom");
            for (const auto& g : i["geometrier"].GetArray()) {
                EXPECT_EQ(Medlem(g["attr"], "linjetype"), "Stiplet");
            }
        }
    }
    EXPECT_EQ(temaer, (std::vector<std::string>{"karttekstur", "terreng", "bygg", "veg", "eiendom_grense",
                                                "eiendom_tekst"}));
    std::vector<std::string> lag;
    for (const auto& l : bygg["lag_navn"].GetArray()) {
        lag.push_back(l.GetString());
    }
    EXPECT_EQ(lag, (std::vector<std::string>{"Skarvlin 3D - Terreng", "Mine bygg", "Skarvlin 3D - Veg",
                                             "Eiendom", "Skarvlin 2D - Matrikkelnummer"}));
    std::string feil;
    EXPECT_TRUE(ValiderByggedata(bygg, feil, arbeid_.Sti())) << feil;
    Opptak();
}

TEST_F(StandinEngineImport, AProjectWithItsOwnSurveyPointKeepsItsGeoreferencing) {
    SkrivFil(arbeid_.Fil(L"georef.json"),
             R"({"surveyPoint":{"position":{"eastings":297000,"northings":6700000,"elevation":0},)"
             R"("geoReferencingParameters":{"crsName":"EPSG:25832"}}})");
    MotorProsess motor(L"SkarvlinVert.exe", Argumenter(L"skarvlin-eksempel"), "token\n");
    ASSERT_EQ(motor.Slutt(), 0) << motor.Utdata();
    const auto bygg = Json(LesFil(arbeid_.Fil(L"byggedata.json")));
    EXPECT_FALSE(bygg["georef"]["skal_settes"].GetBool());
    Opptak();
}

TEST_F(StandinEngineImport, MissingInputsEndWithAnErrorAndNoBuildData) {
    struct Tilfelle {
        const wchar_t* slett;
        std::wstring pakke;
        const char* kode;
    };
    const Tilfelle tilfeller[] = {
        {L"georef.json", L"skarvlin-eksempel", "georef"},
        {L"innstillinger.json", L"skarvlin-eksempel", "arg"},
        {nullptr, L"finnes-ikke", "ukjent_pakke"},
    };
    for (const auto& t : tilfeller) {
        SkrivInndata();
        if (t.slett != nullptr) {
            DeleteFileW(arbeid_.Fil(t.slett).c_str());
        }
        MotorProsess motor(L"SkarvlinVert.exe", Argumenter(t.pakke), "token\n");
        EXPECT_EQ(motor.Slutt(), 1) << t.kode;
        const auto linjer = motor.Linjer();
        ASSERT_FALSE(linjer.empty());
        EXPECT_EQ(Type(linjer.back()), "error");
        EXPECT_EQ(Medlem(Json(linjer.back()), "kode"), t.kode);
        EXPECT_FALSE(FilFinnes(arbeid_.Fil(L"byggedata.json")));
        Opptak();
    }
}

TEST_F(StandinEngineImport, ALocalPackageIsReadListedAndImportedByItsLocalId) {
    const std::wstring kopi = arbeid_.Fil(L"mitt kart \x00e6\x00f8\x00e5.zip");
    ASSERT_TRUE(CopyFileW(Eksempelpakke().c_str(), kopi.c_str(), FALSE));
    {
        MotorProsess motor(L"SkarvlinVert.exe",
                           {L"--json", L"--server", L"http://x", L"--lokal-import", kopi});
        ASSERT_EQ(motor.Slutt(), 0) << motor.Utdata();
        const auto linjer = motor.Linjer();
        ASSERT_EQ(Type(linjer.back()), "lokal_pakke");
        const auto pakke = Json(linjer.back());
        EXPECT_EQ(Medlem(pakke["pakke"], "id"), "lokal-skarvlin-eksempel");
        EXPECT_TRUE(pakke["pakke"]["lokal"].GetBool());
        EXPECT_EQ(Medlem(pakke["pakke"], "file_sha256"), Sha256(LesFil(kopi)));
        EXPECT_EQ(pakke["pakke"]["inventar"]["elementer"].GetInt(), 15);
        Opptak();
    }
    DeleteFileW(kopi.c_str());
    {
        MotorProsess motor(L"SkarvlinVert.exe", {L"--json", L"--lokale", L"--token-stdin"}, "\n");
        ASSERT_EQ(motor.Slutt(), 0);
        const auto liste = Json(motor.Linjer().back());
        ASSERT_EQ(liste["pakker"].Size(), 1u);
        EXPECT_EQ(Medlem(liste["pakker"][0], "id"), "lokal-skarvlin-eksempel");
        Opptak();
    }
    // A local package needs no sign-in.
    MotorProsess motor(L"SkarvlinVert.exe", Argumenter(L"lokal-skarvlin-eksempel"), "");
    ASSERT_EQ(motor.Slutt(), 0) << motor.Utdata();
    EXPECT_EQ(Medlem(Json(LesFil(arbeid_.Fil(L"byggedata.json"))), "pakke_id"), "lokal-skarvlin-eksempel");
    Opptak();
}

TEST_F(StandinEngineImport, NamesInsideAPackageCannotReachOutsideItsFolders) {
    TempMappe pakker;
    MiljoVariabel lager(L"SKARVLIN_STANDIN_PAKKER", pakker.Sti().c_str());
    const std::string bygg = R"({"versjon":1,"pakke_id":"x","byggedata":[{"instr":{"native":"tekstur"},)"
                             R"("geometrier":[{"attr":{"tekstur_fil":"tekstur/..\\..\\utenfor.jpg"}}]}]})";
    SkrivFil(pakker.Fil(L"ond.zip"), LagZip({{"skarvlin-pakke.json", R"({"format":1,"id":"ond"})"},
                                             {"byggedata.json", bygg},
                                             {"tekstur/..\\..\\utenfor.jpg", "bilde"}}));
    MotorProsess motor(L"SkarvlinVert.exe", Argumenter(L"ond"), "token\n");
    EXPECT_EQ(motor.Slutt(), 1);
    EXPECT_EQ(Medlem(Json(motor.Linjer().back()), "kode"), "ressurs") << motor.Utdata();
    EXPECT_FALSE(FilFinnes(arbeid_.Fil(L"..\\..\\utenfor.jpg")));
    EXPECT_FALSE(FilFinnes(arbeid_.Fil(L"byggedata.json")));
    Opptak();

    // A package id becomes the name of the engine's local copy.
    SkrivFil(pakker.Fil(L"ond-id.zip"), LagZip({{"skarvlin-pakke.json", R"({"format":1,"id":"..\\..\\ond"})"},
                                                {"byggedata.json", bygg}}));
    MotorProsess lokal(L"SkarvlinVert.exe", {L"--lokal-import", pakker.Fil(L"ond-id.zip")});
    EXPECT_EQ(lokal.Slutt(), 1);
    EXPECT_EQ(Medlem(Json(lokal.Linjer().back()), "kode"), "lokal_ugyldig") << lokal.Utdata();
    EXPECT_FALSE(FilFinnes(lokal_.Fil(L"ond.zip")));
    Opptak();
}

TEST_F(StandinEngine, ADamagedPackageIsRefused) {
    TempMappe mappe;
    const std::string ekte = LesFil(Eksempelpakke());
    // The deflated build data sits after the manifest entry; one flipped byte
    // in its middle breaks the inflate or the CRC check.
    const std::size_t bygg = ekte.find("byggedata.json");
    ASSERT_NE(bygg, std::string::npos);
    std::string skadet = ekte;
    skadet[bygg + 14 + 800] = static_cast<char>(skadet[bygg + 14 + 800] ^ 0x55);
    const std::string tilfeller[] = {skadet, ekte.substr(0, ekte.size() / 2), "ikke en zip-fil"};
    for (const auto& innhold : tilfeller) {
        SkrivFil(mappe.Fil(L"pakke.zip"), innhold);
        MotorProsess motor(L"SkarvlinVert.exe", {L"--lokal-import", mappe.Fil(L"pakke.zip")});
        EXPECT_EQ(motor.Slutt(), 1);
        const auto linjer = motor.Linjer();
        ASSERT_FALSE(linjer.empty());
        EXPECT_EQ(Medlem(Json(linjer.back()), "kode"), "lokal_ugyldig") << linjer.back();
        Opptak();
    }
}

TEST_F(StandinEngine, ScenariosShapeTheOutputAndTheExitCode) {
    {
        MotorProsess motor(L"SkarvlinVert.exe",
                           {L"--versjon-sjekk", L"--naavaerende", L"standin:exit=-5,crlf/1.0"});
        EXPECT_EQ(motor.Slutt(), -5);
        EXPECT_EQ(motor.Utdata().substr(motor.Utdata().size() - 2), "\r\n");
        Opptak();
    }
    {
        MiljoVariabel scenario(L"SKARVLIN_STANDIN_SCENARIO", L"uten-lf,lang=8388609");
        MotorProsess motor(L"SkarvlinVert.exe", {L"--versjon-sjekk", L"--naavaerende", L"1.0"});
        EXPECT_EQ(motor.Slutt(), 0);
        const auto linjer = motor.Linjer();
        ASSERT_EQ(linjer.size(), 2u);
        EXPECT_EQ(linjer[0].size(), 8388609u);
        EXPECT_EQ(Type(linjer[0]), "info");
        EXPECT_EQ(Type(linjer[1]), "versjon");
        EXPECT_NE(motor.Utdata().back(), '\n');
        Opptak();
    }
    {
        MotorProsess motor(L"SkarvlinVert.exe", {L"--pakke", L"standin:feil=kontrakt,exit=7/x"});
        EXPECT_EQ(motor.Slutt(), 7);
        const auto linjer = motor.Linjer();
        ASSERT_EQ(linjer.size(), 1u);
        EXPECT_EQ(Medlem(Json(linjer[0]), "kode"), "kontrakt");
        Opptak();
    }
}

} // namespace

namespace {

// The test support notices a crashed engine by the line the stand-in writes
// when it crashes, even where the test reads nothing of its output.
TEST(StandinMotorSlutt, EnKrasjFeilerTesten) {
    EXPECT_NONFATAL_FAILURE(
        {
            MiljoVariabel krasj(L"SKARVLIN_STANDIN_SCENARIO", L"krasj");
            MotorProsess motor(L"SkarvlinVert.exe", {L"--json"});
            EXPECT_EQ(motor.Slutt(10000), static_cast<long>(static_cast<int>(0xC0000005u)));
        },
        "stand-in engine crashed: exception 0xc0000005");
}

} // namespace
