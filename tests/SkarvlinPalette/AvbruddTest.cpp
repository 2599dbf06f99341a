// A project event and the bridge's cancel end a running import engine, with
// the stand-in engine as the configured engine program.
#include "PalettFixture.hpp"

#include "EngineHost/Kanal.hpp"
#include "EngineHost/Prosess.hpp"
#include "EngineHost/PumpeVindu.hpp"
#include "EngineHost/VertKonfig.hpp"
#include "Shared/Json.hpp"
#include "Shared/Tekst.hpp"

#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using PalettTestStotte::PalettTest;

namespace {

std::wstring BinMappe() {
    wchar_t sti[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, sti, MAX_PATH);
    const std::wstring s(sti, n);
    return s.substr(0, s.find_last_of(L"\\/"));
}

// Serves this thread's messages (the engine host's pump window lives here)
// until `ferdig` holds or ten seconds have passed.
bool PumpTil(const std::function<bool()>& ferdig) {
    const ULONGLONG slutt = GetTickCount64() + 10000;
    while (!ferdig()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (ferdig()) {
            break;
        }
        if (GetTickCount64() >= slutt) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

class ImportMotor : public PalettTest {
protected:
    ImportMotor() {
        TestSupport::SkrivFil(data_.Fil(L"roaming\\Skarvlin\\vert.cfg"),
                              "vert_exe=" + BredTilUtf8Strikt(BinMappe() + L"\\SkarvlinVert.exe") +
                                  "\nbase_url=https://test\n");
        PythonVert::NullstillVertKonfig();
        OpprettPalett();
        Show();
    }
    ~ImportMotor() override {
        PythonVert::StoppAlleProsesser();
        PythonVert::NullstillVertKonfig();
    }

    // Starts an engine on the import channel that hangs after its first line.
    void StartHengendeImport() {
        const std::vector<std::wstring> argumenter = {PythonVert::kVertSkript, L"--json", L"--server",
                                                      L"standin:heng/https://test", L"--lokale"};
        ASSERT_TRUE(PythonVert::KjorImport(argumenter, "",
                                           [this](const std::string& linje) { linjer_.push_back(linje); }));
        ASSERT_TRUE(PumpTil([this] { return !linjer_.empty(); })) << "the engine did not start";
        ASSERT_TRUE(PythonVert::ImportOpptatt());
    }
    // The end line's "kode", once it has come.
    int Sluttkode() {
        EXPECT_TRUE(PumpTil([this] {
            return std::any_of(linjer_.begin(), linjer_.end(),
                               [](const std::string& l) { return LesJsonStreng(l, "type") == "ferdig"; });
        })) << "the engine was not ended";
        for (const auto& l : linjer_) {
            rapidjson::Document d;
            if (LesJsonStreng(l, "type") == "ferdig" && ParseJson(l, d) && d["kode"].IsInt()) {
                return d["kode"].GetInt();
            }
        }
        return -999;
    }

    std::vector<std::string> linjer_;
};

TEST_F(ImportMotor, AnOpenedProjectEndsTheImportEngineAndTellsThePage) {
    StartHengendeImport();
    EXPECT_EQ(host().FireProjectEvent(APINotify_Open), NoError);
    EXPECT_EQ(Sluttkode(), 1);
    EXPECT_FALSE(PythonVert::ImportOpptatt());
    ASSERT_EQ(Nettleser().scripts.size(), 1u);
    EXPECT_EQ(Nettleser().scripts[0],
              "window.__skHendelseB64('" + Base64Koding("{\"type\": \"prosjekt\"}") + "')");
}

TEST_F(ImportMotor, TheQuitEventAndTheBridgesCancelEndTheImportEngineToo) {
    StartHengendeImport();
    EXPECT_EQ(host().CallScriptMethod("avbrytImport", ArchicadHost::JsArg{}).text, L"ok");
    EXPECT_EQ(Sluttkode(), 1);

    linjer_.clear();
    StartHengendeImport();
    EXPECT_EQ(host().FireProjectEvent(APINotify_Quit), NoError);
    EXPECT_EQ(Sluttkode(), 1);
    EXPECT_FALSE(HarPalett());
}

} // namespace
