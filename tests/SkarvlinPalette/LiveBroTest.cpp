// The stand-in Archicad's live bridge, driven as a browser would drive it:
// the real add-on behind it, plain HTTP on 127.0.0.1.
#include "support/StandinFixture.hpp"
#include "support/StandinProcess.hpp"

#include "Shared/Json.hpp"
#include "Shared/Tekst.hpp"

#include <gmock/gmock.h>

#include <winsock2.h>

#include <windows.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

using ::testing::HasSubstr;
using TestSupport::StandinProcess;

namespace {

// Winsock loaded at run time, so that this test program links nothing extra.
struct Winsock {
    decltype(&::WSAStartup) startup;
    decltype(&::socket) socket;
    decltype(&::connect) connect;
    decltype(&::send) send;
    decltype(&::recv) recv;
    decltype(&::closesocket) close;
    Winsock() {
        HMODULE m = LoadLibraryW(L"ws2_32.dll");
        startup = reinterpret_cast<decltype(startup)>(GetProcAddress(m, "WSAStartup"));
        socket = reinterpret_cast<decltype(socket)>(GetProcAddress(m, "socket"));
        connect = reinterpret_cast<decltype(connect)>(GetProcAddress(m, "connect"));
        send = reinterpret_cast<decltype(send)>(GetProcAddress(m, "send"));
        recv = reinterpret_cast<decltype(recv)>(GetProcAddress(m, "recv"));
        close = reinterpret_cast<decltype(close)>(GetProcAddress(m, "closesocket"));
        WSADATA data;
        startup(MAKEWORD(2, 2), &data);
    }
};

// One request; answers the status line's code and the body.
std::pair<int, std::string> Http(int port, const std::string& method, const std::string& target,
                                 const std::string& body = "", const std::string& host = "") {
    static Winsock ws;
    SOCKET s = ws.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = 0x0100007F; // 127.0.0.1 in network order
    address.sin_port = static_cast<u_short>(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
    if (ws.connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ws.close(s);
        return {0, ""};
    }
    const std::string name = host.empty() ? "127.0.0.1:" + std::to_string(port) : host;
    const std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + name +
                                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    ws.send(s, request.data(), static_cast<int>(request.size()), 0);
    std::string answer;
    char buffer[8192];
    int n = 0;
    while ((n = ws.recv(s, buffer, sizeof(buffer), 0)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ws.close(s);
    const auto end = answer.find("\r\n\r\n");
    const int status = answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
    return {status, end == std::string::npos ? "" : answer.substr(end + 4)};
}

class LiveBro : public ::testing::Test {
protected:
    LiveBro() : archicad_({L"APPDATA=" + data_.Fil(L"roaming"), L"LOCALAPPDATA=" + data_.Fil(L"local")}) {
        EXPECT_TRUE(
            archicad_.Send(R"({"cmd":"setenv","name":"SKARVLIN_QA_ROOT","value":null})")["ok"].GetBool());
        EXPECT_TRUE(archicad_.Send(R"({"cmd":"load"})")["ok"].GetBool()) << archicad_.LastLine();
    }
    ~LiveBro() override {
        archicad_.Send(R"({"cmd":"quit"})");
        archicad_.CloseAndWait();
    }
    int Serve() {
        auto svar = archicad_.Send(R"({"cmd":"browser_serve"})");
        EXPECT_TRUE(svar["ok"].GetBool()) << archicad_.LastLine();
        const int port = svar["port"].GetInt();
        EXPECT_EQ(std::string(svar["url"].GetString()), "http://127.0.0.1:" + std::to_string(port) + "/");
        t_ = svar["token"].GetString();
        EXPECT_EQ(t_.size(), 32u);
        return port;
    }
    // A bridge route with this server's token.
    std::string Sk(const std::string& rute) const { return "/__sk/" + rute + "&t=" + t_; }
    TestSupport::TempMappe data_;
    StandinProcess archicad_;
    std::string t_;
};

TEST_F(LiveBro, ServesThePageWithTheBridgeScriptBeforeThePagesOwnScripts) {
    const int port = Serve();
    const auto [status, side] = Http(port, "GET", "/");
    ASSERT_EQ(status, 200);
    ASSERT_NE(side.find("/__sk/kall"), std::string::npos) << side.substr(0, 400);
    // The first script of the served page is ours.
    EXPECT_LT(side.find("/__sk/kall"), side.find("<script", side.find("</script>")));
    EXPECT_EQ(Http(port, "GET", "/finnes-ikke").first, 404);
    EXPECT_THAT(side, HasSubstr("t = '" + t_ + "'")) << "the served page knows the token";

    // Another page cannot call the add-on: no token, a wrong one, or a page
    // reached under another name.
    const std::string kall = R"({"method":"lukkPanel","arg":{"kind":"none"}})";
    EXPECT_EQ(Http(port, "POST", "/__sk/kall?b=1", kall).first, 403);
    EXPECT_EQ(Http(port, "POST", "/__sk/kall?b=1&t=00000000000000000000000000000000", kall).first, 403);
    EXPECT_EQ(Http(port, "POST", Sk("kall?b=1"), kall, "skarvlin.example:" + std::to_string(port)).first,
              403);
    EXPECT_EQ(Http(port, "GET", "/", "", "localhost.example").first, 403);

    const auto [objStatus, objekter] = Http(port, "GET", Sk("objekt?b=1"));
    EXPECT_EQ(objStatus, 200);
    EXPECT_THAT(
        objekter,
        HasSubstr(R"({"objects":[{"name":"skarvlinVert","methods":["forespoersel","hentLagretNokkel")"));
    EXPECT_THAT(objekter, HasSubstr(R"("startAvinstallering","hentOppdatering"]}]})"));
}

TEST_F(LiveBro, MethodCallsReachTheAddOnAndAThrowingOneFailsWithoutEndingTheProgram) {
    const int port = Serve();
    // The load's update run asks the default server, which cannot be reached
    // here; how long that takes is the network's affair, so the status is
    // read once the run has left "sjekker" (at most 30 seconds).
    const std::string oppdatering = R"({"method":"hentOppdatering","arg":{"kind":"none"}})";
    std::string status = Http(port, "POST", Sk("kall?b=1"), oppdatering).second;
    for (int i = 0; i < 600 && status.find("sjekker") != std::string::npos; ++i) {
        Sleep(50);
        status = Http(port, "POST", Sk("kall?b=1"), oppdatering).second;
    }
    EXPECT_EQ(
        status,
        R"({"ok":true,"answer":"{\"status\":\"ingen\",\"apx_klar\":\"\",\"motor_klar\":\"\",\"detalj\":\"\"}"})");
    EXPECT_EQ(Http(port, "POST", Sk("kall?b=1"), R"({"method":"fjernKart","arg":{"kind":"object"}})").second,
              R"({"ok":false,"error":"Bad cast."})");
    EXPECT_EQ(
        Http(port, "POST", Sk("kall?b=1"), R"({"method":"fjernKart","arg":{"kind":"number","value":4}})")
            .second,
        R"({"ok":true,"answer":"feil: mangler pakke-id"})");
    EXPECT_EQ(Http(port, "POST", Sk("kall?b=1"),
                   "{\"method\":\"lagreInnstillinger\",\"arg\":{\"kind\":\"string\",\"value\":\"{"
                   "\\\"tema\\\":\\\"bl\xC3\xA5\\\"}\"}}")
                  .second,
              R"({"ok":true,"answer":"ok"})");
    EXPECT_EQ(TestSupport::LesFil(data_.Fil(L"roaming\\Skarvlin\\innstillinger.json")),
              "{\"tema\":\"bl\xC3\xA5\"}");

    // The driver's own call takes the same road.
    auto kall = archicad_.Send(R"({"cmd":"bridge_call","method":"importerNativ","kind":"function"})");
    EXPECT_TRUE(kall["failed"].GetBool());
    EXPECT_STREQ(kall["error"].GetString(), "Bad cast.");
    EXPECT_TRUE(archicad_.Send(R"({"cmd":"dump"})")["ok"].GetBool()) << "the program lives on";
}

TEST_F(LiveBro, ScriptsTheAddOnRunsReachThePageInOrder) {
    const int port = Serve();
    archicad_.Send(R"({"cmd":"menu"})");
    archicad_.Send(R"({"cmd":"project_event","event":4})");
    archicad_.Send(R"({"cmd":"project_event","event":1})");
    const auto [status, skript] = Http(port, "GET", Sk("skript?b=1&fra=0"));
    EXPECT_EQ(status, 200);
    const std::string prosjekt = "\"window.__skHendelseB64('eyJ0eXBlIjogInByb3NqZWt0In0=')\"";
    EXPECT_EQ(skript, "{\"next\":2,\"scripts\":[" + prosjekt + "," + prosjekt + "]}");
    EXPECT_EQ(Http(port, "GET", Sk("skript?b=1&fra=1")).second,
              "{\"next\":2,\"scripts\":[" + prosjekt + "]}");

    auto lest = archicad_.Send(R"({"cmd":"browser_scripts","from":1})");
    EXPECT_EQ(lest["count"].GetInt(), 2);
    ASSERT_EQ(lest["events"].Size(), 1u);
    EXPECT_STREQ(lest["events"][0].GetString(), "{\"type\": \"prosjekt\"}");

    // A page of a browser that is gone stops polling.
    archicad_.Send(R"({"cmd":"project_event","event":64})");
    EXPECT_EQ(Http(port, "GET", Sk("skript?b=1&fra=2")).second, R"({"gone":true})");
}

TEST_F(LiveBro, ACallTheBusyUiThreadDoesNotTakeUpInTimeFailsAndNeverRuns) {
    auto svar = archicad_.Send(R"({"cmd":"browser_serve","ui_wait_ms":200})");
    ASSERT_TRUE(svar["ok"].GetBool()) << archicad_.LastLine();
    const int port = svar["port"].GetInt();
    t_ = svar["token"].GetString();

    const std::wstring startet = data_.Fil(L"startet");
    const std::wstring slipp = data_.Fil(L"slipp");
    const std::string stopp = "{\"cmd\":\"ui_stall\",\"started\":\"" +
                              JsonEscape(BredTilUtf8Strikt(startet)) + "\",\"until\":\"" +
                              JsonEscape(BredTilUtf8Strikt(slipp)) + "\"}";
    bool stoppSvar = false;
    std::thread opptatt([&] { stoppSvar = archicad_.Send(stopp)["ok"].GetBool(); });
    for (int i = 0; i < 1000 && !TestSupport::FilFinnes(startet); ++i) {
        Sleep(10);
    }
    const bool ventet = TestSupport::FilFinnes(startet);
    const auto kall = ventet
                          ? Http(port, "POST", Sk("kall?b=1"),
                                 "{\"method\":\"lagreInnstillinger\",\"arg\":{\"kind\":\"string\",\"value\":"
                                 "\"{}\"}}")
                          : std::pair<int, std::string>{};
    TestSupport::SkrivFil(slipp, "");
    opptatt.join();
    ASSERT_TRUE(ventet) << "the UI thread did not stall";
    EXPECT_TRUE(stoppSvar) << archicad_.LastLine();
    EXPECT_EQ(kall.second, R"({"ok":false,"error":"the UI thread did not answer"})");

    // Once the UI thread is free again, the given-up call still does not run.
    EXPECT_TRUE(archicad_.Send(R"({"cmd":"dump"})")["ok"].GetBool());
    EXPECT_FALSE(TestSupport::FilFinnes(data_.Fil(L"roaming\\Skarvlin\\innstillinger.json")));
    EXPECT_EQ(Http(port, "POST", Sk("kall?b=1"), R"({"method":"lukkPanel","arg":{"kind":"none"}})").second,
              R"({"ok":true,"answer":"ok"})");
}

TEST_F(LiveBro, APollTheBusyUiThreadCannotServeComesBackEmptyNotGone) {
    auto svar = archicad_.Send(R"({"cmd":"browser_serve","ui_wait_ms":200})");
    ASSERT_TRUE(svar["ok"].GetBool()) << archicad_.LastLine();
    const int port = svar["port"].GetInt();
    t_ = svar["token"].GetString();
    archicad_.Send(R"({"cmd":"menu"})");

    const std::wstring startet = data_.Fil(L"startet");
    const std::wstring slipp = data_.Fil(L"slipp");
    const std::string stopp = "{\"cmd\":\"ui_stall\",\"started\":\"" +
                              JsonEscape(BredTilUtf8Strikt(startet)) + "\",\"until\":\"" +
                              JsonEscape(BredTilUtf8Strikt(slipp)) + "\"}";
    std::thread opptatt([&] { archicad_.Send(stopp); });
    for (int i = 0; i < 1000 && !TestSupport::FilFinnes(startet); ++i) {
        Sleep(10);
    }
    const bool ventet = TestSupport::FilFinnes(startet);
    const auto poll = ventet ? Http(port, "GET", Sk("skript?b=1&fra=0")) : std::pair<int, std::string>{};
    const auto side = ventet ? Http(port, "GET", "/") : std::pair<int, std::string>{};
    TestSupport::SkrivFil(slipp, "");
    opptatt.join();
    ASSERT_TRUE(ventet) << "the UI thread did not stall";
    EXPECT_EQ(poll.first, 200);
    EXPECT_EQ(poll.second, R"({"next":0,"scripts":[]})") << "the page polls again";
    EXPECT_EQ(side.first, 503) << "a busy host is not a missing page";
    EXPECT_EQ(Http(port, "GET", "/").first, 200);
}

TEST_F(LiveBro, ManyConnectionsAtOnceAreAllServedAndIdleOnesDoNotHoldTheBridge) {
    const int port = Serve();
    // Connections that never send a request, more than the bridge has threads.
    static Winsock ws;
    std::vector<SOCKET> stille;
    for (int i = 0; i < 40; ++i) {
        SOCKET s = ws.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = 0x0100007F;
        address.sin_port = static_cast<u_short>(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
        ASSERT_EQ(ws.connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        stille.push_back(s);
    }
    // Then a crowd of calls from many threads at once.
    std::vector<std::thread> klienter;
    std::vector<std::string> svar(150);
    for (std::size_t i = 0; i < svar.size(); ++i) {
        klienter.emplace_back([&, i] {
            svar[i] = Http(port, "POST", Sk("kall?b=1"), R"({"method":"lukkPanel","arg":{"kind":"none"}})").second;
        });
    }
    for (auto& k : klienter) {
        k.join();
    }
    for (const auto& s : svar) {
        EXPECT_EQ(s, R"({"ok":true,"answer":"ok"})");
    }
    for (SOCKET s : stille) {
        ws.close(s);
    }
    EXPECT_TRUE(archicad_.Send(R"({"cmd":"dump"})")["ok"].GetBool()) << "the program lives on";
}

TEST_F(LiveBro, PaletteStateShowsPositionVisibilityAndCheckMark) {
    archicad_.Send(R"({"cmd":"menu"})");
    auto tilstand = archicad_.Send(R"({"cmd":"palette_state"})");
    ASSERT_TRUE(tilstand["ok"].GetBool()) << archicad_.LastLine();
    const auto& vindu = tilstand["palettes"][0];
    EXPECT_TRUE(vindu["visible"].GetBool());
    EXPECT_EQ(vindu["x"].GetInt(), 160);
    EXPECT_EQ(vindu["y"].GetInt(), 120);
    EXPECT_TRUE(tilstand["checkMark"].GetBool());
    EXPECT_EQ(tilstand["browsers"][0]["objects"][0]["methods"].Size(), 18u);

    EXPECT_TRUE(archicad_.Send(R"({"cmd":"palette_close"})")["accepted"].GetBool());
    EXPECT_FALSE(archicad_.Send(R"({"cmd":"palette_state"})")["palettes"][0]["visible"].GetBool());
}

} // namespace
