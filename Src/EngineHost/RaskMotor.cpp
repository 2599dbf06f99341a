/*
 * Runs one engine process for many short requests and matches its reply lines to the receivers
 * that wait for them. KjorRask, on the UI thread, starts the engine when needed, enters the
 * request under a new id and writes one line to the engine's standard input. A reader thread
 * queues the replies for the pump window, whose procedure calls RaskLinje for a line and RaskSlutt
 * when the engine has ended. The table of waiting requests is guarded by one lock, which is
 * released before a receiver runs. A generation number lets late messages from a stopped engine be
 * told apart and dropped.
 */
#include "EngineHost/RaskMotor.hpp"

#include "EngineHost/Grenser.hpp"
#include "EngineHost/Handtak.hpp"
#include "EngineHost/Intern.hpp"
#include "EngineHost/Linjekoe.hpp"
#include "EngineHost/Prosess.hpp"
#include "EngineHost/PumpeVindu.hpp"
#include "Shared/Json.hpp"
#include "Shared/Logg.hpp"
#include "Shared/Tokenlinje.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace PythonVert {

using namespace Intern;

namespace {

// A request that has been sent and not yet ended. `frist` is a Naa() value, set once when the
// request is sent; reply lines do not extend it.
struct Pending {
    LinjeMottaker linjeMottaker;
    SluttMottaker sluttMottaker;
    std::uint64_t frist = 0;
};

using Tabell = std::map<std::string, Pending>;

// The state of the one engine. `prosess` stays set after the engine has died by itself, and that
// is how KjorRask sees that there are remains to clear before a new start. `leser` must be joined
// before it is assigned again, since assigning to a running std::thread ends the program.
struct RaskMotor {
    Handtak prosess;
    Handtak jobb;
    std::thread leser;
    std::uint32_t generasjon = 0;
    Handtak inndata;
    std::atomic<bool> kjorer{false};
    std::mutex laas;
    Tabell ventende;
    std::uint32_t teller = 0;
    std::string token;
    std::atomic<bool> svart{false};
    // Set before the reader is joined: a reader that cannot post its exit
    // message must not keep the UI thread waiting.
    std::shared_ptr<std::atomic<bool>> leserStopp;
};

RaskMotor motor;

// These two lines go straight to a request's line receiver in place of a reply, so they need no
// "fid".
constexpr char kStoppetUventet[] =
    "{\"type\":\"error\",\"kode\":\"vert_prosess\",\"melding\":\"Importkomponenten stoppet uventet.\"}";
constexpr char kStoppetEllerTidsavbrudd[] = "{\"type\":\"error\",\"kode\":\"vert_prosess\",\"melding\":\"The "
                                            "import component was stopped or timed out.\"}";

// Reader thread. It owns the pipe's read end but only borrows `prosess`, so the handle in `motor`
// may not be closed until this thread is joined.
void Les(Handtak utdata, HANDLE prosess, HWND vindu, std::uint32_t generasjon,
         std::shared_ptr<std::atomic<bool>> stopp) {
    Linjekoe& koe = KoeFor(kRaskLinje);
    const auto filter = [&](const std::string& linje) {
        const bool token = BarerToken(linje);
        if (!token) {
            LoggLinje("RASK> " + linje);
        }
        // Only lines that start with a brace can be replies; other output ends in the log.
        if (!linje.empty() && linje[0] == '{') {
            koe.Legg(vindu, KoetLinje{linje, generasjon, token}, *stopp);
        }
    };
    // Without a deadline, false means a line over the line limit. The engine is then ended here,
    // since the wait below has no time limit.
    if (!LesLinjer(utdata.Get(), filter, prosess, 0)) {
        TerminateProcess(prosess, 1);
    }
    utdata.Lukk();
    WaitForSingleObject(prosess, INFINITE);
    LoggLinje("rask motor: prosessen avsluttet");
    PostTilDetNaar(vindu, kRaskSlutt, generasjon, 0, *stopp);
}

// Call without the lock: a receiver may send a new request, which takes it. The order is that of
// the id strings, so "f10" comes before "f2".
void Feil(Tabell& tatt, const char* linje) {
    for (auto& [id, ventende] : tatt) {
        if (ventende.linjeMottaker) {
            ventende.linjeMottaker(linje);
        }
        if (ventende.sluttMottaker) {
            ventende.sluttMottaker(1);
        }
    }
}

// Does nothing when the reader is already joined, so RaskSlutt and a later StoppRaskMotor can both
// call it.
void JoinLeser() {
    if (motor.leser.joinable()) {
        if (motor.leserStopp) {
            *motor.leserStopp = true;
        }
        motor.leser.join();
    }
}

} // namespace

std::string EscapeJsonStreng(const std::string& tekst) {
    static const char kHeks[] = "0123456789abcdef";
    std::string ut;
    ut.reserve(tekst.size() + 8);
    for (const char c : tekst) {
        // Unsigned, because a UTF-8 byte above 0x7F can be negative as a plain char and would then
        // pass for a control character below.
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
        case '"':
            ut += "\\\"";
            break;
        case '\\':
            ut += "\\\\";
            break;
        case 0x08:
            ut += "\\b";
            break;
        case 0x0C:
            ut += "\\f";
            break;
        case 0x0A:
            ut += "\\n";
            break;
        case 0x0D:
            ut += "\\r";
            break;
        case 0x09:
            ut += "\\t";
            break;
        default:
            if (b < 0x20) {
                ut += "\\u00";
                ut += kHeks[b >> 4];
                ut += kHeks[b & 0xF];
            } else {
                ut += c;
            }
        }
    }
    return ut;
}

int HentJsonHeltall(const std::string& json, const char* navn, int standard) {
    rapidjson::Document dok;
    if (!ParseJson(json, dok) || !dok.IsObject()) {
        return standard;
    }
    const rapidjson::Value* verdi = FinnMedlem(dok, navn);
    if (verdi == nullptr || !verdi->IsInt()) {
        return standard;
    }
    return verdi->GetInt();
}

std::string ByggForesporselLinje(const std::string& id, const std::vector<std::wstring>& argumenter) {
    std::string linje = "{\"id\":\"";
    linje += EscapeJsonStreng(id);
    linje += "\",\"argv\":[";
    // Starts at 1 to leave out the script path: id "f7" with {script, "a", "b"} gives
    // {"id":"f7","argv":["a","b"]}. Line feeds inside arguments are escaped, so the request stays
    // on one line.
    for (std::size_t i = 1; i < argumenter.size(); ++i) {
        if (i > 1) {
            linje += ',';
        }
        linje += '"';
        linje += EscapeJsonStreng(BredTilUtf8(argumenter[i]));
        linje += '"';
    }
    linje += "]}\n";
    return linje;
}

// Needs the pump window to exist, as the reader is given its handle, and the previous reader to be
// joined.
bool StartRaskMotorLaast(const std::string& token) {
    ProsessInfo info;
    if (!StartProsess({kVertSkript, L"--tjener"}, "", true, info)) {
        return false;
    }
    const std::string forste = token + "\n";
    DWORD skrevet = 0;
    WriteFile(info.inndata.Get(), forste.data(), static_cast<DWORD>(forste.size()), &skrevet, nullptr);

    motor.prosess = std::move(info.prosess);
    motor.jobb = std::move(info.jobb);
    motor.inndata = std::move(info.inndata);
    motor.svart = false;
    // Raised before the reader starts, so that its lines carry the new number. A first start gives
    // 1, a stop 2 and the next start 3; a line still queued with 1 is then dropped.
    ++motor.generasjon;
    motor.token = token;
    motor.kjorer = true;
    // A new flag for each reader, shared with the thread so that it lives as long as either side
    // uses it.
    motor.leserStopp = std::make_shared<std::atomic<bool>>(false);
    // A thread that cannot be started throws std::system_error to the caller.
    motor.leser = std::thread(&Les, std::move(info.utdata), motor.prosess.Get(), PumpeVinduHandtak(),
                              motor.generasjon, motor.leserStopp);
    LoggLinje("rask motor: startet");
    return true;
}

bool KjorRask(const std::vector<std::wstring>& argumenter, const std::string& token,
              LinjeMottaker linjeMottaker, SluttMottaker sluttMottaker) {
    // Without the window no reply and no exit could reach the receivers.
    if (!SikrePumpeVindu()) {
        return false;
    }
    PaaUiTraad();
    // Clears away a dead engine, or one started with another token, since the token is given only
    // once, at the start. Requests still waiting on it get their error here. This comes before the
    // lock, which StoppRaskMotor takes itself.
    if (motor.prosess && (!motor.kjorer || token != motor.token)) {
        StoppRaskMotor();
    }
    std::unique_lock<std::mutex> vakt(motor.laas);
    const Grenser& grenser = AktiveGrenser();
    if (motor.ventende.size() >= grenser.maksVentende) {
        return false;
    }
    if (!motor.kjorer && !StartRaskMotorLaast(token)) {
        return false;
    }
    // The counter goes on across engine restarts, so a new engine does not get the ids of the one
    // before.
    std::string id = "f";
    id += std::to_string(++motor.teller);
    motor.ventende[id] =
        Pending{std::move(linjeMottaker), std::move(sluttMottaker), Naa() + grenser.raskFristMs};

    const std::string linje = ByggForesporselLinje(id, argumenter);
    DWORD skrevet = 0;
    if (linje.size() > grenser.maksForesporselLinje || !motor.inndata ||
        !WriteFile(motor.inndata.Get(), linje.data(), static_cast<DWORD>(linje.size()), &skrevet, nullptr) ||
        skrevet != linje.size()) {
        Pending droppet = std::move(motor.ventende[id]);
        motor.ventende.erase(id);
        vakt.unlock(); // the receivers go after the lock, never called
        return false;
    }
    return true;
}

// The waiting requests are moved out under the lock and told last, when the engine is fully
// cleared away, so a receiver may start a new one from its own call.
void StoppRaskMotor() {
    Tabell tatt;
    {
        std::lock_guard<std::mutex> vakt(motor.laas);
        // Makes the stopped engine's queued lines and its end message stale, so RaskSlutt does not
        // report the same stop again.
        ++motor.generasjon;
        motor.kjorer = false;
        tatt.swap(motor.ventende);
        if (motor.prosess) {
            TerminateProcess(motor.prosess.Get(), 0);
        }
        motor.inndata.Lukk();
        motor.jobb.Lukk();
    }
    JoinLeser();
    // Only after the join, as the reader waits on this handle.
    motor.prosess.Lukk();
    Feil(tatt, kStoppetEllerTidsavbrudd);
}

std::size_t RaskVentende() {
    std::lock_guard<std::mutex> vakt(motor.laas);
    return motor.ventende.size();
}

std::uint32_t RaskGenerasjon() {
    std::lock_guard<std::mutex> vakt(motor.laas);
    return motor.generasjon;
}

bool RaskMotorKjorer() {
    return motor.kjorer.load();
}

namespace Intern {

void RaskLinje(std::uint32_t generasjon, const std::string& linje) {
    if (generasjon != motor.generasjon) {
        return;
    }
    motor.svart = true;
    const std::string fid = LesJsonStreng(linje, "fid");
    // The text search spares most lines a parse for the type; a line that merely mentions the word
    // still fails the second test.
    const bool ender =
        linje.find("\"ferdig\"") != std::string::npos && LesJsonStreng(linje, "type") == "ferdig";
    bool funnet = false;
    LinjeMottaker linjeMottaker;
    SluttMottaker sluttMottaker;
    {
        std::lock_guard<std::mutex> vakt(motor.laas);
        const auto it = motor.ventende.find(fid);
        if (it != motor.ventende.end()) {
            funnet = true;
            // Copied, not moved, because the entry stays for further lines unless this one ends
            // the request. An ended request is erased before its receiver runs, so a stop made
            // from inside that receiver cannot end it twice.
            linjeMottaker = it->second.linjeMottaker;
            sluttMottaker = it->second.sluttMottaker;
            if (ender) {
                motor.ventende.erase(it);
            }
        }
    }
    if (!funnet) {
        return;
    }
    if (ender) {
        if (sluttMottaker) {
            // An end line without a usable "kode" counts as failure, exit code 1.
            sluttMottaker(HentJsonHeltall(linje, "kode", 1));
        }
    } else if (linjeMottaker) {
        linjeMottaker(linje);
    }
}

// The engine ended without the host stopping it. The generation stays as it is; the next KjorRask
// finds `prosess` set and `kjorer` false and clears the rest.
void RaskSlutt(std::uint32_t generasjon) {
    if (generasjon != motor.generasjon) {
        return; // an engine the host stopped itself
    }
    Tabell tatt;
    {
        std::lock_guard<std::mutex> vakt(motor.laas);
        tatt.swap(motor.ventende);
        motor.kjorer = false;
        // The engine is gone; whatever it started goes with its job now.
        motor.jobb.Lukk();
        motor.inndata.Lukk();
    }
    JoinLeser(); // it has posted this message as its last act
    if (!motor.svart) {
        LoggLinje(
            "rask motor: svarte aldri - motoren er eldre enn tillegget, faller tilbake til én prosess per "
            "kommando");
    }
    Feil(tatt, kStoppetUventet);
}

// Called by the window's one-second timer. One late request stops the whole engine, so the others
// waiting get the error too.
void SjekkRaskeFrister() {
    bool forsent = false;
    {
        std::lock_guard<std::mutex> vakt(motor.laas);
        const std::uint64_t naa = Naa();
        for (const auto& [id, ventende] : motor.ventende) {
            if (ventende.frist <= naa) {
                forsent = true;
                break;
            }
        }
    }
    if (forsent) {
        StoppRaskMotor();
    }
}

// Used at unload after the queues are emptied. With old lines still queued, a generation that
// starts again from 0 could match them to a new engine.
void NullstillRaskMotor() {
    std::lock_guard<std::mutex> vakt(motor.laas);
    motor.teller = 0;
    motor.generasjon = 0;
    motor.token.clear();
    motor.svart = false;
}

} // namespace Intern

} // namespace PythonVert
