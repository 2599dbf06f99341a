#include "Updater/Feilminne.hpp"

#include "Shared/Json.hpp"
#include "Shared/Logg.hpp"

#include <windows.h>

#include <filesystem>
#include <fstream>

namespace {

constexpr std::size_t kMaksBytes = 65536;

std::string LesHele(const std::wstring& sti) {
    std::ifstream inn(std::filesystem::path(sti), std::ios::binary);
    if (!inn) {
        return "";
    }
    std::string tekst(kMaksBytes + 1, '\0');
    inn.read(tekst.data(), static_cast<std::streamsize>(tekst.size()));
    tekst.resize(static_cast<std::size_t>(inn.gcount()));
    return tekst.size() > kMaksBytes ? "" : tekst;
}

} // namespace

std::wstring FeilminneSti() {
    return LokalDataMappe() + L"\\oppdatering-feilet.json";
}

std::int64_t SekunderNaa() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const std::uint64_t enheter = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // File time counts 100-ns units from 1601.
    return static_cast<std::int64_t>(enheter / 10000000ULL) - 11644473600LL;
}

bool HuskFeiletUtgivelse(const std::wstring& sti, const Versjonssvar& svar, const std::string& grunn,
                         std::int64_t naa) {
    std::string json = "{\"versjon\":\"" + JsonEscape(svar.apx.versjon) + "\",\"apx_sha256\":\"" +
                       JsonEscape(svar.apx.sha256) + "\",\"motor_sha256\":\"" + JsonEscape(svar.motor.sha256) +
                       "\",\"grunn\":\"" + JsonEscape(grunn) + "\",\"tid\":" + std::to_string(naa) + "}";
    return SkrivAtomisk(sti, json);
}

std::string TilbakeholdtGrunn(const std::wstring& sti, const Versjonssvar& svar, std::int64_t naa) {
    const std::string tekst = LesHele(sti);
    rapidjson::Document dok;
    if (!ParseJson(tekst, dok) || !dok.IsObject()) {
        return "";
    }
    const rapidjson::Value* tid = FinnMedlem(dok, "tid");
    if (tid == nullptr || !tid->IsInt64()) {
        return "";
    }
    const bool samme = LesStreng(dok, "versjon") == svar.apx.versjon &&
                       LesStreng(dok, "apx_sha256") == svar.apx.sha256 &&
                       LesStreng(dok, "motor_sha256") == svar.motor.sha256;
    const std::int64_t da = tid->GetInt64();
    if (!samme || da > naa || naa - da >= kTilbakeholdSekunder) {
        return "";
    }
    return LesStreng(dok, "grunn");
}

void GlemFeiletUtgivelse(const std::wstring& sti) {
    DeleteFileW(sti.c_str());
}
