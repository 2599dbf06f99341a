#include "SkarvlinPalette/BroMetoder.hpp"

#include "EngineHost/Kanal.hpp"
#include "EngineHost/RaskMotor.hpp"
#include "EngineHost/VertKonfig.hpp"
#include "NativeImport/Kartmerke.hpp"
#include "NativeImport/Prosjektreferanse.hpp"
#include "NativeImport/SkarvlinUtforer.hpp"
#include "Shared/Json.hpp"
#include "Shared/Logg.hpp"
#include "Shared/Tekst.hpp"
#include "SkarvlinPalette/Avbrudd.hpp"
#include "SkarvlinPalette/Importstart.hpp"
#include "SkarvlinPalette/Ruter.hpp"
#include "SkarvlinPalette/SkarvlinPalette.hpp"

#include <rapidjson/document.h>

#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace {

std::string Argument(const GS::Ref<JS::Base>& argument) {
    return TilUtf8(HentJsStreng(argument));
}

} // namespace

GS::UniString Forespoersel(const GS::Ref<JS::Base>& argument) {
    return RutForespoersel(HentJsStreng(argument));
}

GS::UniString ImporterNativ(const GS::Ref<JS::Base>& argument) {
    return StartImport(argument);
}

GS::UniString AvbrytImport(const GS::Ref<JS::Base>&) {
    AvbrytPagaendeImport();
    return GS::UniString(L"ok");
}

// The maps present in the project; "" when the floor plan could not be
// scanned, which the page reads as an answer it cannot use.
GS::UniString ProsjektKart(const GS::Ref<JS::Base>&) {
    std::set<std::string> ider;
    bool umerkede = false;
    if (!FinnImporterteKart(ider, umerkede)) {
        return GS::UniString();
    }
    std::string svar = "{\"ider\":[";
    bool forste = true;
    for (const std::string& id : ider) {
        svar += (forste ? "\"" : ",\"") + JsonEscape(id) + "\"";
        forste = false;
    }
    svar += std::string("],\"umerkede\":") + (umerkede ? "true" : "false") + "}";
    return GS::UniString::FromUtf8(svar);
}

GS::UniString FjernKart(const GS::Ref<JS::Base>& argument) {
    const std::string pakke = Argument(argument);
    if (pakke.empty()) {
        return GS::UniString(L"feil: mangler pakke-id");
    }
    if (ImportPagaar()) {
        return GS::UniString(L"feil: en import p\u00E5g\u00E5r");
    }
    FjernResultat resultat;
    if (!SkarvlinUtforer::FjernKart(pakke, resultat)) {
        return GS::UniString::FromUtf8("feil: kunne ikke fjerne kartet" +
                                       (resultat.feil.empty() ? std::string() : ": " + resultat.feil));
    }
    if (const auto& bruk = ImportSteg().bruksHendelse) {
        bruk("fjern_kart", "ok", "");
    }
    return GS::UniString::FromUtf8("{\"elementer\":" + std::to_string(resultat.elementer) +
                                   ",\"lag\":" + std::to_string(resultat.lag) +
                                   ",\"visninger\":" + std::to_string(resultat.visninger) +
                                   ",\"tomt\":" + (resultat.tomt ? "true" : "false") + "}");
}

GS::UniString LukkPanel(const GS::Ref<JS::Base>&) {
    SkjulPalett();
    return GS::UniString(L"ok");
}
