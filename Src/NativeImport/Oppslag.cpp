#include "NativeImport/Oppslag.hpp"

#include "NativeImport/Kontekst.hpp"

#include "ArchicadHost/Georeferencing.hpp"

#include <windows.h>

#include <cmath>
#include <cstring>

API_AttributeIndex FinnAttributt(int type, const std::string& navn) {
    if (navn.empty()) {
        return APIInvalidAttributeIndex;
    }
    const auto nokkel = std::make_pair(type, navn);
    if (auto it = attributtCache.find(nokkel); it != attributtCache.end()) {
        return it->second;
    }
    API_Attr_Head hode;
    hode.typeID = static_cast<API_AttrTypeID>(type);
    GS::UniString unicode = GS::UniString::FromUtf8(navn);
    hode.uniStringNamePtr = &unicode;
    if (ACAPI_Attribute_Search(&hode) != NoError) {
        return APIInvalidAttributeIndex;
    }
    attributtCache.emplace(nokkel, hode.index);
    return hode.index;
}

GS::UniString AttributtNavn(const API_Attr_Head& hode) {
    if (hode.uniStringNamePtr != nullptr) {
        return *hode.uniStringNamePtr;
    }
    const int lengde = static_cast<int>(strnlen(hode.name, sizeof hode.name));
    if (lengde == 0) {
        return GS::UniString();
    }
    const int bred = MultiByteToWideChar(CP_ACP, 0, hode.name, lengde, nullptr, 0);
    if (bred <= 0) {
        return GS::UniString();
    }
    std::wstring tekst(static_cast<std::size_t>(bred), L'\0');
    MultiByteToWideChar(CP_ACP, 0, hode.name, lengde, tekst.data(), bred);
    return GS::UniString(std::move(tekst));
}

bool ErEgetAttributt(const API_Attr_Head& hode) {
    return AttributtNavn(hode).Text().starts_with(L"Skarvlin");
}

API_AttributeIndex HeltrukkenLinjetype() {
    for (const char* navn : {"Solid Line", "Heltrukken linje", "Heltrukket linje"}) {
        const API_AttributeIndex indeks = FinnAttributt(API_LinetypeID, navn);
        if (indeks != APIInvalidAttributeIndex) {
            return indeks;
        }
    }
    return 1;
}

void EtasjeNaermestNull(std::int16_t& indeks, double& nivaa) {
    indeks = 0;
    nivaa = 0.0;
    API_StoryInfo etasjer;
    if (ACAPI_ProjectSetting_GetStorySettings(&etasjer) != NoError || etasjer.data.empty()) {
        return;
    }
    bool valgt = false;
    for (const auto& etasje : etasjer.data) {
        if (!valgt || std::fabs(etasje.level) < std::fabs(nivaa)) {
            indeks = etasje.index;
            nivaa = etasje.level;
            valgt = true;
        }
        if (std::fabs(etasje.level) < 1e-6) {
            break;
        }
    }
}

namespace {

bool Sok(Int32 kart, Int32 type, GS::Array<API_NavigatorItem>& funnet) {
    API_NavigatorItem kriterier;
    kriterier.mapId = kart;
    kriterier.itemType = type;
    return ACAPI_Navigator_SearchNavigatorItem(&kriterier, &funnet) == NoError;
}

} // namespace

bool FinnNavigatorElement(bool er3D, API_Guid& guid) {
    GS::Array<API_NavigatorItem> funnet;
    if (!Sok(API_ProjectMap, er3D ? API_PerspectiveNavItem : API_StoryNavItem, funnet) || funnet.empty()) {
        return false;
    }
    if (er3D) {
        guid = funnet.front().guid;
        return true;
    }
    API_StoryInfo etasjer;
    const Int16 gjeldende = ACAPI_ProjectSetting_GetStorySettings(&etasjer) == NoError ? etasjer.actStory : 0;
    for (const auto& element : funnet) {
        if (element.floorNum == gjeldende) {
            guid = element.guid;
            return true;
        }
    }
    guid = funnet.front().guid;
    return true;
}

bool FinnKartvisning(bool er3D, API_NavigatorItem& element) {
    const GS::UniString navn(er3D ? L"Skarvlin 3D" : L"Skarvlin 2D");
    const std::vector<Int32> typer = er3D ? std::vector<Int32>{API_PerspectiveNavItem, API_AxonometryNavItem}
                                          : std::vector<Int32>{API_StoryNavItem};
    for (const Int32 kart : {API_PublicViewMap, API_MyViewMap}) {
        for (const Int32 type : typer) {
            GS::Array<API_NavigatorItem> funnet;
            if (!Sok(kart, type, funnet)) {
                continue;
            }
            for (const auto& kandidat : funnet) {
                if (!(kandidat.uName == navn)) {
                    continue;
                }
                API_NavigatorItem fullt;
                fullt.mapId = kart;
                if (ACAPI_Navigator_GetNavigatorItem(kandidat.guid, &fullt) == NoError) {
                    element = fullt;
                    return true;
                }
            }
        }
    }
    return false;
}
