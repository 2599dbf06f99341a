// The palette: creation, showing and hiding, the saved position, the host's
// palette messages and project events.
#include "PalettFixture.hpp"

#include "Shared/Tekst.hpp"

#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

using PalettTestStotte::PalettTest;
using ::testing::HasSubstr;
using ::testing::Not;
using TestSupport::FilFinnes;
using TestSupport::LesFil;
using TestSupport::SkrivFil;

namespace {

TEST_F(PalettTest, CreationBuildsTheHiddenPaletteLoadsThePageAndRegistersTheBridge) {
    OpprettPalett();
    ASSERT_TRUE(HarPalett());
    auto& vindu = Vindu();
    EXPECT_EQ(vindu.name, "DLG_32500_Skarvlin_Palette");
    EXPECT_EQ(vindu.title, "Skarvlin Panel");
    EXPECT_EQ(vindu.width, 440);
    EXPECT_EQ(vindu.height, 820);
    ASSERT_EQ(vindu.items.size(), 1u);
    const auto& punkt = vindu.items[0];
    EXPECT_EQ(std::make_tuple(punkt.id, punkt.kind, punkt.name, punkt.x, punkt.y, punkt.width, punkt.height),
              std::make_tuple(Int16(1), std::string("browser"), std::string("Browser_0"), 0, 0, 440, 820));
    EXPECT_EQ(vindu.guid.ToText(), "7A1E6C0D-52D4-4B7B-9A3F-0E4B78D9A7C1");
    EXPECT_FALSE(vindu.visible);
    EXPECT_EQ(vindu.minWidth, 420);
    EXPECT_EQ(vindu.minHeight, 380);
    EXPECT_TRUE(vindu.eventProcessing);
    EXPECT_NE(vindu.observer, nullptr);
    EXPECT_EQ(host().projectEvents.mask, 71);
    EXPECT_TRUE(host().addOn.keepInMemory);

    std::string side;
    ASSERT_EQ(RSLoadResource(kResTypeData, ACAPI_GetOwnResModule(), 100, &side), NoError);
    auto& nettleser = Nettleser();
    EXPECT_EQ(nettleser.html, side);
    EXPECT_EQ(nettleser.loadCount, 1);
    ASSERT_EQ(nettleser.objects.size(), 1u);
    EXPECT_EQ(nettleser.objects[0].name, L"skarvlinVert");
    EXPECT_TRUE(nettleser.scripts.empty());
    EXPECT_EQ(PluginLogg(), "") << "creation writes no log line";

    // The bridge is registered right after the page's load request.
    const auto kall = host().Calls();
    auto last = std::find(kall.begin(), kall.end(), "DG::Browser::LoadHTML");
    ASSERT_NE(last, kall.end());
    EXPECT_EQ(*(last + 1), "DG::Browser::RegisterAsynchJSObject");
}

// The host calls of the palette's own steps, in the order they were made.
std::vector<std::string> Steg(const std::vector<std::string>& kall) {
    static const std::vector<std::string> kPalettSteg = {
        "DG::Palette::Palette",
        "DG::Browser::Browser",
        "ACAPI_ProjectOperation_CatchProjectEvent",
        "DG::Palette::Attach",
        "DG::Palette::BeginEventProcessing",
        "DG::Palette::SetMinClientSize",
        "RSLoadResource",
        "DG::Browser::LoadHTML",
        "DG::Browser::RegisterAsynchJSObject",
        "ACAPI_KeepInMemory",
        "DG::Palette::SetClientPosition",
        "DG::Palette::GetClientPosition",
        "DG::Palette::Show",
        "DG::Palette::Hide",
        "DG::Palette::BringToFront",
        "ACAPI_MenuItem_GetMenuItemFlags",
        "ACAPI_MenuItem_SetMenuItemFlags",
        "DG::Palette::EndEventProcessing",
        "DG::Palette::Detach",
        "DG::Browser::~Browser",
        "DG::Palette::~Palette",
    };
    std::vector<std::string> ut;
    for (const auto& navn : kall) {
        if (std::find(kPalettSteg.begin(), kPalettSteg.end(), navn) != kPalettSteg.end()) {
            ut.push_back(navn);
        }
    }
    return ut;
}

TEST_F(PalettTest, CreationShowingHidingAndReleaseRunTheirStepsInOrder) {
    // The palette becomes the held one after the page is loaded and before
    // the add-on asks to stay in memory.
    std::vector<bool> holdt;
    host().AtCall("DG::Browser::RegisterAsynchJSObject", 1, [&] { holdt.push_back(HarPalett()); });
    host().AtCall("ACAPI_KeepInMemory", 1, [&] { holdt.push_back(HarPalett()); });
    OpprettPalett();
    EXPECT_EQ(holdt, (std::vector<bool>{false, true}));
    EXPECT_EQ(Steg(host().Calls()),
              (std::vector<std::string>{"DG::Palette::Palette", "DG::Browser::Browser",
                                        "ACAPI_ProjectOperation_CatchProjectEvent", "DG::Palette::Attach",
                                        "DG::Palette::BeginEventProcessing", "DG::Palette::SetMinClientSize",
                                        "RSLoadResource", "DG::Browser::LoadHTML",
                                        "DG::Browser::RegisterAsynchJSObject", "ACAPI_KeepInMemory"}));

    host().ClearCalls();
    Show();
    EXPECT_EQ(Steg(host().Calls()),
              (std::vector<std::string>{"DG::Palette::SetClientPosition", "DG::Palette::Show",
                                        "DG::Palette::BringToFront", "ACAPI_MenuItem_GetMenuItemFlags",
                                        "ACAPI_MenuItem_SetMenuItemFlags"}));

    host().ClearCalls();
    SkjulPalett();
    EXPECT_EQ(
        Steg(host().Calls()),
        (std::vector<std::string>{"DG::Palette::GetClientPosition", "DG::Palette::Hide",
                                  "ACAPI_MenuItem_GetMenuItemFlags", "ACAPI_MenuItem_SetMenuItemFlags"}));

    host().ClearCalls();
    ProsjektHendelse(APINotify_Quit, 0);
    EXPECT_EQ(Steg(host().Calls()),
              (std::vector<std::string>{"DG::Palette::EndEventProcessing", "DG::Palette::Detach",
                                        "DG::Browser::~Browser", "DG::Palette::~Palette"}));
}

TEST_F(PalettTest, TheCheckMarkLeavesTheMenuItemsOtherFlagsAlone) {
    host().menus.menus.at(32500).itemFlags[1] = 0x41;
    OpprettPalett();
    Show();
    EXPECT_EQ(host().menus.menus.at(32500).itemFlags[1], 0x43);
    SkjulPalett();
    EXPECT_EQ(host().menus.menus.at(32500).itemFlags[1], 0x41);
}

TEST_F(PalettTest, AMissingPageResourceLoadsAnEmptyPageAndStillRegistersTheBridge) {
    host().FailCall("RSLoadResource", APIERR_GENERAL);
    OpprettPalett();
    EXPECT_EQ(Nettleser().html, "");
    EXPECT_EQ(Nettleser().loadCount, 1);
    EXPECT_EQ(Nettleser().objects.size(), 1u);
}

TEST_F(PalettTest, HentPalettWithoutPaletteRaisesTheHostsNullPointerException) {
    try {
        HentPalett();
        FAIL() << "no exception";
    } catch (const GS::NullPointerException& e) {
        EXPECT_EQ(e.Message(), "Null pointer.");
    }
}

TEST_F(PalettTest, FirstShowWithoutPositionFileUsesTheDefaultAndSetsTheCheckMark) {
    OpprettPalett();
    Show();
    EXPECT_TRUE(Vindu().visible);
    EXPECT_EQ(Vindu().x, 160);
    EXPECT_EQ(Vindu().y, 120);
    EXPECT_TRUE(Hake());
    EXPECT_EQ(PluginLogg(), "Show: posisjon (160,120) satt \xC3\xA9n gang (standard)\r\n");
    // Later shows keep the palette where it is and log nothing.
    Vindu().x = 700;
    SkjulPalett();
    Show();
    EXPECT_EQ(Vindu().x, 700);
    EXPECT_EQ(PluginLogg(), "Show: posisjon (160,120) satt \xC3\xA9n gang (standard)\r\n");
}

struct Posisjonsfil {
    const char* navn;
    const char* innhold;
    Int32 x, y;
    bool utenforLinje;
};

class LagretPosisjon : public PalettTest, public ::testing::WithParamInterface<Posisjonsfil> {};

TEST_P(LagretPosisjon, IsUsedOnlyWhenUsableAndOnAScreen) {
    const Posisjonsfil fil = GetParam();
    SkrivFil(PosisjonsSti(), fil.innhold);
    OpprettPalett();
    Show();
    EXPECT_EQ(Vindu().x, fil.x);
    EXPECT_EQ(Vindu().y, fil.y);
    const std::string logg = PluginLogg();
    const bool standard = fil.x == 160 && fil.y == 120;
    EXPECT_THAT(logg, HasSubstr(standard ? "satt \xC3\xA9n gang (standard)"
                                         : "satt \xC3\xA9n gang (husket fra forrige \xC3\xB8kt)"));
    if (fil.utenforLinje) {
        EXPECT_THAT(
            logg,
            HasSubstr("Show: lagret posisjon (5000,3000) er utenfor alle skjermer - bruker standard\r\n"));
    } else {
        EXPECT_THAT(logg, Not(HasSubstr("utenfor")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Filer, LagretPosisjon,
    ::testing::Values(
        Posisjonsfil{"Saved", "# Skarvlin-panelets plassering - skrevet automatisk\r\nx=300\r\ny=200\r\n",
                     300, 200, false},
        Posisjonsfil{"OffScreen", "x=5000\r\ny=3000\r\n", 160, 120, true},
        Posisjonsfil{"TrailingLettersIgnored", "x=12abc\r\ny= 40\r\n", 12, 40, false},
        Posisjonsfil{"LettersOnlyVoidTheFile", "x=300\r\ny=abc\r\n", 160, 120, false},
        Posisjonsfil{"BeyondALong", "x=300\r\ny=99999999999\r\n", 160, 120, false},
        Posisjonsfil{"OutOfRange", "x=32001\r\ny=10\r\n", 160, 120, false},
        Posisjonsfil{"LaterLineWinsOthersIgnored", "x=1\r\nbredde=9\r\nX=7\r\n\r\nx=50\r\ny=60\r\n", 50, 60,
                     false},
        Posisjonsfil{"OneCoordinateMissing", "x=300\r\n", 160, 120, false}),
    [](const auto& info) { return std::string(info.param.navn); });

TEST_F(PalettTest, ThePointAtTheEdgeOfTheRangeIsCheckedAgainstTheScreens) {
    // -32000 is inside the range but on no screen: that case logs.
    SkrivFil(PosisjonsSti(), "x=-32000\r\ny=10\r\n");
    OpprettPalett();
    Show();
    EXPECT_THAT(PluginLogg(), HasSubstr("Show: lagret posisjon (-32000,10) er utenfor alle skjermer"));
}

TEST_F(PalettTest, APositionOnASecondScreenIsUsedThroughTheMonitorQuery) {
    host().monitors.monitors = {{0, 0, 1920, 1080}, {-1280, 0, 0, 1024}};
    SkrivFil(PosisjonsSti(), "x=-900\r\ny=300\r\n");
    OpprettPalett();
    Show();
    EXPECT_EQ(Vindu().x, -900);
    EXPECT_EQ(Vindu().y, 300);
    EXPECT_EQ(host().CallCount("MonitorFromPoint"), 1);
}

TEST_F(PalettTest, HidingTwiceAtThePlaceWritesTheFileOnce) {
    OpprettPalett();
    Show();
    SkjulPalett();
    const std::string ventet = "# Skarvlin-panelets plassering - skrevet automatisk\r\nx=160\r\ny=120\r\n";
    EXPECT_EQ(LesFil(PosisjonsSti()), ventet);
    EXPECT_FALSE(Vindu().visible);
    EXPECT_FALSE(Hake());

    ASSERT_TRUE(DeleteFileW(PosisjonsSti().c_str()));
    Show();
    SkjulPalett();
    EXPECT_FALSE(FilFinnes(PosisjonsSti())) << "the same place is not written again";

    Vindu().x = 400;
    Vindu().y = -20;
    Show();
    SkjulPalett();
    EXPECT_EQ(LesFil(PosisjonsSti()),
              "# Skarvlin-panelets plassering - skrevet automatisk\r\nx=400\r\ny=-20\r\n");
}

TEST_F(PalettTest, APositionThatCouldNotBeWrittenIsTriedAgain) {
    OpprettPalett();
    Show();
    // A folder in the file's place makes the write fail.
    ASSERT_TRUE(CreateDirectoryW(PosisjonsSti().c_str(), nullptr));
    SkjulPalett();
    ASSERT_TRUE(RemoveDirectoryW(PosisjonsSti().c_str()));
    Show();
    SkjulPalett();
    EXPECT_EQ(LesFil(PosisjonsSti()),
              "# Skarvlin-panelets plassering - skrevet automatisk\r\nx=160\r\ny=120\r\n");
}

TEST_F(PalettTest, HidingBeforeTheFirstShowSavesNoPosition) {
    OpprettPalett();
    SkjulPalett();
    EXPECT_FALSE(FilFinnes(PosisjonsSti()));
    // Closed by the user: the host's show-palettes message leaves it hidden.
    Melding(APIPalMsg_HidePalette_End);
    EXPECT_FALSE(Vindu().visible);
}

TEST_F(PalettTest, HostHidingAndShowingPalettesKeepsAUserClosedPaletteClosed) {
    OpprettPalett();
    Show();
    Vindu().x = 250;
    Melding(APIPalMsg_HidePalette_Begin);
    EXPECT_FALSE(Vindu().visible);
    EXPECT_FALSE(Hake());
    EXPECT_THAT(LesFil(PosisjonsSti()), HasSubstr("x=250\r\n")) << "the host's hide saves the position";
    Melding(APIPalMsg_HidePalette_End);
    EXPECT_TRUE(Vindu().visible) << "an open palette comes back";
    EXPECT_TRUE(Hake());

    SkjulPalett();
    Melding(APIPalMsg_HidePalette_Begin);
    Melding(APIPalMsg_HidePalette_End);
    EXPECT_FALSE(Vindu().visible) << "a palette the user closed stays closed";
    EXPECT_FALSE(Hake());
}

TEST_F(PalettTest, APaletteCreatedHiddenAndNeverOpenedIsShownByTheShowPalettesMessage) {
    OpprettPalett();
    Melding(APIPalMsg_HidePalette_End);
    EXPECT_TRUE(Vindu().visible);
    EXPECT_EQ(Vindu().x, 160);
    EXPECT_THAT(PluginLogg(), HasSubstr("(standard)"));
}

TEST_F(PalettTest, VisibilityMessageAnswersFalseWithoutPaletteAndFollowsThePalette) {
    // The answer is written, not left as it was.
    bool flagg = true;
    EXPECT_EQ(PalettKontroll(0, APIPalMsg_IsPaletteVisible, reinterpret_cast<std::intptr_t>(&flagg)),
              NoError);
    EXPECT_FALSE(flagg);
    EXPECT_FALSE(Melding(APIPalMsg_IsPaletteVisible));
    EXPECT_FALSE(HarPalett()) << "asking creates nothing";
    OpprettPalett();
    EXPECT_FALSE(Melding(APIPalMsg_IsPaletteVisible));
    Show();
    EXPECT_TRUE(Melding(APIPalMsg_IsPaletteVisible));
}

TEST_F(PalettTest, CloseAndOpenMessages) {
    Melding(APIPalMsg_ClosePalette);
    EXPECT_FALSE(HarPalett()) << "closing without a palette does nothing";
    Melding(APIPalMsg_OpenPalette);
    ASSERT_TRUE(HarPalett());
    EXPECT_TRUE(Vindu().visible);
    Melding(APIPalMsg_ClosePalette);
    EXPECT_FALSE(Vindu().visible);
    EXPECT_TRUE(FilFinnes(PosisjonsSti()));
    Melding(APIPalMsg_HidePalette_End);
    EXPECT_FALSE(Vindu().visible) << "the host's close counts as the user's";
    Melding(APIPalMsg_OpenPalette);
    EXPECT_TRUE(Vindu().visible);
    EXPECT_EQ(host().palettes.palettes.size(), 1u) << "open does not make a second palette";
}

TEST_F(PalettTest, ItemsAreDisabledAndEnabledOnlyWhileVisible) {
    OpprettPalett();
    Melding(APIPalMsg_DisableItems_Begin);
    EXPECT_TRUE(Vindu().itemsEnabled) << "hidden: untouched";
    Show();
    Melding(APIPalMsg_DisableItems_Begin);
    EXPECT_FALSE(Vindu().itemsEnabled);
    Melding(APIPalMsg_DisableItems_End);
    EXPECT_TRUE(Vindu().itemsEnabled);
}

TEST_F(PalettTest, TheCloseBoxHidesAsTheUserDoes) {
    OpprettPalett();
    Show();
    EXPECT_TRUE(host().RequestPaletteClose(Vindu().id));
    EXPECT_FALSE(Vindu().visible);
    EXPECT_FALSE(Hake());
    EXPECT_TRUE(FilFinnes(PosisjonsSti()));
    Melding(APIPalMsg_HidePalette_End);
    EXPECT_FALSE(Vindu().visible);
}

TEST_F(PalettTest, ResizingResizesTheBrowserInsideOneBracket) {
    OpprettPalett();
    host().ResizePalette(Vindu().id, 30, -20);
    const auto& item = Vindu().items.at(0);
    EXPECT_EQ(item.name, "Browser_0");
    EXPECT_EQ(item.width, 470);
    EXPECT_EQ(item.height, 800);
    EXPECT_EQ(Vindu().moveResizeBrackets, 1);
    EXPECT_EQ(Vindu().moveResizeDepth, 0);
}

TEST_F(PalettTest, ProjectEventRaisesTheGenerationShowsThePaletteAndTellsThePageUnstamped) {
    OpprettPalett();
    Show();
    const UInt32 for_ = Prosjektgenerasjon();
    EXPECT_EQ(ProsjektHendelse(APINotify_Open, 0), NoError);
    EXPECT_EQ(Prosjektgenerasjon(), for_ + 1);
    ASSERT_EQ(Nettleser().scripts.size(), 1u);
    EXPECT_EQ(Nettleser().scripts[0],
              "window.__skHendelseB64('" + Base64Koding("{\"type\": \"prosjekt\"}") + "')");
    EXPECT_THAT(PluginLogg(),
                HasSubstr("UI< ExecuteJS: {\"type\": \"prosjekt\"}\r\nprosjekt-hendelse: panel re-vist\r\n"));

    for (Int32 hendelse : {APINotify_New, APINotify_NewAndReset}) {
        EXPECT_EQ(host().FireProjectEvent(hendelse), NoError);
    }
    EXPECT_EQ(Prosjektgenerasjon(), for_ + 3);
    EXPECT_EQ(Nettleser().scripts.size(), 3u);
}

TEST_F(PalettTest, ProjectEventBringsBackAPaletteThatWasOpenButNotOneTheUserClosed) {
    OpprettPalett();
    Show();
    Melding(APIPalMsg_HidePalette_Begin);
    ProsjektHendelse(APINotify_Open, 0);
    EXPECT_TRUE(Vindu().visible);

    SkjulPalett();
    ProsjektHendelse(APINotify_Open, 0);
    EXPECT_FALSE(Vindu().visible);
    EXPECT_EQ(Nettleser().scripts.size(), 2u) << "the page hears of the project either way";
}

TEST_F(PalettTest, ProjectEventWithoutPaletteOnlyLogs) {
    EXPECT_EQ(ProsjektHendelse(APINotify_New, 0), NoError);
    EXPECT_EQ(Prosjektgenerasjon(), 1u);
    EXPECT_EQ(PluginLogg(), "prosjekt-hendelse: panel re-vist\r\n");
}

TEST_F(PalettTest, QuitReleasesThePaletteWithoutRaisingTheGeneration) {
    OpprettPalett();
    Show();
    EXPECT_EQ(ProsjektHendelse(APINotify_Quit, 0), NoError);
    EXPECT_FALSE(HarPalett());
    EXPECT_TRUE(host().palettes.palettes.empty());
    EXPECT_TRUE(host().browsers.browsers.empty());
    EXPECT_EQ(Prosjektgenerasjon(), 0u);
    ProsjektHendelse(64, 0);
    ProsjektHendelse(8, 0);
    EXPECT_EQ(Prosjektgenerasjon(), 0u) << "other events are ignored";

    // A later open makes a new palette and a new page; it is not positioned again.
    Melding(APIPalMsg_OpenPalette);
    ASSERT_TRUE(HarPalett());
    EXPECT_TRUE(Vindu().visible);
    EXPECT_EQ(Nettleser().loadCount, 1);
    EXPECT_EQ(host().CallCount("DG::Palette::SetClientPosition"), 1);
}

} // namespace
