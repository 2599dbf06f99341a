#include "SkarvlinPalette/Bro.hpp"

#include "Shared/Json.hpp"
#include "Shared/Logg.hpp"
#include "Shared/Tekst.hpp"
#include "Shared/Tokenlinje.hpp"
#include "SkarvlinPalette/BroMetoder.hpp"
#include "SkarvlinPalette/SkarvlinPalette.hpp"

namespace {

using Kropp = GS::UniString (*)(const GS::Ref<JS::Base>& argument);

struct Metode {
    const wchar_t* navn;
    Kropp kropp;
};

// The bridge's methods in the order they are added to the object.
const Metode kMetoder[] = {
    {L"forespoersel", &Forespoersel},
    {L"hentLagretNokkel", &HentLagretNokkel},
    {L"loggUt", &LoggUt},
    {L"loggHendelse", &LoggHendelse},
    {L"velgKartfil", &VelgKartfil},
    {L"hentGeoref", &HentGeoref},
    {L"hentProsjektInfo", &HentProsjektInfo},
    {L"importerNativ", &ImporterNativ},
    {L"avbrytImport", &AvbrytImport},
    {L"prosjektKart", &ProsjektKart},
    {L"fjernKart", &FjernKart},
    {L"hentAttributter", &HentAttributter},
    {L"hentInnstillinger", &HentInnstillinger},
    {L"lagreInnstillinger", &LagreInnstillinger},
    {L"apneEkstern", &ApneEkstern},
    {L"lukkPanel", &LukkPanel},
    {L"startAvinstallering", &StartAvinstallering},
    {L"hentOppdatering", &HentOppdatering},
};

} // namespace

GS::Ref<JS::Object> ByggVertObjekt() {
    GS::Ref<JS::Object> objekt(new JS::Object(GS::UniString(L"skarvlinVert")));
    for (const Metode& metode : kMetoder) {
        const Kropp kropp = metode.kropp;
        // The wrapper adds no error handling: what a body throws leaves the method.
        objekt->AddItem(GS::Ref<JS::Base>(
            new JS::Function(GS::UniString(metode.navn), [kropp](GS::Ref<JS::Base> argument) {
                const GS::Ref<JS::Base> arg = std::move(argument);
                return GS::Ref<JS::Base>(new JS::Value(kropp(arg)));
            })));
    }
    return objekt;
}

void SendTilPanel(const std::string& requestId, const std::string& linje) {
    if (!HarPalett()) {
        return;
    }
    const std::string stemplet = SettRequestId(linje, requestId);
    if (stemplet.empty()) {
        return;
    }
    ExecuteJS(HentPalett(), GS::UniString::FromUtf8(stemplet));
}

std::string SettRequestId(const std::string& linje, const std::string& requestId) {
    rapidjson::Document dokument;
    if (!ParseJson(linje, dokument) || !dokument.IsObject()) {
        return "";
    }
    auto gammel = dokument.FindMember("request_id");
    if (gammel != dokument.MemberEnd()) {
        // RapidJSON's RemoveMember moves the last member into the freed place.
        dokument.RemoveMember(gammel);
    }
    const std::string id = requestId.substr(0, requestId.find('\0'));
    auto& minne = dokument.GetAllocator();
    dokument.AddMember("request_id",
                       rapidjson::Value(id.c_str(), static_cast<rapidjson::SizeType>(id.size()), minne),
                       minne);
    return JsonTilTekst(dokument);
}

void ExecuteJS(SkarvlinPalette& palett, const GS::UniString& json) {
    const std::string tekst = TilUtf8(json);
    // Every event for the page passes here: a line that carries a sign-in
    // token goes neither to the page nor into the log.
    if (BarerToken(tekst)) {
        LoggLinje("UI< ExecuteJS: linje med innloggingstoken holdt tilbake (" + std::to_string(tekst.size()) +
                  " bytes)");
        return;
    }
    LoggLinje("UI< ExecuteJS: " + tekst);
    const std::string skript = "window.__skHendelseB64('" + Base64Koding(tekst) + "')";
    palett.Nettleser().ExecuteJS(GS::UniString::FromUtf8(skript));
}
