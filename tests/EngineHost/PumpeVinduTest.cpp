// The pump window and the shutdown.
#include "support/MotorFixture.hpp"

#include "EngineHost/Grenser.hpp"
#include "EngineHost/Intern.hpp"
#include "EngineHost/Kanal.hpp"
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

// Pump windows of this process (a stand-in Archicad of another test may
// have its own).
int AntallPumpeVinduer() {
    int antall = 0;
    for (HWND v = FindWindowExW(HWND_MESSAGE, nullptr, L"SkarvlinPumpe", nullptr); v != nullptr;
         v = FindWindowExW(HWND_MESSAGE, v, L"SkarvlinPumpe", nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(v, &pid);
        if (pid == GetCurrentProcessId()) {
            ++antall;
        }
    }
    return antall;
}

bool KlassenFinnes() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    return GetClassInfoExW(GetModuleHandleW(nullptr), L"SkarvlinPumpe", &info) != FALSE;
}

std::size_t Antall(const std::string& tekst, const std::string& bit) {
    std::size_t n = 0;
    for (auto p = tekst.find(bit); p != std::string::npos; p = tekst.find(bit, p + 1)) {
        ++n;
    }
    return n;
}

using PumpeVinduTest = MotorTest::MotorOppsett;

} // namespace

TEST_F(PumpeVinduTest, EttVinduUansettAntallKall) {
    StoppAlleProsesser();
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(SikrePumpeVindu());
    }
    EXPECT_EQ(AntallPumpeVinduer(), 1);
    const std::string linje = "SikrePumpeVindu: opprettet paa traad " + std::to_string(GetCurrentThreadId());
    EXPECT_EQ(Antall(PluginLogg(), linje), 1u);
    // Its procedure is the add-on's, under the host program's module.
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"SkarvlinPumpe", &info));
    EXPECT_EQ(info.lpfnWndProc, &PumpeVinduProc);
}

TEST_F(PumpeVinduTest, VinduSomIkkeKanLagesProevesIgjen) {
    StoppAlleProsesser();
    AktiveGrenser().hindrePumpeVindu = true;
    EXPECT_FALSE(SikrePumpeVindu());
    EXPECT_EQ(AntallPumpeVinduer(), 0);
    AktiveGrenser().hindrePumpeVindu = false;
    EXPECT_TRUE(SikrePumpeVindu());
    EXPECT_EQ(AntallPumpeVinduer(), 1);
    // Both attempts are logged.
    EXPECT_EQ(Antall(PluginLogg(), "SikrePumpeVindu: opprettet paa traad "), 2u);
}

TEST_F(PumpeVinduTest, MeldingUtenLinjeIgnoreres) {
    ASSERT_TRUE(SikrePumpeVindu());
    auto opptak = std::make_shared<Opptak>();
    ASSERT_TRUE(KjorImport(Argumenter(L"vent=200", {L"--lokale"}), "", ::MotorTest::Linjer(opptak)));
    PostMessageW(Intern::PumpeVinduHandtak(), Intern::kImportLinje, 0, 0);
    PostMessageW(Intern::PumpeVinduHandtak(), Intern::kRaskLinje, 0, 0);
    ASSERT_TRUE(PumpTil([&] { return opptak->ferdig; }));
    EXPECT_EQ(opptak->Typer(), (std::vector<std::string>{"pakker", "ferdig"}));
}

TEST_F(PumpeVinduTest, AvslutningMedMotorerIGang) {
    const int traaderFoer = MotorTest::AntallTraader();
    const auto foer = MotorTest::Naatid();
    auto import = std::make_shared<Opptak>();
    auto innlogging = std::make_shared<Opptak>();
    auto lokal = std::make_shared<Opptak>();
    ASSERT_TRUE(KjorImport(Argumenter(L"barnebarn,heng", {L"--lokale"}), "", ::MotorTest::Linjer(import)));
    ASSERT_TRUE(KjorInnlogging(Argumenter(L"heng", {L"--logg-inn"}), "", ::MotorTest::Linjer(innlogging)));
    ASSERT_TRUE(KjorLokal(Argumenter(L"delt,heng", {L"--lokale"}), "", ::MotorTest::Linjer(lokal)));
    auto rask = std::make_shared<Opptak>();
    ASSERT_TRUE(KjorRask(Argumenter(L"", {L"--inventar", L"standin:ingen-svar/p", L"--token-stdin"}), "tok",
                         ::MotorTest::Linjer(rask), ::MotorTest::Slutt(rask)));
    ASSERT_TRUE(PumpTil([&] { return Opptegnelser().size() == 4; }, 5000));
    std::vector<unsigned long> pider;
    for (const auto& r : Opptegnelser()) {
        pider.push_back(static_cast<unsigned long>((*r)["pid"].GetInt64()));
    }
    ASSERT_TRUE(PumpTil(
        [&] {
            for (const auto pid : pider) {
                if (!::MotorTest::LevendeBarn(pid, foer).empty()) {
                    return true;
                }
            }
            return false;
        },
        5000));
    std::vector<unsigned long> barnebarn;
    for (const auto pid : pider) {
        for (const auto b : ::MotorTest::LevendeBarn(pid, foer)) {
            barnebarn.push_back(b);
        }
    }
    const std::size_t importLinjer = import->linjer.size();

    StoppAlleProsesser();

    // The fast engine's waiting request ends with its error; the channels'
    // receivers are dropped uncalled.
    EXPECT_EQ(rask->sluttKoder, std::vector<int>{1});
    EXPECT_EQ(import->linjer.size(), importLinjer);
    EXPECT_FALSE(import->ferdig);
    EXPECT_FALSE(innlogging->ferdig);
    EXPECT_FALSE(lokal->ferdig);
    EXPECT_FALSE(ImportOpptatt() || InnloggingOpptatt() || LokalOpptatt());
    EXPECT_EQ(AntallPumpeVinduer(), 0);
    EXPECT_FALSE(KlassenFinnes());
    EXPECT_EQ(Intern::PumpeVinduHandtak(), nullptr);
    for (const auto pid : pider) {
        EXPECT_TRUE(PumpTil([&] { return !::MotorTest::ProsessLever(pid); }, 5000)) << pid;
    }
    for (const auto pid : barnebarn) {
        EXPECT_TRUE(PumpTil([&] { return !::MotorTest::ProsessLever(pid); }, 5000)) << pid;
    }
    EXPECT_TRUE(PumpTil([&] { return MotorTest::AntallTraader() <= traaderFoer; }, 5000))
        << MotorTest::AntallTraader() << " > " << traaderFoer;
    // Nothing they posted is left for anybody.
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, Intern::kForsteMelding, Intern::kSisteMelding, PM_NOREMOVE));
    PumpI(50);
    EXPECT_FALSE(import->ferdig);

    // A new start works as after a load.
    auto etter = std::make_shared<Opptak>();
    ASSERT_TRUE(KjorImport(Argumenter(L"", {L"--lokale"}), "", ::MotorTest::Linjer(etter)));
    ASSERT_TRUE(PumpTil([&] { return etter->ferdig; }));
    EXPECT_EQ(etter->FerdigKode(), 0);
}
