#include "EngineHost/Prosess.hpp"

#include "EngineHost/Grenser.hpp"
#include "Shared/Logg.hpp"

#include <algorithm>
#include <memory>

namespace PythonVert {
namespace {

constexpr DWORD kInndataBuffer = 1048576;
// The reader takes whatever waits in the pipe, up to this much at a time.
constexpr std::size_t kLeseBlokk = 1048576;
// Empty looks right after output before the reader slows down: at once, then
// every millisecond, then at the quiet engine's poll interval.
constexpr unsigned kRaskeTitt = 4;
constexpr unsigned kKorteTitt = 20;

// A pipe whose child end is inheritable and whose own end is not.
bool LagRor(Handtak& lese, Handtak& skrive, DWORD buffer, bool barnetLeser) {
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof(sa);
    sa.bInheritHandle = TRUE;
    if (!CreatePipe(lese.Ut(), skrive.Ut(), &sa, buffer)) {
        return false;
    }
    Handtak& egen = barnetLeser ? skrive : lese;
    return SetHandleInformation(egen.Get(), HANDLE_FLAG_INHERIT, 0) != FALSE;
}

// Logs which step of a start failed, with the system's error code, so that
// the callers' own lines ("KjorAsync: StartProsess FEILET") have their cause.
bool StartFeilet(const char* steg) {
    const DWORD kode = GetLastError();
    LoggLinje(std::string("StartProsess: ") + steg + " feilet, feil=" + std::to_string(kode));
    return false;
}

// The folder part of the packaged program's path: before its last separator.
bool ProgramMappe(const std::wstring& program, std::wstring& mappe) {
    const std::size_t skille = program.find_last_of(L"\\/");
    if (skille == std::wstring::npos) {
        return false;
    }
    mappe = program.substr(0, skille);
    return true;
}

} // namespace

std::wstring SiterArgument(const std::wstring& argument) {
    std::wstring ut;
    ut.reserve(argument.size() + 2);
    ut += L'"';
    std::size_t skraastreker = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++skraastreker;
            continue;
        }
        if (c == L'"') {
            ut.append(skraastreker * 2 + 1, L'\\');
        } else {
            ut.append(skraastreker, L'\\');
        }
        ut += c;
        skraastreker = 0;
    }
    ut.append(skraastreker * 2, L'\\');
    ut += L'"';
    return ut;
}

Kommandolinje ByggKommandolinje(const VertKonfig& konfig, const std::vector<std::wstring>& argumenter) {
    Kommandolinje kl;
    std::size_t forste = 0;
    std::wstring program;
    if (!konfig.vert_exe.empty()) {
        program = konfig.vert_exe;
        forste = 1;
        if (!ProgramMappe(program, kl.mappe)) {
            kl.mappe = konfig.repo;
        }
    } else {
        program = konfig.python;
        kl.mappe = konfig.repo;
    }
    kl.linje = SiterArgument(program);
    for (std::size_t i = forste; i < argumenter.size(); ++i) {
        kl.linje += L' ';
        kl.linje += SiterArgument(argumenter[i]);
    }
    return kl;
}

bool StartProsess(const std::vector<std::wstring>& argumenter, const std::string& inndata, bool beholdInndata,
                  ProsessInfo& info) {
    return StartProsess(HentVertKonfig(), argumenter, inndata, beholdInndata, info);
}

bool StartProsess(const VertKonfig& konfig, const std::vector<std::wstring>& argumenter,
                  const std::string& inndata, bool beholdInndata, ProsessInfo& info) {
    Handtak utLese, utSkrive, innLese, innSkrive;
    if (!LagRor(utLese, utSkrive, kUtdataBuffer, false) || !LagRor(innLese, innSkrive, kInndataBuffer, true)) {
        return StartFeilet("CreatePipe");
    }

    Kommandolinje kl = ByggKommandolinje(konfig, argumenter);

    // Only the two child ends are handed down. Every inheritable handle of
    // the process would go otherwise, also one that another thread (the
    // updater) has just made for a child of its own, and the engine would then
    // keep that other child's pipe open for as long as it lives.
    SIZE_T attributtStorrelse = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributtStorrelse);
    std::unique_ptr<char[]> attributtMinne(new char[attributtStorrelse]);
    auto* attributter = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributtMinne.get());
    if (!InitializeProcThreadAttributeList(attributter, 1, 0, &attributtStorrelse)) {
        return StartFeilet("InitializeProcThreadAttributeList");
    }
    HANDLE arvede[2] = {utSkrive.Get(), innLese.Get()};
    const bool listeOk = UpdateProcThreadAttribute(attributter, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, arvede,
                                                   sizeof(arvede), nullptr, nullptr) != FALSE;

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdOutput = utSkrive.Get();
    si.StartupInfo.hStdError = utSkrive.Get();
    si.StartupInfo.hStdInput = innLese.Get();
    si.lpAttributeList = attributter;

    PROCESS_INFORMATION pi{};
    const BOOL startet =
        listeOk &&
        CreateProcessW(nullptr, kl.linje.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                           EXTENDED_STARTUPINFO_PRESENT,
                       nullptr, kl.mappe.empty() ? nullptr : kl.mappe.c_str(), &si.StartupInfo, &pi);
    const DWORD startFeil = GetLastError();
    DeleteProcThreadAttributeList(attributter);
    utSkrive.Lukk();
    innLese.Lukk();
    if (!startet) {
        SetLastError(startFeil);
        return StartFeilet(listeOk ? "CreateProcessW" : "UpdateProcThreadAttribute");
    }
    Handtak prosess(pi.hProcess);
    Handtak traad(pi.hThread);

    Handtak jobb(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION grense{};
    grense.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!jobb ||
        !SetInformationJobObject(jobb.Get(), JobObjectExtendedLimitInformation, &grense, sizeof(grense)) ||
        !AssignProcessToJobObject(jobb.Get(), prosess.Get())) {
        StartFeilet("AssignProcessToJobObject");
        TerminateProcess(prosess.Get(), 1);
        return false; // every handle closes on the way out
    }

    ResumeThread(traad.Get());

    if (!inndata.empty()) {
        std::string tekst = inndata + "\n";
        DWORD skrevet = 0;
        WriteFile(innSkrive.Get(), tekst.data(), static_cast<DWORD>(tekst.size()), &skrevet, nullptr);
    }
    if (!beholdInndata) {
        innSkrive.Lukk();
    }
    info.prosess = std::move(prosess);
    info.jobb = std::move(jobb);
    info.utdata = std::move(utLese);
    info.inndata = std::move(innSkrive);
    return true;
}

bool LesLinjer(HANDLE utdata, const std::function<void(const std::string&)>& mottaker, HANDLE prosess,
               std::uint64_t frist) {
    const Grenser& grenser = AktiveGrenser();
    std::string buffer;
    std::size_t soekFra = 0;
    std::uint64_t totalt = 0;
    // One read takes whatever waits, up to a block: a burst of many lines
    // costs one read and one pass over its bytes.
    const std::unique_ptr<char[]> blokk(new char[kLeseBlokk]);
    std::string linje;
    unsigned tommeIRad = 0;
    for (;;) {
        if (frist != 0 && Naa() >= frist) {
            return false;
        }
        // Whether the process had ended is asked before the pipe is: what it
        // wrote before it ended is then already in the pipe, and an empty pipe
        // really means that nothing more of it will come.
        const bool avsluttet = prosess != nullptr && WaitForSingleObject(prosess, 0) == WAIT_OBJECT_0;
        DWORD venter = 0;
        if (!PeekNamedPipe(utdata, nullptr, 0, nullptr, &venter, nullptr)) {
            break;
        }
        if (venter == 0) {
            if (grenser.vedTomPipe != nullptr) {
                grenser.vedTomPipe();
            }
            if (avsluttet) {
                break;
            }
            // Right after output the engine is most likely in the middle of
            // writing more: look again at once a few times, then every
            // millisecond for a while, and only then settle into the slow
            // poll of a quiet engine.
            ++tommeIRad;
            if (tommeIRad <= kRaskeTitt) {
                Sleep(0);
            } else if (tommeIRad <= kRaskeTitt + kKorteTitt) {
                Sleep(1);
            } else {
                Sleep(grenser.pollMs);
            }
            continue;
        }
        tommeIRad = 0;
        DWORD onsket = std::min<DWORD>(static_cast<DWORD>(kLeseBlokk), venter);
        if (frist != 0 && totalt + onsket > grenser.maksTotal) {
            // No further than one byte past the total limit: the lines below
            // it still arrive, as they would a little at a time.
            onsket = static_cast<DWORD>(grenser.maksTotal + 1 - totalt);
        }
        DWORD lest = 0;
        if (!ReadFile(utdata, blokk.get(), onsket, &lest, nullptr) || lest == 0) {
            break;
        }
        totalt += lest;
        if (frist != 0 && totalt > grenser.maksTotal) {
            return false;
        }
        buffer.append(blokk.get(), lest);

        std::size_t start = 0;
        for (;;) {
            const std::size_t lf = buffer.find('\n', soekFra);
            if (lf == std::string::npos) {
                break;
            }
            std::size_t lengde = lf - start;
            if (lengde > grenser.maksLinje) {
                return false;
            }
            if (lengde > 0 && buffer[start + lengde - 1] == '\r') {
                --lengde;
            }
            if (lengde > 0) {
                linje.assign(buffer, start, lengde);
                mottaker(linje);
            }
            start = lf + 1;
            soekFra = start;
        }
        if (start > 0) {
            buffer.erase(0, start);
        }
        soekFra = buffer.size();
        if (buffer.size() > grenser.maksLinje) {
            return false;
        }
    }
    if (!buffer.empty()) {
        mottaker(buffer);
    }
    return true;
}

} // namespace PythonVert
