// The add-on's entry points against the stand-in host.
#include "support/StandinFixture.hpp"

#include "ArchicadHost/Host.hpp"
#include "Main/Oppstart.hpp"
#include "SkarvlinPalette/SkarvlinPalette.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

using ::testing::HasSubstr;
using ::testing::Not;
using TestSupport::MiljoVariabel;

namespace {

class EntryPoints : public TestSupport::StandinTest {
protected:
    // Brings the add-on up as the host does, up to Initialize.
    GSErrCode Start() {
        EXPECT_EQ(RegisterInterface(), NoError);
        return Initialize();
    }
    ~EntryPoints() override {
        // The quit event releases the palette, so the next test starts without one.
        ProsjektHendelse(APINotify_Quit, 0);
        FreeData();
    }
    // The start-up steps' lines of the plugin log (the pump window and the
    // palette log lines of their own in between).
    std::string StegLinjer() {
        std::string steg;
        const std::string log = PluginLogg();
        std::size_t start = 0;
        while (start < log.size()) {
            const std::size_t slutt = log.find("\r\n", start);
            const std::string linje = log.substr(start, slutt == std::string::npos ? std::string::npos : slutt - start + 2);
            if (linje.rfind("Initialize/", 0) == 0 || linje.rfind("RegisterInterface/", 0) == 0) {
                steg += linje;
            }
            if (slutt == std::string::npos) {
                break;
            }
            start = slutt + 2;
        }
        return steg;
    }
    int Index(const std::string& call) {
        const auto calls = host().Calls();
        auto it = std::find(calls.begin(), calls.end(), call);
        return it == calls.end() ? -1 : static_cast<int>(it - calls.begin());
    }
};

TEST_F(EntryPoints, CheckEnvironmentReadsNameAndDescriptionFromResources) {
    API_EnvirParams envir;
    EXPECT_EQ(CheckEnvironment(&envir), 2);
    EXPECT_EQ(envir.addOnInfo.name.ToUtf8(), "Skarvlin");
    EXPECT_EQ(envir.addOnInfo.description.ToUtf8(),
              "Ulvspennene dine, rett inn i Archicad \xE2\x80\x94 terreng, bygg, eiendom, veg og vann som native "
              "elementer.");
    EXPECT_EQ(PluginLogg(), "");
}

TEST_F(EntryPoints, RegisterInterfaceRegistersTheMenuFromItsStringResource) {
    EXPECT_EQ(RegisterInterface(), NoError);
    const auto& menus = host().menus.menus;
    ASSERT_EQ(menus.count(32500), 1u);
    const auto& menu = menus.at(32500);
    ASSERT_EQ(menu.items.size(), 1u);
    EXPECT_EQ(menu.items[0], "\xC3\x85pne Skarvlin-panelet^ES^EE^EI^ED^EW^E3^EL");
    EXPECT_EQ(menu.promptResID, 0);
    EXPECT_EQ(menu.posCode, 0);
    EXPECT_EQ(menu.menuFlags, 0);
    EXPECT_EQ(StegLinjer(), "RegisterInterface/RegisterMenu: OK\r\n");
}

TEST_F(EntryPoints, RegisterInterfacePassesTheHostsRefusalOn) {
    host().FailCall("ACAPI_MenuItem_RegisterMenu", APIERR_GENERAL);
    EXPECT_EQ(RegisterInterface(), APIERR_GENERAL);
    EXPECT_EQ(StegLinjer(), "RegisterInterface/RegisterMenu: FEIL kode=-2130313215\r\n");
}

TEST_F(EntryPoints, InitializeWithoutQaRootLogsEveryStepAndPreloadsThePalette) {
    EXPECT_EQ(Start(), NoError);
    EXPECT_EQ(StegLinjer(), "RegisterInterface/RegisterMenu: OK\r\n"
                            "Initialize/InstallMenuHandler: OK\r\n"
                            "Initialize/RegisterPalette: OK\r\n"
                            "Initialize/RegisterQA: OK\r\n"
                            "Initialize/ForhandslastPanel: OK\r\n");
    EXPECT_TRUE(host().addOn.commands.empty());
    EXPECT_EQ(host().CallCount("ACAPI_AddOnAddOnCommunication_InstallAddOnCommandHandler"), 0);
    EXPECT_TRUE(HarPalett());
    EXPECT_FALSE(PalettErSynlig()) << "the palette is created hidden";
    EXPECT_TRUE(host().addOn.keepInMemory);
    // Handler before palette registration, and the palette's keep-in-memory last.
    EXPECT_LT(Index("ACAPI_MenuItem_InstallMenuHandler"), Index("ACAPI_RegisterModelessWindow"));
    EXPECT_LT(Index("ACAPI_RegisterModelessWindow"), Index("ACAPI_KeepInMemory"));
}

TEST_F(EntryPoints, PaletteIsRegisteredAsModelessWindowWithItsGuid) {
    EXPECT_EQ(Start(), NoError);
    const auto& regs = host().modelessWindows.registrations;
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0].guid.ToText(), "7A1E6C0D-52D4-4B7B-9A3F-0E4B78D9A7C1");
    EXPECT_EQ(regs[0].flags, 1015);
    // The sum of the GUID's four 32-bit words, wrapping at 32 bits.
    const std::uint32_t sum = 0x7A1E6C0Du + 0x52D44B7Bu + 0x9A3F0E4Bu + 0x78D9A7C1u;
    EXPECT_EQ(regs[0].referenceID, static_cast<Int32>(sum));
}

struct FailingStep {
    const char* call;
    const char* failedLine;
    const char* firstMissingLine;
};

class InitializeStops : public EntryPoints, public ::testing::WithParamInterface<FailingStep> {};

TEST_P(InitializeStops, AtTheFirstFailingStepWithItsCode) {
    const FailingStep step = GetParam();
    // A QA root, so that the QA step installs a command and can fail.
    TestSupport::TempMappe qa;
    MiljoVariabel rot(L"SKARVLIN_QA_ROOT", qa.Sti().c_str());
    host().FailCall(step.call, APIERR_GENERAL);
    EXPECT_EQ(Start(), APIERR_GENERAL);
    const std::string log = PluginLogg();
    EXPECT_THAT(log, HasSubstr(std::string(step.failedLine) + ": FEIL kode=-2130313215\r\n"));
    EXPECT_THAT(log, Not(HasSubstr(step.firstMissingLine)));
    EXPECT_THAT(log, Not(HasSubstr("Initialize/ForhandslastPanel")));
    EXPECT_FALSE(HarPalett());
    EXPECT_FALSE(host().addOn.keepInMemory);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InitializeStops,
    ::testing::Values(FailingStep{"ACAPI_MenuItem_InstallMenuHandler", "Initialize/InstallMenuHandler",
                                  "Initialize/RegisterPalette"},
                      FailingStep{"ACAPI_RegisterModelessWindow", "Initialize/RegisterPalette", "Initialize/RegisterQA"},
                      FailingStep{"ACAPI_AddOnAddOnCommunication_InstallAddOnCommandHandler", "Initialize/RegisterQA",
                                  "Initialize/ForhandslastPanel"}));

TEST_F(EntryPoints, QaRootInstallsTheQaCommand) {
    TestSupport::TempMappe qa;
    MiljoVariabel rot(L"SKARVLIN_QA_ROOT", qa.Sti().c_str());
    EXPECT_EQ(Start(), NoError);
    ASSERT_EQ(host().addOn.commands.size(), 1u);
    EXPECT_EQ(host().addOn.commands[0]->GetNamespace(), "SkarvlinDevelopment");
    EXPECT_EQ(host().addOn.commands[0]->GetName(), "ImportTest");
    EXPECT_THAT(PluginLogg(), HasSubstr("Initialize/RegisterQA: OK\r\nInitialize/ForhandslastPanel: OK\r\n"));
}

TEST_F(EntryPoints, SecondInitializeWithPaletteLogsNoPreload) {
    EXPECT_EQ(Start(), NoError);
    host().modelessWindows.registrations.clear();
    EXPECT_EQ(Initialize(), NoError);
    const std::string log = PluginLogg();
    EXPECT_EQ(log.find("Initialize/ForhandslastPanel"), log.rfind("Initialize/ForhandslastPanel"));
}

TEST_F(EntryPoints, MenuCommandTogglesThePaletteAndItsCheckMark) {
    EXPECT_EQ(Start(), NoError);
    auto checked = [&] {
        const auto& flags = host().menus.menus.at(32500).itemFlags;
        auto it = flags.find(1);
        return it != flags.end() && (it->second & API_MenuItemChecked) != 0;
    };
    EXPECT_EQ(host().ChooseMenuItem(32500, 1), NoError);
    EXPECT_TRUE(PalettErSynlig());
    EXPECT_TRUE(checked());
    EXPECT_EQ(host().ChooseMenuItem(32500, 1), NoError);
    EXPECT_FALSE(PalettErSynlig());
    EXPECT_FALSE(checked());
}

TEST_F(EntryPoints, MenuCommandCreatesThePaletteWhenNoneExists) {
    EXPECT_EQ(Start(), NoError);
    ProsjektHendelse(APINotify_Quit, 0);
    ASSERT_FALSE(HarPalett());
    EXPECT_EQ(host().ChooseMenuItem(32500, 1), NoError);
    EXPECT_TRUE(HarPalett());
    EXPECT_TRUE(PalettErSynlig());
}

TEST_F(EntryPoints, MenuCallForAnotherMenuOrItemDoesNothing) {
    EXPECT_EQ(Start(), NoError);
    host().ClearCalls();
    for (const auto& [res, item] : {std::pair<GSResID, Int32>{32501, 1}, {32500, 2}, {32500, 0}}) {
        API_MenuParams params;
        params.menuItemRef.menuResID = res;
        params.menuItemRef.itemIndex = item;
        EXPECT_EQ(HandterMeny(&params), NoError);
    }
    EXPECT_TRUE(host().Calls().empty());
    EXPECT_FALSE(PalettErSynlig());
}

TEST(LoggStegTest, WritesOkOrTheSignedCode) {
    TestSupport::TempMappe data;
    MiljoVariabel appData(L"APPDATA", data.Sti().c_str());
    LoggSteg("A", NoError);
    LoggSteg("B", APIERR_GENERAL);
    LoggSteg("C", 5);
    EXPECT_EQ(TestSupport::LesFil(data.Fil(L"Skarvlin\\plugin_log.txt")),
              "A: OK\r\nB: FEIL kode=-2130313215\r\nC: FEIL kode=5\r\n");
}

} // namespace
