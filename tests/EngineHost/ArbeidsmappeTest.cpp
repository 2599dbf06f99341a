// Job workspaces: names, lifetime, files and the reservation's failures.
#include "EngineHost/Arbeidsmappe.hpp"

#include "support/StandinFixture.hpp"

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <vector>

using namespace PythonVert;
namespace fs = std::filesystem;
using TestSupport::FilFinnes;
using TestSupport::LesFil;

TEST(Arbeidsmappe, ToMapperMedUlikeNavnITempMappen) {
    auto a = std::make_shared<Arbeidsmappe>();
    auto b = std::make_shared<Arbeidsmappe>();
    EXPECT_NE(a->Mappe(), b->Mappe());
    const std::wregex navn(L"skarvlin-job-(0|[1-9][0-9]*)-(0|[1-9][0-9]*)");
    for (const auto& m : {a, b}) {
        const fs::path sti(m->Mappe());
        EXPECT_TRUE(fs::is_directory(sti));
        EXPECT_EQ(sti.parent_path().wstring(), fs::temp_directory_path().parent_path().wstring());
        EXPECT_TRUE(std::regex_match(sti.filename().wstring(), navn)) << sti.filename();
    }
}

TEST(Arbeidsmappe, SisteEierSletterMappenMedAltIDen) {
    auto eier = std::make_shared<Arbeidsmappe>();
    std::weak_ptr<Arbeidsmappe> svak = eier;
    auto andre = eier;
    const std::wstring mappe = eier->Mappe();
    eier->SkrivFil(L"valg.json", "{}");
    fs::create_directories(fs::path(mappe) / L"under");
    std::ofstream(fs::path(mappe) / L"under" / L"byggedata.json") << "fra motoren";

    eier.reset();
    EXPECT_TRUE(fs::exists(fs::path(mappe) / L"valg.json"));
    andre.reset();
    EXPECT_TRUE(svak.expired());
    EXPECT_FALSE(fs::exists(fs::path(mappe)));
}

TEST(Arbeidsmappe, SkrivFilOgSti) {
    Arbeidsmappe m;
    const std::wstring sti = m.SkrivFil(L"tom.json", "");
    EXPECT_EQ(sti, (fs::path(m.Mappe()) / L"tom.json").wstring());
    EXPECT_TRUE(FilFinnes(sti));
    EXPECT_EQ(fs::file_size(sti), 0u);

    const std::string bytes = std::string("\xEF\xBB\xBF{\"a\":1}\r\n", 11) + std::string(1, '\0');
    m.SkrivFil(L"sett.json", "en lang foerste tekst");
    m.SkrivFil(L"sett.json", bytes);
    EXPECT_EQ(LesFil(m.Sti(L"sett.json")), bytes);

    const std::wstring aldri = m.Sti(L"georef.json");
    EXPECT_EQ(aldri, (fs::path(m.Mappe()) / L"georef.json").wstring());
    EXPECT_FALSE(FilFinnes(aldri));

    // A folder where the file should be: the write fails.
    fs::create_directory(fs::path(m.Mappe()) / L"innstillinger.json");
    try {
        m.SkrivFil(L"innstillinger.json", "{}");
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot write import workspace");
    }
}

TEST(Arbeidsmappe, ReservasjonensFeil) {
    TestSupport::TempMappe rot;
    int trukket = 0;
    auto tall = [&trukket] { return static_cast<std::uint32_t>(++trukket % 3); };

    // A taken name is drawn again; the next free one is used.
    fs::create_directory(fs::path(rot.Sti()) / L"skarvlin-job-1-2");
    std::ofstream(fs::path(rot.Sti()) / L"skarvlin-job-0-1") << "en fil med navnet";
    trukket = 0;
    const fs::path fri = ReserverArbeidsmappe(rot.Sti(), tall);
    EXPECT_EQ(fri.filename(), L"skarvlin-job-2-0");
    EXPECT_EQ(trukket, 6);

    // Sixteen taken names in a row.
    trukket = 0;
    auto alltidSamme = [&trukket] {
        ++trukket;
        return 1u;
    };
    fs::create_directory(fs::path(rot.Sti()) / L"skarvlin-job-1-1");
    try {
        ReserverArbeidsmappe(rot.Sti(), alltidSamme);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot reserve import workspace");
    }
    EXPECT_EQ(trukket, 32);

    // A temporary folder that cannot take folders: at once, not 16 times.
    std::ofstream(fs::path(rot.Sti()) / L"fil") << "x";
    trukket = 0;
    try {
        ReserverArbeidsmappe(fs::path(rot.Sti()) / L"fil", alltidSamme);
        ADD_FAILURE() << "no failure";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("create_directory"), std::string::npos) << e.what();
    }
    EXPECT_EQ(trukket, 2);
}

TEST(Arbeidsmappe, UtenTempMappeFeilerKonstruksjonen) {
    TestSupport::TempMappe rot;
    std::ofstream(fs::path(rot.Sti()) / L"fil") << "x";
    const std::wstring fil = rot.Fil(L"fil");
    TestSupport::MiljoVariabel tmp(L"TMP", fil.c_str());
    TestSupport::MiljoVariabel temp(L"TEMP", fil.c_str());
    try {
        Arbeidsmappe m;
        ADD_FAILURE() << "no failure: " << fs::path(m.Mappe());
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("temp_directory_path"), std::string::npos) << e.what();
    }
}

TEST(ImportJob, NyJobb) {
    ImportJob jobb;
    ASSERT_TRUE(jobb.arbeidsmappe);
    EXPECT_TRUE(fs::is_directory(fs::path(jobb.arbeidsmappe->Mappe())));
    EXPECT_EQ(jobb.generasjon, 0u);
    EXPECT_FALSE(jobb.avbrutt);
    EXPECT_FALSE(jobb.nativStartet);
    EXPECT_FALSE(jobb.feilLevert);
    EXPECT_TRUE(jobb.forespoerselId.empty());
    EXPECT_TRUE(jobb.referanse.empty());
}
