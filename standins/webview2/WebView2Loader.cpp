// Stand-in WebView2 runtime. It answers CreateCoreWebView2EnvironmentWithOptions
// as the runtime does: every completion handler and every web message is
// called later, on the thread that created the environment, from that
// thread's message loop. It refuses what the runtime refuses (a thread that
// is not a single-threaded apartment, a call from another thread, a parent
// that is not a window, a message that is not JSON, a page text over 2 MB of
// characters), records every call to the file that its script names, and
// plays the script's page: strings and other messages sent to the program,
// and steps that wait for a message from the program.
//
// The script is the JSON file named by SKARVLIN_WEBVIEW2_SKRIPT:
//   "logg": the record file (one JSON object per line),
//   "miljo": "ok" | "feil" | "tom" (success without an environment), "miljo_kode": HRESULT,
//   "kontroller": "ok" | "feil", "kontroller_kode": HRESULT,
//   "trinn": [{"send": text} | {"send_json": JSON text} | {"vent": type, "ms": n} | {"pause_ms": n}],
//   "frist_ms": the whole run's limit; after it the thread's loop is told to quit.
#include "Utf8.hpp"
#include "WebView2Lag.hpp"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace webview2;

namespace {

// ---- text and records ------------------------------------------------------

using StandinTekst::Fnv64;
using StandinTekst::Utf16;
using StandinTekst::Utf8;

// The copy is allocated with CoTaskMemAlloc because the caller that receives it through an out
// parameter frees it with CoTaskMemFree. The extra element holds the terminator, which s.copy does
// not write. A failed allocation gives null, which the getters in MeldingArgs turn into
// E_OUTOFMEMORY.
LPWSTR CoTaskKopi(const std::wstring& s) {
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    if (p) {
        s.copy(p, s.size());
        p[s.size()] = L'\0';
    }
    return p;
}

// One step of the page's script. What tekst holds depends on art: the plain text for "send", the
// JSON text for "send_json", the awaited message type for "vent"; a "pause" leaves it empty. Only
// "vent" and "pause" use ms.
struct Trinn {
    std::string art;  // "send", "send_json", "vent", "pause"
    std::string tekst;
    int ms = 0;
};

// The defaults describe a run without a script: environment and controller both succeed, the page
// has no steps, nothing is recorded and the limit is 60 seconds. The two codes count only when the
// matching outcome is a failure.
struct Skript {
    std::wstring logg;
    std::string miljo = "ok";
    HRESULT miljoKode = E_FAIL;
    std::string kontroller = "ok";
    HRESULT kontrollerKode = E_FAIL;
    std::vector<Trinn> trinn;
    int fristMs = 60000;
};

// LesSkript replaces this at each call that creates an environment. The deferred calls, Tikk and
// Frist read it when they run, not when they were queued, so they follow the script read last.
Skript g_skript;

using Post = rapidjson::Writer<rapidjson::StringBuffer>;

// Writes one JSON line: "hendelse" first, then whatever felter adds, which must be complete key
// and value pairs since the object is closed right after. Without a record file, or when it cannot
// be opened, the event is silently dropped, so recording never changes the result of a call.
void Registrer(const char* hendelse, const std::function<void(Post&)>& felter = {}) {
    if (g_skript.logg.empty()) return;
    rapidjson::StringBuffer buffer;
    Post w(buffer);
    w.StartObject();
    w.Key("hendelse");
    w.String(hendelse);
    if (felter) felter(w);
    w.EndObject();
    std::string linje = std::string(buffer.GetString(), buffer.GetSize()) + "\n";
    // The file is opened and closed for each line, with sharing for reading and writing, so
    // another process can read the record while the run goes on. FILE_APPEND_DATA puts each line
    // at the end, and OPEN_ALWAYS creates the file at the first one.
    HANDLE f = CreateFileW(g_skript.logg.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD skrevet = 0;
    WriteFile(f, linje.data(), static_cast<DWORD>(linje.size()), &skrevet, nullptr);
    CloseHandle(f);
}

// The length is passed along, so a text with a NUL character inside is written whole and not cut
// at it.
void Streng(Post& w, const char* navn, const std::string& verdi) {
    w.Key(navn);
    w.String(verdi.c_str(), static_cast<rapidjson::SizeType>(verdi.size()));
}

// Base 0 lets a string be hexadecimal or decimal: "0x80004005" is read as 2147500037, which as a
// 32-bit HRESULT is -2147467259, that is E_FAIL. As plain numbers, both 2147500037 and -2147467259
// give the same code. Any other JSON type gives the default.
HRESULT LesHresult(const rapidjson::Value& v, HRESULT standard) {
    if (v.IsString()) return static_cast<HRESULT>(std::stoul(v.GetString(), nullptr, 0));
    if (v.IsInt64()) return static_cast<HRESULT>(v.GetInt64());
    return standard;
}

// Returns false when the script cannot be opened, is not a JSON object or has a step of no known
// kind; creating the environment then fails with E_INVALIDARG. A top-level member of the wrong
// type is passed over and keeps its default.
bool LesSkript() {
    // Starting from a fresh Skript keeps the steps and codes of an earlier run in the same process
    // out of this one.
    g_skript = Skript{};
    wchar_t sti[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"SKARVLIN_WEBVIEW2_SKRIPT", sti, MAX_PATH);
    // For a value that does not fit, GetEnvironmentVariableW returns the size it needs, so n >=
    // MAX_PATH means that sti was not filled. Such a path is treated like a variable that is not
    // set.
    if (n == 0 || n >= MAX_PATH) return true;  // no script: a page that sends nothing
    HANDLE f = CreateFileW(sti, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    std::string tekst;
    char buf[4096];
    DWORD lest = 0;
    while (ReadFile(f, buf, sizeof buf, &lest, nullptr) && lest > 0) tekst.append(buf, lest);
    CloseHandle(f);
    rapidjson::Document d;
    d.Parse(tekst.c_str(), tekst.size());
    if (d.HasParseError() || !d.IsObject()) return false;
    if (d.HasMember("logg") && d["logg"].IsString()) g_skript.logg = Utf16(d["logg"].GetString());
    if (d.HasMember("miljo") && d["miljo"].IsString()) g_skript.miljo = d["miljo"].GetString();
    if (d.HasMember("miljo_kode")) g_skript.miljoKode = LesHresult(d["miljo_kode"], E_FAIL);
    if (d.HasMember("kontroller") && d["kontroller"].IsString()) g_skript.kontroller = d["kontroller"].GetString();
    if (d.HasMember("kontroller_kode")) g_skript.kontrollerKode = LesHresult(d["kontroller_kode"], E_FAIL);
    if (d.HasMember("frist_ms") && d["frist_ms"].IsInt()) g_skript.fristMs = d["frist_ms"].GetInt();
    if (d.HasMember("trinn") && d["trinn"].IsArray()) {
        for (const auto& t : d["trinn"].GetArray()) {
            Trinn trinn;
            // The first key that matches decides the kind, so a step with both "send" and "vent"
            // is a "send".
            if (t.HasMember("send") && t["send"].IsString()) {
                trinn.art = "send";
                trinn.tekst = t["send"].GetString();
            } else if (t.HasMember("send_json") && t["send_json"].IsString()) {
                trinn.art = "send_json";
                trinn.tekst = t["send_json"].GetString();
            } else if (t.HasMember("vent") && t["vent"].IsString()) {
                trinn.art = "vent";
                trinn.tekst = t["vent"].GetString();
                // A wait without its own "ms" gives up after 20 seconds.
                trinn.ms = t.HasMember("ms") && t["ms"].IsInt() ? t["ms"].GetInt() : 20000;
            } else if (t.HasMember("pause_ms") && t["pause_ms"].IsInt()) {
                trinn.art = "pause";
                trinn.ms = t["pause_ms"].GetInt();
            } else {
                // An unknown step stops the whole run here, so a misspelt key cannot pass as a
                // step that was played.
                return false;
            }
            g_skript.trinn.push_back(trinn);
        }
    }
    return true;
}

// ---- the UI thread's hidden window: later calls and the page's clock -------

constexpr UINT kSenere = WM_APP + 1;
// The timer's id on the hidden window. SkjultProc checks it before it ticks the page, and
// ObjektBorte stops the timer by it.
constexpr UINT_PTR kKlokke = 1;
// Created by the first environment call and destroyed by ObjektBorte when g_levende reaches 0;
// null means that no run is alive, and the next call may then come from another thread.
HWND g_vindu = nullptr;
DWORD g_traad = 0;
// Counts the COM objects plus the calls queued by Senere. Each increment needs exactly one
// ObjektBorte: too few keep the window and its timers running, too many destroy the window under
// objects still in use.
int g_levende = 0;  // stand-in objects alive; the window goes with the last
// A thread timer that belongs to no window, so destroying g_vindu does not stop it; it has to be
// killed by this id. 0 means that it is not running.
UINT_PTR g_fristTimer = 0;

LRESULT CALLBACK SkjultProc(HWND h, UINT m, WPARAM w, LPARAM l);

// A call made later from the loop; until then it keeps the window alive.
void Senere(std::function<void()> arbeid) {
    // The count goes up before the message is posted and down in SkjultProc after the work is
    // done. The function object travels as a raw pointer in the message's LPARAM, and SkjultProc
    // deletes it.
    ++g_levende;
    PostMessageW(g_vindu, kSenere, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(arbeid))));
}

bool PaaEiertraad() { return g_traad == GetCurrentThreadId(); }

// Ends the run with the last object or queued call. If a handler keeps the environment, for
// example, the count goes from 1 (the queued call) to 2 (the Miljo) and back to 1 when the call is
// done, so the window stays. If the handler does not keep it, the count falls to 0 and the window
// and both timers go.
void ObjektBorte() {
    if (--g_levende == 0 && g_vindu) {
        KillTimer(g_vindu, kKlokke);
        DestroyWindow(g_vindu);
        g_vindu = nullptr;
        if (g_fristTimer) KillTimer(nullptr, g_fristTimer);
        g_fristTimer = 0;
    }
}

// Whether a handler answers QueryInterface as a COM object must.
void SjekkHandler(const char* navn, IUnknown* handler, const IID& egen) {
    // A successful QueryInterface hands out a reference, which is released at once, so the probe
    // leaves the handler's count as it was. Success with a null pointer counts as a no.
    auto spor = [&](const IID& iid) {
        void* p = nullptr;
        HRESULT hr = handler->QueryInterface(iid, &p);
        if (SUCCEEDED(hr) && p) static_cast<IUnknown*>(p)->Release();
        return SUCCEEDED(hr) && p != nullptr;
    };
    bool iunknown = spor(IID_IUnknown);
    bool egenSvar = spor(egen);
    // The settings interface is one that a completion or message handler has no reason to offer. A
    // correct handler is recorded with iunknown and egen true and annen false; the answers are
    // only recorded and do not refuse the handler.
    bool annen = spor(IID_ICoreWebView2Settings);
    Registrer("qi", [&](Post& w) {
        Streng(w, "handler", navn);
        w.Key("iunknown");
        w.Bool(iunknown);
        w.Key("egen");
        w.Bool(egenSvar);
        w.Key("annen");
        w.Bool(annen);
    });
}

// ---- COM objects -------------------------------------------------------------

template <class I>
class Objekt : public I {
public:
    // Counts the object as alive from its construction; the matching ObjektBorte is in Release,
    // not in the destructor. Objects must therefore be created with new and given up through
    // Release.
    Objekt(const IID& iid, const char* navn) : iid_(iid), navn_(navn) { ++g_levende; }
    virtual ~Objekt() = default;
    // Answers only to IUnknown and the one interface given to the constructor. Each success adds a
    // reference that the caller must release, and a refusal sets the out pointer to null.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ut) override {
        if (!ut) return E_POINTER;
        if (riid == IID_IUnknown || riid == iid_) {
            *ut = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *ut = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++teller_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --teller_;
        if (n == 0) {
            // Recorded before the delete, while navn_ can still be read. When nobody else holds
            // references, releasing a controller therefore records "kontroller" first, then
            // "innstillinger" and "visning", which its destructor lets go.
            Registrer("frigitt", [&](Post& w) { Streng(w, "objekt", navn_); });
            delete this;
            // Comes after the delete, so that objects released by the destructor are counted off
            // first and the window goes only with the outermost one. It touches no member, since
            // the object is already gone.
            ObjektBorte();
        }
        return n;
    }

private:
    IID iid_;
    // Only the pointer is kept, so the name must outlive the object; the classes here pass string
    // literals.
    const char* navn_;
    // Starts at 1, the creator's own reference. Whoever calls new must Release once, also after
    // handing the object to a handler.
    ULONG teller_ = 1;
};

// Stands first in a method, before the arguments are checked, so a call from the wrong thread is
// recorded and refused without touching any state. It contains a return and so fits only methods
// that return HRESULT.
#define FRA_EIERTRAAD                                 \
    if (!PaaEiertraad()) {                            \
        Registrer("feil_traad");                      \
        return RPC_E_WRONG_THREAD;                    \
    }

class Innstillinger final : public Objekt<ICoreWebView2Settings> {
public:
    Innstillinger() : Objekt(IID_ICoreWebView2Settings, "innstillinger") {}
// Makes the getter and setter of one setting around one BOOL field, and #navn puts the property's
// name in the record. The value is stored, recorded and handed back, but the page's steps do not
// consult it: turning off IsWebMessageEnabled does not stop SendTilProgram.
#define INNSTILLING(navn, felt)                                                  \
    HRESULT STDMETHODCALLTYPE get_##navn(BOOL* v) override {                     \
        FRA_EIERTRAAD                                                            \
        if (!v) return E_POINTER;                                                \
        *v = felt;                                                               \
        return S_OK;                                                             \
    }                                                                            \
    HRESULT STDMETHODCALLTYPE put_##navn(BOOL v) override {                      \
        FRA_EIERTRAAD                                                            \
        felt = v;                                                                \
        Registrer("innstilling", [&](Post& w) {                                  \
            Streng(w, "navn", #navn);                                            \
            w.Key("verdi");                                                      \
            w.Bool(v != FALSE);                                                  \
        });                                                                      \
        return S_OK;                                                             \
    }
    INNSTILLING(IsScriptEnabled, skript_)
    INNSTILLING(IsWebMessageEnabled, meldinger_)
    INNSTILLING(AreDefaultScriptDialogsEnabled, dialoger_)
    INNSTILLING(IsStatusBarEnabled, statuslinje_)
    INNSTILLING(AreDevToolsEnabled, utviklerverktoy_)
    INNSTILLING(AreDefaultContextMenusEnabled, kontekstmenyer_)
    INNSTILLING(AreHostObjectsAllowed, vertsobjekter_)
    INNSTILLING(IsZoomControlEnabled, zoom_)
#undef INNSTILLING

private:
    BOOL skript_ = TRUE, meldinger_ = TRUE, dialoger_ = TRUE, statuslinje_ = TRUE, utviklerverktoy_ = TRUE,
         kontekstmenyer_ = TRUE, vertsobjekter_ = TRUE, zoom_ = TRUE;
};

// Carries one message in both of its forms. For the step {"send": "hei"}, get_WebMessageAsJson
// gives the text with its quotation marks and TryGetWebMessageAsString gives it without them.
class MeldingArgs final : public Objekt<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    MeldingArgs(std::string json, bool erStreng, std::string streng)
        : Objekt(IID_ICoreWebView2WebMessageReceivedEventArgs, "melding"),
          json_(std::move(json)), erStreng_(erStreng), streng_(std::move(streng)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* ut) override {
        if (!ut) return E_POINTER;
        *ut = CoTaskKopi(L"file:///");
        return *ut ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* ut) override {
        if (!ut) return E_POINTER;
        *ut = CoTaskKopi(Utf16(json_));
        return *ut ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* ut) override {
        if (!ut) return E_POINTER;
        *ut = nullptr;
        // A "send_json" message is refused as a string, so the program has to read it with
        // get_WebMessageAsJson. The out pointer is already null, so the caller is not left with an
        // old value.
        if (!erStreng_) return E_INVALIDARG;
        *ut = CoTaskKopi(Utf16(streng_));
        return *ut ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::string json_;
    bool erStreng_;
    std::string streng_;
};

class Visning;
// Not a counted reference: the constructor sets it and the destructor clears it, so the timer in
// SkjultProc finds null once the view is gone.
Visning* g_visning = nullptr;  // the one web view, while it lives

class Visning final : public Objekt<ICoreWebView2> {
public:
    Visning() : Objekt(IID_ICoreWebView2, "visning") { g_visning = this; }
    // Gives back the reference that add_WebMessageReceived took. The settings are not released
    // here but by the controller, through SlippInnstillinger.
    ~Visning() override {
        g_visning = nullptr;
        if (mottaker_) mottaker_->Release();
    }

    // What the page does: called by the page's clock.
    void Tikk() {
        // Nothing is played before the first navigation or after Close.
        if (!sideLastet_ || lukket_) return;
        DWORD naa = GetTickCount();
        // Plays as many steps as it can in one tick: a finished pause or wait goes straight on to
        // the next step, while an unfinished one returns and is tried again at the next tick.
        while (neste_ < g_skript.trinn.size()) {
            const Trinn& t = g_skript.trinn[neste_];
            if (t.art == "pause") {
                // The time runs from the first tick that reaches the step. With a pause of 40 ms
                // begun at 1000, ticks at 1015 and 1030 return and one at 1045 goes on, since 45
                // >= 40. The unsigned subtraction also holds when GetTickCount wraps round.
                if (trinnStart_ == 0) trinnStart_ = naa;
                if (naa - trinnStart_ < static_cast<DWORD>(t.ms)) return;
            } else if (t.art == "vent") {
                if (trinnStart_ == 0) trinnStart_ = naa;
                // The search comes before the time check, so a message that has arrived counts
                // even if the limit has passed in the meantime.
                if (!FinnUtgaaende(t.tekst)) {
                    if (naa - trinnStart_ >= static_cast<DWORD>(t.ms)) {
                        Registrer("tidsavbrudd", [&](Post& w) { Streng(w, "vent", t.tekst); });
                        // Jumping past the last step keeps later ticks from recording the same
                        // time-out again. The return below skips "skript_slutt", so that record
                        // means that every step was played. The quit code 3 tells this end from
                        // the 4 that Frist posts.
                        neste_ = g_skript.trinn.size();
                        PostQuitMessage(3);
                    }
                    return;
                }
            } else {
                SendTilProgram(t);
            }
            ++neste_;
            trinnStart_ = 0;
            if (neste_ == g_skript.trinn.size()) Registrer("skript_slutt");
            if (t.art == "send" || t.art == "send_json") return;  // one message per tick, as a page would
        }
    }

    // There is no way back from this: the view then refuses navigation and outgoing messages with
    // ERROR_INVALID_STATE, and Tikk plays no more steps.
    void Lukk() { lukket_ = true; }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** ut) override {
        FRA_EIERTRAAD
        if (!ut) return E_POINTER;
        // Made at the first request and then shared, so values set through one pointer are seen
        // through the next. The view keeps the first reference, and each caller gets one of its
        // own.
        if (!innstillinger_) innstillinger_ = new Innstillinger();
        innstillinger_->AddRef();
        *ut = innstillinger_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* ut) override {
        FRA_EIERTRAAD
        if (!ut) return E_POINTER;
        *ut = CoTaskKopi(kilde_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        FRA_EIERTRAAD
        if (lukket_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        if (!uri) return E_INVALIDARG;
        std::wstring adresse = uri;
        // A bare path such as C:\side.html has no "://" and is refused before anything is recorded
        // or changed.
        if (adresse.find(L"://") == std::wstring::npos) return E_INVALIDARG;
        kilde_ = adresse;
        std::string innhold;
        bool funnet = false;
        const std::wstring fil = L"file:///";
        if (adresse.compare(0, fil.size(), fil) == 0) {
            HANDLE f = CreateFileW(adresse.substr(fil.size()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            if (f != INVALID_HANDLE_VALUE) {
                funnet = true;
                char buf[65536];
                DWORD lest = 0;
                while (ReadFile(f, buf, sizeof buf, &lest, nullptr) && lest > 0) innhold.append(buf, lest);
                CloseHandle(f);
            }
        }
        Registrer("navigert", [&](Post& w) {
            Streng(w, "adresse", Utf8(adresse));
            w.Key("fil_funnet");
            w.Bool(funnet);
            w.Key("storrelse");
            w.Uint64(innhold.size());
            Streng(w, "fnv", Fnv64(innhold));
        });
        LastSide();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
        FRA_EIERTRAAD
        if (lukket_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        if (!html) return E_INVALIDARG;
        std::wstring tekst = html;
        // The limit counts UTF-16 units, not bytes: 2097152 are accepted and one more is refused.
        // The size recorded below is that of the UTF-8 text and can be larger.
        if (tekst.size() > 2u * 1024u * 1024u) {
            Registrer("streng_for_lang");
            return E_INVALIDARG;
        }
        kilde_ = L"about:blank";
        std::string utf8 = Utf8(tekst);
        Registrer("navigert_streng", [&](Post& w) {
            w.Key("storrelse");
            w.Uint64(utf8.size());
            Streng(w, "fnv", Fnv64(utf8));
        });
        LastSide();
        return S_OK;
    }
// These events cannot be subscribed to. E_NOTIMPL makes the call fail openly, where a false
// success would leave the program waiting for an event that never comes.
#define UBRUKT_HENDELSE(navn)                                                                     \
    HRESULT STDMETHODCALLTYPE add_##navn(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; } \
    HRESULT STDMETHODCALLTYPE remove_##navn(EventRegistrationToken) override { return E_NOTIMPL; }
    UBRUKT_HENDELSE(NavigationStarting)
    UBRUKT_HENDELSE(ContentLoading)
    UBRUKT_HENDELSE(SourceChanged)
    UBRUKT_HENDELSE(HistoryChanged)
    UBRUKT_HENDELSE(NavigationCompleted)
    UBRUKT_HENDELSE(FrameNavigationStarting)
    UBRUKT_HENDELSE(FrameNavigationCompleted)
    UBRUKT_HENDELSE(ScriptDialogOpening)
    UBRUKT_HENDELSE(PermissionRequested)
    UBRUKT_HENDELSE(ProcessFailed)
#undef UBRUKT_HENDELSE
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR, IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CapturePreview(int, IUnknown*, IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        FRA_EIERTRAAD
        if (lukket_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        if (!json) return E_INVALIDARG;
        std::string tekst = Utf8(json);
        rapidjson::Document d;
        d.Parse(tekst.c_str(), tekst.size());
        if (d.HasParseError()) {
            Registrer("ugyldig_json", [&](Post& w) { Streng(w, "json", tekst); });
            return E_INVALIDARG;
        }
        Registrer("til_side", [&](Post& w) { Streng(w, "json", tekst); });
        std::string type = d.IsObject() && d.HasMember("type") && d["type"].IsString() ? d["type"].GetString() : "";
        // Each valid message is kept, with an empty type if it has none, so that "vent" steps can
        // find it later. Messages posted before a navigation do not count, since LastSide clears
        // the list.
        utgaaende_.push_back(type);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        FRA_EIERTRAAD
        if (!handler || !token) return E_POINTER;
        // There is room for one handler: a new one takes the place of the old, whose reference is
        // given back.
        if (mottaker_) mottaker_->Release();
        handler->AddRef();
        mottaker_ = handler;
        token->value = ++tokenTeller_;
        SjekkHandler("melding", handler, IID_ICoreWebView2WebMessageReceivedEventHandler);
        Registrer("meldingsmottak", [&](Post& w) {
            w.Key("token");
            w.Int64(token->value);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
        FRA_EIERTRAAD
        if (mottaker_ && token.value == tokenTeller_) {
            mottaker_->Release();
            mottaker_ = nullptr;
        }
        return S_OK;
    }

private:
    // Shared by both ways to navigate. It only resets the state; the first step is played by a
    // later timer tick, so no message reaches the program from inside the navigation call itself.
    void LastSide() {
        // A new document: the script starts from its first step.
        sideLastet_ = true;
        neste_ = 0;
        trinnStart_ = 0;
        sett_ = 0;
        utgaaende_.clear();
    }

    // Each message answers at most one wait, and those passed over are used up too. With "a", "b",
    // "a" received, a wait for "b" moves sett_ to 2, so a following wait for "a" takes the third
    // message and not the first. Without a match sett_ stays, and the next tick searches the same
    // messages again.
    bool FinnUtgaaende(const std::string& type) {
        for (size_t i = sett_; i < utgaaende_.size(); ++i) {
            if (utgaaende_[i] == type) {
                sett_ = i + 1;
                return true;
            }
        }
        return false;
    }

    void SendTilProgram(const Trinn& t) {
        bool erStreng = t.art == "send";
        std::string json;
        if (erStreng) {
            // The writer adds the quotation marks and escapes that turn the plain text into a JSON
            // string.
            rapidjson::StringBuffer b;
            rapidjson::Writer<rapidjson::StringBuffer> w(b);
            w.String(t.tekst.c_str(), static_cast<rapidjson::SizeType>(t.tekst.size()));
            json.assign(b.GetString(), b.GetSize());
        } else {
            // The script's JSON text is passed on as it stands, without being parsed.
            json = t.tekst;
        }
        Registrer("fra_side", [&](Post& w) {
            Streng(w, "json", json);
            w.Key("mottaker");
            w.Bool(mottaker_ != nullptr);
        });
        // Without a handler the message is lost, not queued: the record shows mottaker false, and
        // Tikk counts the step as done.
        if (!mottaker_) return;
        auto* args = new MeldingArgs(json, erStreng, t.tekst);
        ICoreWebView2WebMessageReceivedEventHandler* mottaker = mottaker_;
        // The handler may unregister itself or release the view during Invoke, so both get an
        // extra reference for the length of the call. The local pointer is needed because
        // mottaker_ may have changed by the time Invoke returns.
        mottaker->AddRef();
        AddRef();
        mottaker->Invoke(this, args);
        mottaker->Release();
        // Gives up the creator's reference. A handler that wants the arguments after Invoke must
        // have taken its own.
        args->Release();
        Release();
    }

    Innstillinger* innstillinger_ = nullptr;
    ICoreWebView2WebMessageReceivedEventHandler* mottaker_ = nullptr;
    INT64 tokenTeller_ = 0;
    std::wstring kilde_ = L"about:blank";
    bool sideLastet_ = false;
    bool lukket_ = false;
    size_t neste_ = 0;
    // The tick count at which the current pause or wait began; 0 means that it has not begun.
    DWORD trinnStart_ = 0;
    std::vector<std::string> utgaaende_;
    // Index of the first message in utgaaende_ that no wait has passed yet.
    size_t sett_ = 0;

public:
    void SlippInnstillinger() {
        if (innstillinger_) innstillinger_->Release();
        innstillinger_ = nullptr;
    }
};

class Kontroller final : public Objekt<ICoreWebView2Controller> {
public:
    // The view is made together with the controller, which owns its first reference until
    // SlippVisning.
    explicit Kontroller(HWND forelder) : Objekt(IID_ICoreWebView2Controller, "kontroller"), forelder_(forelder) {
        visning_ = new Visning();
    }
    ~Kontroller() override { SlippVisning(); }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override {
        FRA_EIERTRAAD
        if (!v) return E_POINTER;
        *v = synlig_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
        FRA_EIERTRAAD
        synlig_ = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* r) override {
        FRA_EIERTRAAD
        if (!r) return E_POINTER;
        *r = grenser_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
        FRA_EIERTRAAD
        if (lukket_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        grenser_ = r;
        Registrer("grenser", [&](Post& w) {
            w.Key("venstre");
            w.Int(r.left);
            w.Key("topp");
            w.Int(r.top);
            w.Key("hoyre");
            w.Int(r.right);
            w.Key("bunn");
            w.Int(r.bottom);
        });
        return S_OK;
    }
    // Members that answer E_NOTIMPL have no behaviour here, and they fail so that a program that
    // starts to use one notices it.
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MoveFocus(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* h) override {
        FRA_EIERTRAAD
        if (!h) return E_POINTER;
        *h = forelder_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND h) override {
        FRA_EIERTRAAD
        forelder_ = h;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    // Stops the page but releases nothing: the view can still be fetched and answers with errors
    // until the controller's last reference goes.
    HRESULT STDMETHODCALLTYPE Close() override {
        FRA_EIERTRAAD
        lukket_ = true;
        if (visning_) visning_->Lukk();
        Registrer("lukket");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** ut) override {
        FRA_EIERTRAAD
        if (!ut) return E_POINTER;
        if (!visning_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        visning_->AddRef();
        *ut = visning_;
        return S_OK;
    }

private:
    // The settings go first, while the controller's reference still keeps the view alive. If the
    // program holds a reference of its own to the view, the view outlives the controller.
    void SlippVisning() {
        if (!visning_) return;
        visning_->SlippInnstillinger();
        visning_->Release();
        visning_ = nullptr;
    }

    HWND forelder_;
    Visning* visning_ = nullptr;
    RECT grenser_{};
    BOOL synlig_ = TRUE;
    bool lukket_ = false;
};

class Miljo final : public Objekt<ICoreWebView2Environment> {
public:
    Miljo() : Objekt(IID_ICoreWebView2Environment, "miljo") {}
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND forelder, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        FRA_EIERTRAAD
        if (!handler) return E_POINTER;
        if (!IsWindow(forelder)) {
            Registrer("kontroller_avvist", [&](Post& w) { Streng(w, "grunn", "forelder"); });
            return E_INVALIDARG;
        }
        SjekkHandler("kontroller", handler, IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler);
        Registrer("kontroller", [&](Post& w) {
            w.Key("forelder_er_vindu");
            w.Bool(true);
        });
        // The queued call holds this reference, since the program may release its own before the
        // loop gets there. The lambda gives it back after Invoke.
        handler->AddRef();
        Senere([handler, forelder] {
            // The parent is checked again because it may have been destroyed between the request
            // and this call; the handler then gets E_ABORT. A failure chosen by the script gives
            // kontrollerKode instead.
            if (g_skript.kontroller == "ok" && IsWindow(forelder)) {
                auto* k = new Kontroller(forelder);
                handler->Invoke(S_OK, k);
                // The handler must have taken its own reference in order to keep the controller;
                // otherwise the controller and its view are destroyed here.
                k->Release();
            } else {
                handler->Invoke(g_skript.kontroller == "ok" ? E_ABORT : g_skript.kontrollerKode, nullptr);
            }
            handler->Release();
        });
        return S_OK;
    }
};

LRESULT CALLBACK SkjultProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == kSenere) {
        // Takes over the function object that Senere allocated. ObjektBorte comes last, because it
        // may destroy this very window, which must live until the work is done.
        auto* arbeid = reinterpret_cast<std::function<void()>*>(l);
        (*arbeid)();
        delete arbeid;
        ObjektBorte();
        return 0;
    }
    if (m == WM_TIMER && w == kKlokke) {
        if (g_visning) g_visning->Tikk();
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

DWORD g_fristStart = 0;
// Looks at the clock every 250 ms, so the limit can be noticed about a quarter of a second late.
// It stops its own timer first, so the quit message is posted once. Like any timer callback it
// runs from the thread's message loop and cannot interrupt a thread that does not pump messages.
VOID CALLBACK Frist(HWND, UINT, UINT_PTR id, DWORD) {
    if (GetTickCount() - g_fristStart < static_cast<DWORD>(g_skript.fristMs)) return;
    KillTimer(nullptr, id);
    g_fristTimer = 0;
    Registrer("frist");
    PostQuitMessage(4);
}

}  // namespace

// S_OK means only that the handler will be called later; a failure chosen by the script comes
// through the handler, not through this return value. The script is read before the other checks
// because Registrer needs its record file to note a refusal.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (!handler) return E_POINTER;
    if (!LesSkript()) return E_INVALIDARG;
    APTTYPE type{};
    APTTYPEQUALIFIER kval{};
    if (FAILED(CoGetApartmentType(&type, &kval)) || (type != APTTYPE_STA && type != APTTYPE_MAINSTA)) {
        Registrer("miljo_avvist", [](Post& w) { Streng(w, "grunn", "apartment"); });
        return RPC_E_CHANGED_MODE;
    }
    // While a run is alive, its window and objects belong to one thread. Another call from that
    // thread reuses the window and its clock.
    if (g_vindu && g_traad != GetCurrentThreadId()) return RPC_E_WRONG_THREAD;
    g_traad = GetCurrentThreadId();
    if (!g_vindu) {
        WNDCLASSEXW klasse{};
        klasse.cbSize = sizeof klasse;
        klasse.lpfnWndProc = SkjultProc;
        klasse.hInstance = GetModuleHandleW(nullptr);
        klasse.lpszClassName = L"SkarvlinWebView2Standin";
        // The result is not checked: the class stays registered after the window is destroyed, so
        // in a later run this call fails and CreateWindowExW uses the class that already exists.
        RegisterClassExW(&klasse);
        // HWND_MESSAGE makes a window that is never shown but still receives posted messages and
        // timers through the thread's loop.
        g_vindu = CreateWindowExW(0, klasse.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  klasse.hInstance, nullptr);
        if (!g_vindu) return HRESULT_FROM_WIN32(GetLastError());
        SetTimer(g_vindu, kKlokke, 15, nullptr);
    }
    g_fristStart = GetTickCount();
    // The limit starts anew with each environment call, so the old timer must go before its id is
    // overwritten.
    if (g_fristTimer) KillTimer(nullptr, g_fristTimer);
    g_fristTimer = SetTimer(nullptr, 0, 250, Frist);
    // Creates only the last folder of the path; the result is ignored, so a folder that already
    // exists is no error.
    if (userDataFolder) CreateDirectoryW(userDataFolder, nullptr);
    Registrer("miljo", [&](Post& w) {
        w.Key("nettleser");
        if (browserExecutableFolder)
            w.String(Utf8(browserExecutableFolder).c_str());
        else
            w.Null();
        w.Key("data");
        if (userDataFolder)
            w.String(Utf8(userDataFolder).c_str());
        else
            w.Null();
        w.Key("alternativer");
        w.Bool(environmentOptions != nullptr);
    });
    SjekkHandler("miljo", handler, IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler);
    handler->AddRef();
    Senere([handler] {
        if (g_skript.miljo == "ok") {
            auto* m = new Miljo();
            handler->Invoke(S_OK, m);
            m->Release();
        } else if (g_skript.miljo == "tom") {
            // Success with a null environment: the program has to check the pointer as well as the
            // code.
            handler->Invoke(S_OK, nullptr);
        } else {
            // Gives the script's code, or E_FAIL if it names none. With nothing else alive, the
            // window and timers are gone once this call is done.
            handler->Invoke(g_skript.miljoKode, nullptr);
        }
        handler->Release();
    });
    return S_OK;
}
