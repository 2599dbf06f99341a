#include "SkarvlinPalette/SkarvlinPalette.hpp"

#include "Main/Oppstart.hpp"

namespace {

const API_Guid palettGuid = GS::Guid::FromText("{7A1E6C0D-52D4-4B7B-9A3F-0E4B78D9A7C1}");

constexpr GSFlags kVinduFlagg = 1015;
constexpr GSFlags kProsjektHendelser = APINotify_New | APINotify_NewAndReset | APINotify_Open | APINotify_Quit;

struct Palett {
    bool synlig = false;
};

std::unique_ptr<Palett> palettInstans;

Int32 ReferanseId() {
    std::uint32_t sum = palettGuid.data1;
    sum += (static_cast<std::uint32_t>(palettGuid.data2) << 16) | palettGuid.data3;
    sum += (static_cast<std::uint32_t>(palettGuid.data4[0]) << 24) | (palettGuid.data4[1] << 16) |
           (palettGuid.data4[2] << 8) | palettGuid.data4[3];
    sum += (static_cast<std::uint32_t>(palettGuid.data4[4]) << 24) | (palettGuid.data4[5] << 16) |
           (palettGuid.data4[6] << 8) | palettGuid.data4[7];
    return static_cast<Int32>(sum);
}

void SettHake(bool paa) {
    API_MenuItemRef punkt;
    punkt.menuResID = kMenyRessurs;
    punkt.itemIndex = kMenyPunkt;
    GSFlags flagg = 0;
    ACAPI_MenuItem_GetMenuItemFlags(&punkt, &flagg);
    flagg = paa ? (flagg | API_MenuItemChecked) : (flagg & ~API_MenuItemChecked);
    ACAPI_MenuItem_SetMenuItemFlags(&punkt, &flagg);
}

} // namespace

bool HarPalett() { return palettInstans != nullptr; }

bool PalettErSynlig() { return palettInstans != nullptr && palettInstans->synlig; }

void OpprettPalett() {
    auto ny = std::make_unique<Palett>();
    ACAPI_ProjectOperation_CatchProjectEvent(kProsjektHendelser, &ProsjektHendelse);
    palettInstans = std::move(ny);
    ACAPI_KeepInMemory(true);
}

void Show() {
    if (palettInstans == nullptr) {
        return;
    }
    palettInstans->synlig = true;
    SettHake(true);
}

void SkjulPalett() {
    if (palettInstans == nullptr) {
        return;
    }
    palettInstans->synlig = false;
    SettHake(false);
}

GSErrCode RegisterPalette() {
    return ACAPI_RegisterModelessWindow(ReferanseId(), &PalettKontroll, kVinduFlagg, palettGuid);
}

GSErrCode PalettKontroll(Int32, Int32 melding, std::intptr_t parameter) {
    switch (melding) {
    case APIPalMsg_ClosePalette:
        if (HarPalett()) {
            SkjulPalett();
        }
        break;
    case APIPalMsg_OpenPalette:
        if (!HarPalett()) {
            OpprettPalett();
        }
        Show();
        break;
    case APIPalMsg_IsPaletteVisible:
        if (parameter != 0) {
            *reinterpret_cast<bool*>(parameter) = PalettErSynlig();
        }
        break;
    default:
        break;
    }
    return NoError;
}

GSErrCode ProsjektHendelse(Int32 hendelse, Int32) {
    if (hendelse == APINotify_Quit) {
        palettInstans.reset();
    }
    return NoError;
}
