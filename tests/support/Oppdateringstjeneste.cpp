#include "support/Oppdateringstjeneste.hpp"

#include "support/StandinFixture.hpp"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <windows.h>
#include <wincrypt.h>

#include <filesystem>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

namespace TestSupport {

namespace {

// A Linux path as the test prefix sees it: drive Z is the root.
std::wstring FraUnix(const std::string& unix) {
    std::wstring bred = L"Z:";
    for (const char c : unix) {
        bred.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return bred;
}

std::wstring Bred(const std::string& tekst) { return std::wstring(tekst.begin(), tekst.end()); }

void SkrivAtomiskFil(const std::wstring& sti, const std::string& innhold) {
    const std::wstring tmp = sti + L".tmp";
    SkrivFil(tmp, innhold);
    if (!MoveFileExW(tmp.c_str(), sti.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        throw std::runtime_error("the service's scenario file could not be written");
    }
}

std::uint16_t Port(const rapidjson::Document& porter, const char* navn) {
    const auto it = porter.FindMember(navn);
    if (it == porter.MemberEnd() || !it->value.IsUint()) {
        throw std::runtime_error("the service's port file lacks a port");
    }
    return static_cast<std::uint16_t>(it->value.GetUint());
}

} // namespace

std::string PanelSide(std::size_t bytes, char fyll, bool markor, bool avsluttet) {
    std::string side = "<!doctype html><!-- ";
    if (markor) {
        side += "GENERERT av scripts/geodata/bunt_panel.py";
    }
    side += " -->";
    const std::string slutt = avsluttet ? "</html>\n" : "";
    side.resize(bytes - slutt.size(), fyll);
    return side + slutt;
}

Oppdateringstjeneste::Oppdateringstjeneste() {
    std::random_device tilfeldig;
    unixKatalog_ = std::string(SKARVLIN_TJENESTE_KJORINGER) + "/" + std::to_string(GetCurrentProcessId()) + "-" +
                   std::to_string(tilfeldig());
    katalog_ = FraUnix(unixKatalog_);
    std::filesystem::create_directories(katalog_);
    SkrivScenario();

    // A Linux program started from the prefix gets no usable process handle:
    // the service reports through its folder and ends itself (on "stopp", or
    // when no process of this program is left).
    wchar_t egen[MAX_PATH];
    const DWORD lengde = GetModuleFileNameW(nullptr, egen, MAX_PATH);
    std::wstring program(egen, lengde);
    program = program.substr(program.find_last_of(L"\\/") + 1);
    std::wstring kommandolinje = L"\"" + FraUnix(SKARVLIN_TJENESTE_PYTHON) + L"\" \"" +
                                 Bred(SKARVLIN_TJENESTE_SKRIPT) + L"\" --katalog \"" + Bred(unixKatalog_) +
                                 L"\" --sertifikater \"" + Bred(SKARVLIN_TJENESTE_SERTIFIKATER) +
                                 L"\" --program \"" + program + L"\"";
    STARTUPINFOW oppstart{};
    oppstart.cb = sizeof(oppstart);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, kommandolinje.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &oppstart, &info)) {
        throw std::runtime_error("the stand-in update service did not start");
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);

    const std::wstring portfil = Fil("porter.json");
    for (int forsok = 0; forsok < 300 && !FilFinnes(portfil); ++forsok) {
        Sleep(50);
    }
    rapidjson::Document porter;
    const std::string tekst = LesFil(portfil);
    porter.Parse(tekst.c_str());
    if (porter.HasParseError() || !porter.IsObject()) {
        throw std::runtime_error("the stand-in update service did not report its ports");
    }
    http_ = Port(porter, "http");
    https_ = Port(porter, "https");
    httpsFremmed_ = Port(porter, "https_fremmed");
    httpAnnenVert_ = Port(porter, "http_annen_vert");
}

Oppdateringstjeneste::~Oppdateringstjeneste() {
    SkrivFil(Fil("stopp"), "");
    for (int forsok = 0; forsok < 100 && !FilFinnes(Fil("stoppet")); ++forsok) {
        Sleep(50);
    }
    std::error_code feil;
    std::filesystem::remove_all(katalog_, feil);
}

std::wstring Oppdateringstjeneste::Fil(const std::string& navn) const { return katalog_ + L"\\" + Bred(navn); }

void Oppdateringstjeneste::Sett(const std::string& sti, const TjenesteSvar& svar) {
    ruter_[sti] = svar;
    // Bodies go into files of their own: byte for byte, any size. Only the
    // route that changed gets a new file, so large release files are
    // written once.
    const std::string fil = "kropp-" + std::to_string(++filteller_) + ".bin";
    SkrivFil(Fil(fil), svar.kropp);
    kroppsfiler_[sti] = fil;
    SkrivScenario();
}

void Oppdateringstjeneste::Fjern(const std::string& sti) {
    ruter_.erase(sti);
    kroppsfiler_.erase(sti);
    SkrivScenario();
}

void Oppdateringstjeneste::SkrivScenario() {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("ruter");
    w.StartObject();
    for (const auto& [sti, svar] : ruter_) {
        const std::string& fil = kroppsfiler_[sti];
        w.Key(sti.c_str(), static_cast<rapidjson::SizeType>(sti.size()));
        w.StartObject();
        w.Key("status");
        w.Int(svar.status);
        w.Key("fil");
        w.String(fil);
        if (svar.etag) {
            w.Key("etag");
            w.String(*svar.etag);
        }
        w.Key("hoder");
        w.StartObject();
        for (const auto& [navn, verdi] : svar.hoder) {
            w.Key(navn.c_str(), static_cast<rapidjson::SizeType>(navn.size()));
            w.String(verdi);
        }
        w.EndObject();
        w.Key("modus");
        w.String(svar.modus);
        w.Key("sekunder");
        w.Double(svar.sekunder);
        w.Key("mangler");
        w.Int(svar.mangler);
        w.Key("til");
        w.String(svar.til);
        w.Key("digester");
        w.StartObject();
        for (const auto& [medlem, rute] : svar.digester) {
            w.Key(medlem.c_str(), static_cast<rapidjson::SizeType>(medlem.size()));
            w.String(rute);
        }
        w.EndObject();
        w.Key("fart");
        w.Int(svar.fart);
        w.EndObject();
    }
    w.EndObject();
    w.EndObject();
    SkrivAtomiskFil(Fil("scenario.json"), buffer.GetString());
}

std::string Oppdateringstjeneste::Http() const { return "http://127.0.0.1:" + std::to_string(http_); }
std::string Oppdateringstjeneste::Https() const { return "https://localhost:" + std::to_string(https_); }
std::string Oppdateringstjeneste::HttpsFremmed() const {
    return "https://localhost:" + std::to_string(httpsFremmed_);
}

std::string Oppdateringstjeneste::HttpAnnenVert() const {
    return "http://127.0.0.2:" + std::to_string(httpAnnenVert_);
}

std::vector<TjenesteForesporsel> Oppdateringstjeneste::Foresporsler() const {
    std::vector<TjenesteForesporsel> ut;
    std::istringstream linjer(LesFil(Fil("foresporsler.jsonl")));
    std::string linje;
    while (std::getline(linjer, linje)) {
        rapidjson::Document d;
        d.Parse(linje.c_str());
        if (d.HasParseError() || !d.IsObject()) {
            continue; // a line still being written
        }
        TjenesteForesporsel f;
        f.kanal = d["kanal"].GetString();
        f.sti = d["sti"].GetString();
        if (d["if_none_match"].IsString()) {
            f.ifNoneMatch = d["if_none_match"].GetString();
        }
        if (d["user_agent"].IsString()) {
            f.brukeragent = d["user_agent"].GetString();
        }
        ut.push_back(f);
    }
    return ut;
}

std::vector<TjenesteForesporsel> Oppdateringstjeneste::Foresporsler(const std::string& sti) const {
    std::vector<TjenesteForesporsel> ut;
    for (auto& f : Foresporsler()) {
        if (f.sti == sti) {
            ut.push_back(f);
        }
    }
    return ut;
}

std::vector<TjenesteForesporsel> Oppdateringstjeneste::VentPaForesporsler(const std::string& sti, std::size_t antall,
                                                                           int ms) const {
    const ULONGLONG slutt = GetTickCount64() + static_cast<ULONGLONG>(ms);
    std::vector<TjenesteForesporsel> ut = Foresporsler(sti);
    while (ut.size() < antall && GetTickCount64() < slutt) {
        Sleep(25);
        ut = Foresporsler(sti);
    }
    return ut;
}

void StolPaRot(const std::string& der) {
    HCERTSTORE lager = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (lager == nullptr) {
        throw std::runtime_error("the CurrentUser Root store did not open");
    }
    const BOOL ok = CertAddEncodedCertificateToStore(
        lager, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()),
        CERT_STORE_ADD_USE_EXISTING, nullptr);
    CertCloseStore(lager, 0);
    if (!ok) {
        throw std::runtime_error("the certificate could not be added to the CurrentUser Root store");
    }
}

void Oppdateringstjeneste::StolPaTestmyndighet() {
    static std::once_flag gjort;
    std::call_once(gjort, [] {
        const std::string der = LesFil(FraUnix(std::string(SKARVLIN_TJENESTE_SERTIFIKATER) + "/ca.der"));
        if (der.empty()) {
            throw std::runtime_error("the test authority's certificate is missing");
        }
        StolPaRot(der);
    });
}

} // namespace TestSupport
