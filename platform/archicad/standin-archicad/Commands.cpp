// The stand-in Archicad's commands: loading and unloading the add-on as the
// host does, and driving it through the host's menus, palette messages and
// project events.
#include "Driver.hpp"
#include "StandinHost.hpp"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace StandinArchicad {

void RequestQuit();

namespace {

struct LoadedAddOn {
    HMODULE module = nullptr;
    API_AddOnExports exports{};
    ArchicadHost::FuncTable table{};
    bool initialized = false;
};

LoadedAddOn addOn;
std::wstring lastPath; // the module loaded last, for module_loaded
int tokenValue = 0x5EED;

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

void Load(const rapidjson::Value& command, Writer& w) {
    if (addOn.module != nullptr) {
        throw CommandError{"the add-on is already loaded"};
    }
    const std::string given = StringMember(command, "path");
    const std::wstring path = given.empty() ? ProgramFolder() + L"\\Skarvlin.apx" : Widen(given);
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        throw CommandError{"LoadLibraryW failed for " + Narrow(path) + " (error " + std::to_string(GetLastError()) +
                           ")"};
    }
    auto getExported = reinterpret_cast<GetExportedFuncAddrsProc>(GetProcAddress(module, "GetExportedFuncAddrs"));
    auto setImported = reinterpret_cast<SetImportedFuncAddrsProc>(GetProcAddress(module, "SetImportedFuncAddrs"));
    if (getExported == nullptr || setImported == nullptr) {
        FreeLibrary(module);
        throw CommandError{"the module does not export GetExportedFuncAddrs and SetImportedFuncAddrs"};
    }
    lastPath = path;
    auto& host = Standin::Host::Instance();
    host.addOn.module = module;
    addOn.module = module;

    getExported(&addOn.exports);
    host.FillTable(addOn.table);
    setImported(&addOn.table);

    API_EnvirParams envir;
    const Int32 type = addOn.exports.checkEnvironment(&envir);
    const GSErrCode registered = addOn.exports.registerInterface(1);
    const GSErrCode initialized = addOn.exports.initialize(&tokenValue);
    addOn.initialized = true;

    w.Key("version");
    w.Uint(addOn.exports.version);
    w.Key("hostVersion");
    w.Int(addOn.exports.hostVersion);
    w.Key("addOnType");
    w.Int(type);
    w.Key("name");
    WriteString(w, envir.addOnInfo.name.ToUtf8());
    w.Key("description");
    WriteString(w, envir.addOnInfo.description.ToUtf8());
    w.Key("registerInterface");
    w.Int(registered);
    w.Key("initialize");
    w.Int(initialized);
    const auto* generation = reinterpret_cast<const char*>(GetProcAddress(module, "kSkarvlinGenerasjon"));
    w.Key("generation");
    WriteString(w, generation != nullptr ? generation : "");
}

GSErrCode Unload() {
    GSErrCode result = NoError;
    if (addOn.module == nullptr) {
        return result;
    }
    if (addOn.initialized) {
        result = addOn.exports.freeData();
    }
    // The host destroys what the add-on handed it before the module goes.
    Standin::Host::Instance().Reset();
    FreeLibrary(addOn.module);
    addOn = LoadedAddOn{};
    return result;
}

void RequireLoaded() {
    if (addOn.module == nullptr) {
        throw CommandError{"the add-on is not loaded"};
    }
}

std::wstring PluginLogPath() {
    wchar_t value[300];
    const DWORD n = GetEnvironmentVariableW(L"APPDATA", value, 300);
    const std::wstring root = (n >= 1 && n < 260) ? std::wstring(value, n) : std::wstring(L"C:");
    return root + L"\\Skarvlin\\plugin_log.txt";
}

const RegisterCommand kLoad{"load", &Load};

const RegisterCommand kUnload{"unload", [](const rapidjson::Value&, Writer& w) {
                                  RequireLoaded();
                                  w.Key("freeData");
                                  w.Int(Unload());
                              }};

// Whether the module loaded last is still mapped: a thread of the add-on may
// hold it past the unload. With "module": a name ("winhttp.dll"), whether
// that module is mapped in this process: a system module the add-on brought
// in goes with it unless something holds it.
const RegisterCommand kModuleLoaded{"module_loaded", [](const rapidjson::Value& c, Writer& w) {
                                        const std::wstring name = Widen(StringMember(c, "module"));
                                        const std::wstring& which = name.empty() ? lastPath : name;
                                        HMODULE module = nullptr;
                                        w.Key("loaded");
                                        w.Bool(!which.empty() &&
                                               GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                                  which.c_str(), &module) != 0);
                                    }};

const RegisterCommand kMenu{"menu", [](const rapidjson::Value& c, Writer& w) {
                                RequireLoaded();
                                const auto res = static_cast<GSResID>(IntMember(c, "res", 32500));
                                w.Key("result");
                                w.Int(Standin::Host::Instance().ChooseMenuItem(res, IntMember(c, "item", 1)));
                            }};

const RegisterCommand kPaletteMessage{"palette_message", [](const rapidjson::Value& c, Writer& w) {
                                          RequireLoaded();
                                          bool flag = false;
                                          w.Key("result");
                                          w.Int(Standin::Host::Instance().SendPaletteMessage(
                                              IntMember(c, "message", 0), &flag));
                                          w.Key("flag");
                                          w.Bool(flag);
                                      }};

const RegisterCommand kProjectEvent{"project_event", [](const rapidjson::Value& c, Writer& w) {
                                        RequireLoaded();
                                        w.Key("result");
                                        w.Int(Standin::Host::Instance().FireProjectEvent(IntMember(c, "event", 0)));
                                    }};

const RegisterCommand kSetEnv{"setenv", [](const rapidjson::Value& c, Writer&) {
                                  const std::string name = StringMember(c, "name");
                                  if (name.empty()) {
                                      throw CommandError{"setenv needs \"name\""};
                                  }
                                  const auto value = c.FindMember("value");
                                  if (value == c.MemberEnd() || value->value.IsNull()) {
                                      SetEnvironmentVariableW(Widen(name).c_str(), nullptr);
                                  } else if (value->value.IsString()) {
                                      SetEnvironmentVariableW(Widen(name).c_str(),
                                                              Widen(value->value.GetString()).c_str());
                                  } else {
                                      throw CommandError{"setenv \"value\" must be a string or null"};
                                  }
                              }};

const RegisterCommand kFail{"fail", [](const rapidjson::Value& c, Writer&) {
                                const std::string call = StringMember(c, "call");
                                if (call.empty()) {
                                    throw CommandError{"fail needs \"call\""};
                                }
                                const auto code = c.FindMember("code");
                                GSErrCode value = APIERR_GENERAL;
                                if (code != c.MemberEnd() && code->value.IsInt64()) {
                                    value = static_cast<GSErrCode>(static_cast<std::uint32_t>(code->value.GetInt64()));
                                }
                                Standin::Host::Instance().FailCall(call, value, IntMember(c, "from", 1),
                                                                   IntMember(c, "times", -1));
                            }};

const RegisterCommand kClearFailures{"clear_failures",
                                     [](const rapidjson::Value&, Writer&) { Standin::Host::Instance().ClearFailures(); }};

const RegisterCommand kDump{"dump", [](const rapidjson::Value&, Writer& w) {
                                const std::string host = Standin::Host::Instance().DumpJson();
                                w.Key("host");
                                w.RawValue(host.c_str(), host.size(), rapidjson::kObjectType);
                            }};

const RegisterCommand kLog{"log", [](const rapidjson::Value&, Writer& w) {
                               std::ifstream file(std::filesystem::path(PluginLogPath()), std::ios::binary);
                               const std::string text((std::istreambuf_iterator<char>(file)),
                                                      std::istreambuf_iterator<char>());
                               w.Key("log");
                               WriteString(w, text);
                           }};

const RegisterCommand kWait{"wait", [](const rapidjson::Value& c, Writer&) {
                                const DWORD until = GetTickCount() + static_cast<DWORD>(IntMember(c, "ms", 0));
                                const UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
                                PumpUntil([until] { return static_cast<LONG>(GetTickCount() - until) >= 0; });
                                KillTimer(nullptr, timer);
                            }};

// Ends the program at once with the exit code of an access violation, as a
// crash does, so that tests can show that such an end is noticed. (A real
// fault would also make Wine print its crash line to the driving test
// program's own error output, which fails that program as a whole.)
const RegisterCommand kCrash{"crash", [](const rapidjson::Value&, Writer&) {
                                 TerminateProcess(GetCurrentProcess(), 0xC0000005u);
                             }};

const RegisterCommand kQuit{"quit", [](const rapidjson::Value&, Writer& w) {
                                w.Key("freeData");
                                w.Int(Unload());
                                RequestQuit();
                            }};

} // namespace

void UnloadIfLoaded() { Unload(); }

} // namespace StandinArchicad
