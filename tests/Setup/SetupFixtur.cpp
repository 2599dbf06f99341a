#include "SetupFixtur.hpp"

#include "Utf8.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace setuptest {

std::string Utf8(const std::wstring& s) { return StandinTekst::Utf8(s); }

std::wstring Utf16(const std::string& s) { return StandinTekst::Utf16(s); }

std::string LesFil(const fs::path& sti) {
    std::ifstream f(sti, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void SkrivFil(const fs::path& sti, const std::string& innhold) {
    std::ofstream f(sti, std::ios::binary | std::ios::trunc);
    f << innhold;
}

std::string Fnv64(const std::string& data) { return StandinTekst::Fnv64(data); }

namespace {

std::string JsonStreng(const std::string& s) {
    rapidjson::StringBuffer b;
    rapidjson::Writer<rapidjson::StringBuffer> w(b);
    w.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
    return std::string(b.GetString(), b.GetSize());
}

std::vector<std::string> Linjer(const std::string& tekst) {
    std::vector<std::string> ut;
    std::istringstream s(tekst);
    for (std::string l; std::getline(s, l);)
        if (!l.empty()) ut.push_back(l);
    return ut;
}

const wchar_t kRot[] = L"C:\\Program Files\\GRAPHISOFT";
const wchar_t kRotX86[] = L"C:\\Program Files (x86)\\GRAPHISOFT";

}  // namespace

bool Opptak::Har(const std::string& hendelse) const {
    for (const auto& l : hendelser)
        if (l.find("\"hendelse\":\"" + hendelse + "\"") != std::string::npos) return true;
    return false;
}

std::vector<rapidjson::Document> Opptak::AvType(const std::string& type) const {
    std::vector<rapidjson::Document> ut;
    for (const auto& j : tilSide) {
        rapidjson::Document d;
        d.Parse(j.c_str());
        if (!d.HasParseError() && d.IsObject() && d.HasMember("type") && d["type"].IsString() &&
            type == d["type"].GetString())
            ut.push_back(std::move(d));
    }
    return ut;
}

std::vector<std::string> Opptak::Typer() const {
    std::vector<std::string> ut;
    for (const auto& j : tilSide) {
        rapidjson::Document d;
        d.Parse(j.c_str());
        ut.push_back(!d.HasParseError() && d.IsObject() && d.HasMember("type") ? d["type"].GetString() : "?");
    }
    return ut;
}

namespace {

// The test process's own temporary folder, read once: each test points TMP
// and TEMP at a folder of its own and puts them back afterwards.
const std::wstring& EgenTemp() {
    static const std::wstring temp = [] {
        wchar_t buf[MAX_PATH];
        GetTempPathW(MAX_PATH, buf);
        return std::wstring(buf);
    }();
    return temp;
}

}  // namespace

void SetupFixtur::SetUp() {
    const wchar_t* buf = EgenTemp().c_str();
    std::random_device r;
    mappe_ = fs::path(buf) / ("skarvlin-setuptest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(r()));
    fs::create_directories(mappe_);
    SetEnvironmentVariableW(L"TMP", mappe_.wstring().c_str());
    SetEnvironmentVariableW(L"TEMP", mappe_.wstring().c_str());
    SetEnvironmentVariableW(L"SKARVLIN_KJERNE_SKRIPT", nullptr);
    FjernArchicad();
    plattform_.Meldingsboks = [this](HWND, const std::wstring& tekst, const std::wstring& tittel, UINT stil) {
        opptak_->meldingsbokser.push_back(tekst);
        opptak_->titler.push_back(tittel);
        opptak_->stiler.push_back(stil);
    };
    plattform_.Aapne = [this](HWND, const std::wstring& hva) { opptak_->aapnet.push_back(hva); };
    plattform_.DraVindu = [this](HWND) { ++opptak_->dratt; };
    SettKjerne("\"tempo_ms\":10");
}

void SetupFixtur::TearDown() {
    FjernArchicad();
    SetEnvironmentVariableW(L"TMP", EgenTemp().c_str());
    SetEnvironmentVariableW(L"TEMP", EgenTemp().c_str());
    SetEnvironmentVariableW(L"SKARVLIN_WEBVIEW2_SKRIPT", nullptr);
    SetEnvironmentVariableW(L"SKARVLIN_KJERNE_SKRIPT", nullptr);
    std::error_code ec;
    fs::remove_all(mappe_, ec);
}

void SetupFixtur::SettKjerne(const std::string& skriptFelter) {
    fs::path skript = mappe_ / "kjerne.json";
    std::string innhold = "{\"opptak\":" + JsonStreng(Utf8((mappe_ / "kjerne-opptak.jsonl").wstring())) +
                          ",\"mappe\":" + JsonStreng(Utf8((mappe_ / "installert").wstring())) +
                          (skriptFelter.empty() ? "" : "," + skriptFelter) + "}";
    SkrivFil(skript, innhold);
    SetEnvironmentVariableW(L"SKARVLIN_KJERNE_SKRIPT", skript.wstring().c_str());
}

Opptak SetupFixtur::Kjor(const std::string& trinn, const std::wstring& argumenter, const std::string& ekstra) {
    Opptak opptak;
    opptak_ = &opptak;
    fs::path logg = mappe_ / "webview2.jsonl";
    fs::remove(logg);
    fs::remove(mappe_ / "kjerne-opptak.jsonl");
    std::string skript = "{\"logg\":" + JsonStreng(Utf8(logg.wstring())) + ",\"frist_ms\":40000,\"trinn\":" + trinn +
                         (ekstra.empty() ? "" : "," + ekstra) + "}";
    SkrivFil(mappe_ / "side.json", skript);
    SetEnvironmentVariableW(L"SKARVLIN_WEBVIEW2_SKRIPT", (mappe_ / "side.json").wstring().c_str());
    EXPECT_EQ(skarvlin::setup::KjorSetup(GetModuleHandleW(nullptr), argumenter, plattform_), 0);
    opptak.hendelser = Linjer(LesFil(logg));
    for (const auto& l : opptak.hendelser) {
        rapidjson::Document d;
        d.Parse(l.c_str());
        if (!d.HasParseError() && d.IsObject() && std::string(d["hendelse"].GetString()) == "til_side")
            opptak.tilSide.emplace_back(d["json"].GetString());
    }
    opptak.kjerneKjoringer = Linjer(LesFil(mappe_ / "kjerne-opptak.jsonl"));
    EXPECT_FALSE(opptak.Har("frist")) << "the page's script ran out of time";
    EXPECT_FALSE(opptak.Har("tidsavbrudd")) << "a message the page waited for never came";
    opptak_ = nullptr;
    return opptak;
}

void SetupFixtur::LagArchicad(const std::wstring& relativ) {
    std::wstring rot = kRot;
    std::wstring del = relativ;
    if (relativ.rfind(L"(x86)\\", 0) == 0) {
        rot = kRotX86;
        del = relativ.substr(6);
    }
    fs::create_directories(fs::path(rot) / del);
}

void SetupFixtur::FjernArchicad() {
    std::error_code ec;
    fs::remove_all(kRot, ec);
    fs::remove_all(kRotX86, ec);
}

}  // namespace setuptest
