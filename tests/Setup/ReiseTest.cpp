// Whole journeys of the setup program through the stand-in WebView2 page and
// the stand-in installer core.
#include "SetupFixtur.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using namespace skarvlin::setup;
using namespace setuptest;

namespace {

const char kKlar[] = "[{\"send\":\"klar\"},{\"vent\":\"ac\"},{\"send\":\"lukk\"}]";

std::string Tilstand(const rapidjson::Document& ac) { return ac["tilstand"].GetString(); }

// The run folders of the setup program left in a temporary folder, with what
// each holds (file names, sorted).
std::vector<std::vector<std::string>> Kjoremapper(const fs::path& temp) {
    std::vector<std::vector<std::string>> ut;
    for (const auto& e : fs::directory_iterator(temp)) {
        if (!e.is_directory() || e.path().filename().string().rfind("skarvlin-setup-", 0) != 0) continue;
        std::vector<std::string> innhold;
        for (const auto& f : fs::directory_iterator(e.path())) innhold.push_back(f.path().filename().string());
        std::sort(innhold.begin(), innhold.end());
        ut.push_back(innhold);
    }
    return ut;
}

// The record of the core's one run.
rapidjson::Document KjerneKjoring(const Opptak& o) {
    rapidjson::Document k;
    if (o.kjerneKjoringer.size() == 1) k.Parse(o.kjerneKjoringer[0].c_str());
    return k;
}

}  // namespace

class Reise : public SetupFixtur {};

TEST_F(Reise, ArchicadMissingFoundOrWithoutAddOns) {
    struct Tilfelle {
        const char* navn;
        std::vector<std::wstring> mapper;
        std::string tilstand;
    } tilfeller[] = {
        {"missing", {}, "mangler"},
        {"without Add-Ons", {L"Archicad 29"}, "mangler"},
        {"found", {L"Archicad 29\\Add-Ons"}, "ok"},
    };
    plattform_.ArchicadKjorer = [] { return false; };
    for (const auto& t : tilfeller) {
        FjernArchicad();
        for (const auto& m : t.mapper) LagArchicad(m);
        Opptak o = Kjor(kKlar);
        ASSERT_EQ(o.Typer(), (std::vector<std::string>{"init", "ac"})) << t.navn;
        EXPECT_EQ(o.tilSide[0], "{\"type\":\"init\",\"preview\":false}");
        auto ac = o.AvType("ac");
        EXPECT_EQ(Tilstand(ac[0]), t.tilstand) << t.navn;
        EXPECT_EQ(ac[0].HasMember("sti"), t.tilstand != "mangler") << t.navn;
        if (t.tilstand == "ok") {
            EXPECT_EQ(o.tilSide[1], "{\"type\":\"ac\",\"tilstand\":\"ok\",\"sti\":\"C:\\\\Program Files\\\\GRAPHISOFT\\\\Archicad 29\"}");
        }
    }
}

TEST_F(Reise, WindowWebViewAndPageAreSetUp) {
    LagArchicad(L"Archicad 29\\Add-Ons");
    Opptak o = Kjor(kKlar);
    std::string side = *plattform_.Ressurs(kRessursSide);
    std::string filsti = Utf8((mappe_ / "skarvlin-setup-intro.html").wstring());
    bool navigert = false;
    for (const auto& l : o.hendelser) {
        rapidjson::Document d;
        d.Parse(l.c_str());
        std::string h = d["hendelse"].GetString();
        if (h == "miljo") {
            EXPECT_TRUE(d["nettleser"].IsNull());
            EXPECT_EQ(std::string(d["data"].GetString()), Utf8((mappe_ / "SkarvlinSetupWebView").wstring()));
            EXPECT_FALSE(d["alternativer"].GetBool());
        } else if (h == "grenser") {
            EXPECT_EQ(d["hoyre"].GetInt() - d["venstre"].GetInt(), 920);
            EXPECT_EQ(d["bunn"].GetInt() - d["topp"].GetInt(), 600);
        } else if (h == "innstilling") {
            EXPECT_FALSE(d["verdi"].GetBool()) << d["navn"].GetString();
        } else if (h == "navigert") {
            navigert = true;
            EXPECT_EQ(std::string(d["adresse"].GetString()), "file:///" + filsti);
            EXPECT_TRUE(d["fil_funnet"].GetBool());
            EXPECT_EQ(d["storrelse"].GetUint64(), side.size());
            EXPECT_EQ(std::string(d["fnv"].GetString()), Fnv64(side));
        } else if (h == "qi") {
            EXPECT_TRUE(d["iunknown"].GetBool() && d["egen"].GetBool() && !d["annen"].GetBool()) << l;
        }
    }
    EXPECT_TRUE(navigert);
    int innstillinger = 0;
    for (const auto& l : o.hendelser) innstillinger += l.find("\"innstilling\"") != std::string::npos;
    EXPECT_EQ(innstillinger, 3);
    // Everything the program was given is handed back at the end.
    for (const char* objekt : {"kontroller", "visning", "miljo", "innstillinger"})
        EXPECT_TRUE(std::any_of(o.hendelser.begin(), o.hendelser.end(), [&](const std::string& l) {
            return l.find("\"frigitt\"") != std::string::npos && l.find(std::string("\"") + objekt + "\"") != std::string::npos;
        })) << objekt;
    EXPECT_NE(side.find("<!DOCTYPE html>"), std::string::npos);
}

TEST_F(Reise, APageThatCannotBeWrittenIsShownFromMemory) {
    fs::create_directories(mappe_ / "skarvlin-setup-intro.html");  // a folder where the file should go
    Opptak o = Kjor(kKlar);
    std::string side = *plattform_.Ressurs(kRessursSide);
    ASSERT_TRUE(o.Har("navigert_streng"));
    EXPECT_FALSE(o.Har("navigert"));
    for (const auto& l : o.hendelser) {
        if (l.find("navigert_streng") == std::string::npos) continue;
        rapidjson::Document d;
        d.Parse(l.c_str());
        EXPECT_EQ(d["storrelse"].GetUint64(), side.size());
        EXPECT_EQ(std::string(d["fnv"].GetString()), Fnv64(side));
    }
    EXPECT_EQ(o.Typer(), (std::vector<std::string>{"init", "ac"}));
}

TEST_F(Reise, OtherMessagesAreIgnoredAndAReloadAsksAgain) {
    plattform_.ArchicadKjorer = [] { return false; };
    Opptak o = Kjor(
        "[{\"send_json\":\"{\\\"type\\\":\\\"install\\\"}\"},{\"send\":\"ukjent\"},{\"send\":\"open_logg\"},"
        "{\"send\":\"klar\"},{\"vent\":\"ac\"},{\"send\":\"klar\"},{\"vent\":\"ac\"},{\"send\":\"drag\"},"
        "{\"send\":\"open_hjelp\"},{\"send\":\"lukk\"}]");
    EXPECT_EQ(o.Typer(), (std::vector<std::string>{"init", "ac", "init", "ac"}));
    EXPECT_TRUE(o.kjerneKjoringer.empty());
    EXPECT_EQ(o.dratt, 1);
    EXPECT_EQ(o.aapnet, (std::vector<std::wstring>{kHjelpAdresse}));
}

TEST_F(Reise, ArchicadOpenThenClosedIsCheckedAgain) {
    LagArchicad(L"Archicad 29\\Add-Ons");
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring linje = L"\"" + (fs::path(exe).parent_path() / "standin-archicad" / "ARCHICAD.exe").wstring() + L"\" 60";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, linje.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    std::thread lukker([&] {
        Sleep(2000);
        TerminateProcess(pi.hProcess, 0);
    });
    DWORD start = GetTickCount();
    Opptak o = Kjor("[{\"send\":\"klar\"},{\"vent\":\"ac\"},{\"vent\":\"ac\",\"ms\":10000},{\"send\":\"lukk\"}]");
    DWORD brukt = GetTickCount() - start;
    lukker.join();
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    auto ac = o.AvType("ac");
    ASSERT_EQ(ac.size(), 2u);
    EXPECT_EQ(Tilstand(ac[0]), "aapen");
    EXPECT_EQ(std::string(ac[0]["sti"].GetString()), "C:\\Program Files\\GRAPHISOFT\\Archicad 29");
    EXPECT_EQ(Tilstand(ac[1]), "ok");
    EXPECT_GE(brukt, 2000u);
}

TEST_F(Reise, InstallReportsProgressFromTheLogAndSuccess) {
    LagArchicad(L"Archicad 29\\Add-Ons");
    SettKjerne("\"filer\":12,\"apx_ved\":9,\"tempo_ms\":250");
    Opptak o = Kjor("[{\"send\":\"klar\"},{\"vent\":\"ac\"},{\"send\":\"install\"},{\"send\":\"install\"},"
                    "{\"vent\":\"ferdig\"},{\"send\":\"open_logg\"},{\"send\":\"lukk\"}]");
    auto typer = o.Typer();
    ASSERT_GE(typer.size(), 5u);
    EXPECT_EQ(typer[2], "install_startet");
    EXPECT_EQ(typer.back(), "ferdig");
    EXPECT_EQ(std::count(typer.begin(), typer.end(), "install_startet"), 1);
    auto steg = o.AvType("fremdrift");
    ASSERT_GE(steg.size(), 3u);
    double forrige = 0;
    bool apx = false;
    for (const auto& s : steg) {
        double andel = s["andel"].GetDouble();
        EXPECT_GE(andel, forrige);
        EXPECT_LE(andel, 0.97);
        if (apx) {
            EXPECT_TRUE(s["apx"].GetBool()) << "apx turned false again";
        }
        apx = s["apx"].GetBool();
        forrige = andel;
    }
    EXPECT_TRUE(apx);
    EXPECT_FALSE(steg.front()["apx"].GetBool());
    // The core ran once, silently, from a folder of its own, with its log in that folder.
    ASSERT_EQ(o.kjerneKjoringer.size(), 1u);
    rapidjson::Document k = KjerneKjoring(o);
    const auto& argv = k["argv"];
    ASSERT_EQ(argv.Size(), 5u);
    fs::path kjerne = Utf16(argv[0].GetString());
    EXPECT_EQ(kjerne.filename(), "Skarvlin-Setup-Core.exe");
    EXPECT_EQ(kjerne.parent_path().parent_path(), mappe_);
    EXPECT_EQ(kjerne.parent_path().filename().string().rfind("skarvlin-setup-", 0), 0u);
    EXPECT_EQ(std::string(k["egen_fnv"].GetString()), Fnv64(*plattform_.Ressurs(kRessursKjerne)));
    EXPECT_EQ(std::string(argv[1].GetString()), "/VERYSILENT");
    EXPECT_EQ(std::string(argv[2].GetString()), "/SUPPRESSMSGBOXES");
    EXPECT_EQ(std::string(argv[3].GetString()), "/NORESTART");
    std::wstring logg = (kjerne.parent_path() / "skarvlin-install.log").wstring();
    EXPECT_EQ(Utf16(argv[4].GetString()), L"/LOG=" + logg);
    EXPECT_NE(std::string(k["kommandolinje"].GetString()).find("/LOG=\"" + Utf8(logg) + "\""), std::string::npos);
    // After success the folder goes with the core and the log, so there is no log to open.
    EXPECT_FALSE(fs::exists(kjerne.parent_path()));
    EXPECT_TRUE(Kjoremapper(mappe_).empty());
    EXPECT_FALSE(fs::exists(mappe_ / "skarvlin-install.log"));
    EXPECT_TRUE(o.aapnet.empty());
    EXPECT_TRUE(fs::exists(mappe_ / "installert" / "Skarvlin.apx"));
}

TEST_F(Reise, AFailedCoreShowsItsCodeAsUnsignedAndKeepsItsLog) {
    LagArchicad(L"Archicad 29\\Add-Ons");
    for (const char* kode : {"1", "259", "3000000000"}) {
        SettKjerne(std::string("\"filer\":2,\"kode\":") + kode);
        Opptak o = Kjor("[{\"send\":\"klar\"},{\"vent\":\"ac\"},{\"send\":\"install\"},{\"vent\":\"feil\"},"
                        "{\"send\":\"open_logg\"},{\"send\":\"lukk\"}]");
        auto feil = o.AvType("feil");
        ASSERT_EQ(feil.size(), 1u) << kode;
        rapidjson::Document k = KjerneKjoring(o);
        ASSERT_TRUE(k.IsObject()) << kode;
        const fs::path kjerne = Utf16(k["argv"][0].GetString());
        const std::wstring logg = (kjerne.parent_path() / "skarvlin-install.log").wstring();
        EXPECT_EQ(std::string(feil[0]["melding"].GetString()),
                  std::string("The installation did not complete (code ") + kode +
                      "). Close Archicad if it is open, and try again. The installation log is kept at " +
                      Utf8(logg) + ".");
        EXPECT_TRUE(o.AvType("ferdig").empty());
        // Only the log stays, in the run's folder, and the page can open it.
        EXPECT_EQ(Kjoremapper(mappe_), (std::vector<std::vector<std::string>>{{"skarvlin-install.log"}})) << kode;
        EXPECT_NE(LesFil(logg).find("Installation process failed."), std::string::npos) << kode;
        EXPECT_EQ(o.aapnet, (std::vector<std::wstring>{logg})) << kode;
        fs::remove_all(kjerne.parent_path());
    }
}

TEST_F(Reise, AFailedCoreWithoutALogLeavesNothingBehind) {
    LagArchicad(L"Archicad 29\\Add-Ons");
    SettKjerne("\"filer\":2,\"kode\":5,\"uten_logg\":true");
    Opptak o = Kjor("[{\"send\":\"klar\"},{\"vent\":\"ac\"},{\"send\":\"install\"},{\"vent\":\"feil\"},"
                    "{\"send\":\"open_logg\"},{\"send\":\"lukk\"}]");
    auto feil = o.AvType("feil");
    ASSERT_EQ(feil.size(), 1u);
    EXPECT_EQ(std::string(feil[0]["melding"].GetString()),
              "The installation did not complete (code 5). Close Archicad if it is open, and try again.");
    EXPECT_EQ(o.kjerneKjoringer.size(), 1u);
    EXPECT_TRUE(Kjoremapper(mappe_).empty());
    EXPECT_TRUE(o.aapnet.empty());
}

TEST_F(Reise, ARefusedOrFailedStart) {
    struct Tilfelle {
        DWORD feil;
        std::string type;
        std::string melding;
    } tilfeller[] = {
        {ERROR_CANCELLED, "uac_avbrutt", ""},
        {ERROR_FILE_NOT_FOUND, "feil", "Windows could not start the installation. Try again, or contact skarvlin.no/hjelp."},
    };
    LagArchicad(L"Archicad 29\\Add-Ons");
    for (const auto& t : tilfeller) {
        int forsok = 0;
        plattform_.StartKjerne = [&](HWND, const std::wstring&, const std::wstring&) {
            ++forsok;
            return KjerneStart{nullptr, t.feil};
        };
        // After the refusal the installation can be asked for again, and the window closes.
        Opptak o = Kjor("[{\"send\":\"klar\"},{\"vent\":\"ac\"},{\"send\":\"install\"},{\"vent\":\"" + t.type +
                        "\"},{\"send\":\"install\"},{\"vent\":\"" + t.type + "\"},{\"send\":\"lukk\"}]");
        EXPECT_EQ(forsok, 2);
        auto svar = o.AvType(t.type);
        ASSERT_EQ(svar.size(), 2u);
        if (!t.melding.empty()) {
            EXPECT_EQ(std::string(svar[0]["melding"].GetString()), t.melding);
        }
        EXPECT_TRUE(o.AvType("install_startet").empty());
        // Nothing ran, so nothing of the run is left.
        EXPECT_TRUE(Kjoremapper(mappe_).empty());
    }
}

TEST_F(Reise, ACoreThatCannotBeUnpackedOrDiffersFromTheResourceIsNeverRun) {
    LagArchicad(L"Archicad 29\\Add-Ons");
    auto ekte = plattform_.Ressurs;
    const std::string kjerne = *ekte(kRessursKjerne);
    // The program reads the resource once for what it writes and once for
    // what it compares the written file with: from the second read on, this
    // resource answers with other bytes, so the file on disk differs from
    // what the program expects in either order. A core with one byte more or
    // with its last byte changed still runs: only the comparison stops it.
    struct Tilfelle {
        const char* navn;
        std::function<std::optional<std::string>(int lesning)> ressurs;
    } tilfeller[] = {
        {"missing", [](int) { return std::nullopt; }},
        {"empty", [](int) { return std::string(); }},
        {"one byte more when written", [&](int lesning) { return lesning == 1 ? kjerne : kjerne + "x"; }},
        {"its last byte changed when written",
         [&](int lesning) {
             std::string endret = kjerne;
             endret.back() = static_cast<char>(endret.back() ^ 0x5a);
             return lesning == 1 ? kjerne : endret;
         }},
        {"one byte less when written", [&](int lesning) { return lesning == 1 ? kjerne : kjerne.substr(0, kjerne.size() - 1); }},
    };
    for (const auto& t : tilfeller) {
        int lesninger = 0;
        plattform_.Ressurs = [&](int n) -> std::optional<std::string> {
            if (n != kRessursKjerne) return ekte(n);
            return t.ressurs(++lesninger);
        };
        Opptak o = Kjor("[{\"send\":\"klar\"},{\"vent\":\"ac\"},{\"send\":\"install\"},{\"vent\":\"feil\"},"
                        "{\"send\":\"lukk\"}]");
        auto feil = o.AvType("feil");
        ASSERT_EQ(feil.size(), 1u) << t.navn;
        EXPECT_EQ(std::string(feil[0]["melding"].GetString()),
                  "Setup could not unpack its installer core. Download a fresh copy and try again.")
            << t.navn;
        EXPECT_TRUE(o.kjerneKjoringer.empty()) << t.navn;
        EXPECT_TRUE(o.AvType("install_startet").empty()) << t.navn;
        EXPECT_TRUE(Kjoremapper(mappe_).empty()) << t.navn;
    }
    // The same resource read twice alike runs.
    plattform_.Ressurs = ekte;
    Opptak o = Kjor("[{\"send\":\"klar\"},{\"vent\":\"ac\"},{\"send\":\"install\"},{\"vent\":\"ferdig\"},"
                    "{\"send\":\"lukk\"}]");
    EXPECT_EQ(o.kjerneKjoringer.size(), 1u);
}

TEST_F(Reise, CloseIsIgnoredWhileTheCoreRuns) {
    LagArchicad(L"Archicad 29\\Add-Ons");
    SettKjerne("\"filer\":8,\"tempo_ms\":200");
    Opptak o = Kjor("[{\"send\":\"klar\"},{\"vent\":\"ac\"},{\"send\":\"install\"},{\"vent\":\"install_startet\"},"
                    "{\"send\":\"lukk\"},{\"vent\":\"fremdrift\"},{\"send\":\"lukk\"},{\"vent\":\"ferdig\"},"
                    "{\"send\":\"lukk\"}]");
    EXPECT_EQ(o.Typer().back(), "ferdig");
    EXPECT_TRUE(o.Har("skript_slutt"));
}

TEST_F(Reise, PreviewPlaysTwentyNineStepsAndFinishes) {
    LagArchicad(L"Archicad 29\\Add-Ons");
    Opptak o = Kjor("[{\"send\":\"klar\"},{\"vent\":\"ac\"},{\"send\":\"install\"},{\"vent\":\"ferdig\"},"
                    "{\"send\":\"lukk\"}]",
                    L"--silent --preview-mode");
    EXPECT_EQ(o.tilSide[0], "{\"type\":\"init\",\"preview\":true}");
    auto steg = o.AvType("fremdrift");
    ASSERT_EQ(steg.size(), 29u);
    for (size_t i = 0; i < steg.size(); ++i) {
        int n = static_cast<int>(i) + 1;
        EXPECT_EQ(FormaterAndel(steg[i]["andel"].GetDouble()), FormaterAndel(n / 30.0 * 0.97)) << n;
        EXPECT_EQ(steg[i]["apx"].GetBool(), n >= 25) << n;
    }
    EXPECT_EQ(o.Typer().back(), "ferdig");
    EXPECT_TRUE(o.kjerneKjoringer.empty());
}

TEST_F(Reise, PreviewCanBeClosedWhileItRuns) {
    LagArchicad(L"Archicad 29\\Add-Ons");
    Opptak o = Kjor("[{\"send\":\"klar\"},{\"vent\":\"ac\"},{\"send\":\"install\"},{\"vent\":\"fremdrift\"},"
                    "{\"send\":\"lukk\"}]",
                    L"--preview");
    EXPECT_TRUE(o.AvType("ferdig").empty());
    EXPECT_LT(o.AvType("fremdrift").size(), 29u);
}

TEST_F(Reise, OpenArchicadOpensItsProgramAndCloses) {
    LagArchicad(L"Archicad 29\\Add-Ons");
    plattform_.ArchicadKjorer = [] { return false; };
    Opptak o = Kjor("[{\"send\":\"klar\"},{\"vent\":\"ac\"},{\"send\":\"open_archicad\"}]");
    EXPECT_EQ(o.aapnet, (std::vector<std::wstring>{L"C:\\Program Files\\GRAPHISOFT\\Archicad 29\\ARCHICAD.exe"}));
}

TEST_F(Reise, NoWebView2RuntimeShowsTheMessageAndCloses) {
    struct Tilfelle {
        const char* navn;
        std::string skript;
    } tilfeller[] = {
        {"environment fails", "\"miljo\":\"feil\",\"miljo_kode\":\"0x80070002\""},
        {"no environment", "\"miljo\":\"tom\""},
        {"controller fails", "\"kontroller\":\"feil\",\"kontroller_kode\":\"0x80004005\""},
    };
    for (const auto& t : tilfeller) {
        Opptak o = Kjor("[]", L"", t.skript);
        ASSERT_EQ(o.meldingsbokser.size(), 1u) << t.navn;
        EXPECT_EQ(o.meldingsbokser[0],
                  L"Setup needs Microsoft Edge WebView2, which comes with Windows 10 and 11.\n"
                  L"Install the WebView2 Runtime from Microsoft, then run Setup again.");
        EXPECT_EQ(o.titler[0], L"Skarvlin Setup");
        EXPECT_EQ(o.stiler[0] & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
        EXPECT_TRUE(o.tilSide.empty());
    }
}
