// The way of engine lines from the reader threads to the receivers on the
// UI thread: many lines under one wake-up, in order, with the source's end
// after them, through receivers that pump messages, and through a shutdown.
#include "support/MotorFixture.hpp"

#include "EngineHost/Grenser.hpp"
#include "EngineHost/Intern.hpp"
#include "EngineHost/Kanal.hpp"
#include "EngineHost/Linjekoe.hpp"
#include "EngineHost/PumpeVindu.hpp"
#include "EngineHost/RaskMotor.hpp"
#include "Shared/Json.hpp"

#include <windows.h>

using namespace PythonVert;
using MotorTest::Argumenter;
using MotorTest::Opptak;
using MotorTest::PumpI;
using MotorTest::PumpTil;

namespace {

using LinjekoeTest = MotorTest::MotorOppsett;

// The "n" of the stand-in's numbered lines; -1 for any other line.
int Nummer(const std::string& linje) { return HentJsonHeltall(linje, "n", -1); }

// Waits, without serving a message, until `melding` lies in the thread's
// queue: everything the source queued before it is then waiting too.
bool VentPaaMelding(UINT melding) {
    const ULONGLONG slutt = GetTickCount64() + 20000;
    MSG msg;
    while (!PeekMessageW(&msg, Intern::PumpeVinduHandtak(), melding, melding, PM_NOREMOVE)) {
        if (GetTickCount64() >= slutt) {
            return false;
        }
        Sleep(5);
    }
    return true;
}

// Checks that the first `antall` lines are the numbered lines in order.
void SjekkNummerert(const std::vector<std::string>& linjer, int antall) {
    ASSERT_GE(linjer.size(), static_cast<std::size_t>(antall));
    for (int i = 0; i < antall; ++i) {
        ASSERT_EQ(Nummer(linjer[static_cast<std::size_t>(i)]), i) << linjer[static_cast<std::size_t>(i)];
    }
}

} // namespace

TEST_F(LinjekoeTest, AlleLinjerIRekkefoelgeOgSluttenSist) {
    struct Tilfelle {
        const wchar_t* scenario;
        int feilendePoster;            // posts to the pump window that fail first
        std::vector<std::string> hale; // what follows the numbered lines
    };
    const Tilfelle tilfeller[] = {
        {L"tell=3000", 0, {"pakker", "ferdig"}},
        {L"tell=3000,exit=3", 0, {"pakker", "error", "ferdig"}},
        // A wake-up that cannot be posted leaves no line behind, and the end
        // still comes after them all.
        {L"tell=3000", 3, {"pakker", "ferdig"}},
    };
    for (const auto& t : tilfeller) {
        SCOPED_TRACE(testing::Message() << std::string(t.scenario, t.scenario + wcslen(t.scenario)) << " / "
                                        << t.feilendePoster);
        const int antall = 3000;
        FeilendePoster() = t.feilendePoster;
        auto opptak = std::make_shared<Opptak>();
        ASSERT_TRUE(KjorImport(Argumenter(t.scenario, {L"--lokale"}), "", ::MotorTest::Linjer(opptak)));
        ASSERT_TRUE(PumpTil([&] { return opptak->ferdig; }, 30000));
        PumpI(20);
        EXPECT_EQ(FeilendePoster().load(), 0);
        ASSERT_EQ(opptak->linjer.size(), static_cast<std::size_t>(antall) + t.hale.size());
        SjekkNummerert(opptak->linjer, antall);
        const auto typer = opptak->Typer();
        EXPECT_EQ(std::vector<std::string>(typer.begin() + antall, typer.end()), t.hale);
        for (const auto traad : opptak->traader) {
            EXPECT_EQ(traad, GetCurrentThreadId());
        }
        EXPECT_FALSE(ImportOpptatt());
    }
}

TEST_F(LinjekoeTest, RaskMotorensLinjerIRekkefoelgeFoerUtkoden) {
    auto rask = std::make_shared<Opptak>();
    ASSERT_TRUE(KjorRask(Argumenter(L"tell=2000", {L"--meg", L"--token-stdin"}), "tok-1",
                         ::MotorTest::Linjer(rask), ::MotorTest::Slutt(rask)));
    ASSERT_TRUE(PumpTil([&] { return rask->ferdig; }, 30000));
    PumpI(20);
    SjekkNummerert(rask->linjer, 2000);
    EXPECT_GT(rask->linjer.size(), 2000u); // the request's own answer follows
    EXPECT_EQ(rask->sluttKoder, std::vector<int>{0}) << rask->linjer.back();
}

TEST_F(LinjekoeTest, MottakerSomPumperMeldinger) {
    // Every line and the end wait before the first is served; the receiver
    // of the first serves messages until the end has come, as the native
    // import does inside its line. The lines after it come from inside that
    // call, each once, and the end after all of them.
    constexpr int kAntall = 2000;
    std::vector<int> tall;
    int slutter = 0;
    std::size_t sluttVed = 0;
    int dybde = 0;
    int inni = 0;
    ASSERT_TRUE(KjorImport(Argumenter(L"tell=2000", {L"--lokale"}), "", [&](const std::string& linje) {
        if (LesJsonStreng(linje, "type") == "ferdig") {
            ++slutter;
            sluttVed = tall.size();
            return;
        }
        tall.push_back(Nummer(linje));
        if (dybde > 0) {
            ++inni;
        }
        if (tall.size() == 1) {
            ++dybde;
            PumpTil([&] { return slutter > 0; }, 30000);
            --dybde;
        }
    }));
    ASSERT_TRUE(VentPaaMelding(Intern::kImportSlutt));
    ASSERT_TRUE(PumpTil([&] { return slutter > 0; }, 30000));
    PumpI(50);
    EXPECT_GT(inni, 0) << "the lines after the first came from inside its receiver";
    ASSERT_EQ(tall.size(), static_cast<std::size_t>(kAntall) + 1);
    for (int i = 0; i < kAntall; ++i) {
        ASSERT_EQ(tall[static_cast<std::size_t>(i)], i);
    }
    EXPECT_EQ(tall.back(), -1); // "pakker"
    EXPECT_EQ(slutter, 1);
    EXPECT_EQ(sluttVed, tall.size());
    EXPECT_FALSE(ImportOpptatt());
}

TEST_F(LinjekoeTest, AvslutningMedLinjerIKoen) {
    auto gammel = std::make_shared<Opptak>();
    ASSERT_TRUE(KjorImport(Argumenter(L"tell=2000", {L"--lokale"}), "", ::MotorTest::Linjer(gammel)));
    ASSERT_TRUE(VentPaaMelding(Intern::kImportSlutt));
    EXPECT_EQ(Intern::KoeFor(Intern::kImportLinje).Lengde(), 2001u);

    StoppAlleProsesser();

    EXPECT_EQ(Intern::KoeFor(Intern::kImportLinje).Lengde(), 0u);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, Intern::kForsteMelding, Intern::kSisteMelding, PM_NOREMOVE));
    PumpI(50);
    EXPECT_TRUE(gammel->linjer.empty());
    EXPECT_FALSE(ImportOpptatt());

    // The next run's line reaches its own receiver while the run goes on:
    // none of the old lines, and its wake-up is posted afresh.
    auto ny = std::make_shared<Opptak>();
    ASSERT_TRUE(KjorImport(Argumenter(L"heng", {L"--lokale"}), "", ::MotorTest::Linjer(ny)));
    ASSERT_TRUE(PumpTil([&] { return !ny->linjer.empty(); }));
    PumpI(50);
    EXPECT_EQ(ny->Typer(), std::vector<std::string>{"pakker"});
    EXPECT_FALSE(ny->ferdig);
    EXPECT_TRUE(gammel->linjer.empty());
}
