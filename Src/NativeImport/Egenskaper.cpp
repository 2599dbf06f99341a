// Map properties and the map classification of imported elements.
#include "NativeImport/Kontekst.hpp"

#include "Shared/Logg.hpp"

#include "ArchicadHost/Elements.hpp"
#include "ArchicadHost/Errors.hpp"
#include "ArchicadHost/Properties.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace {

struct Kartfakta {
    const char* nokkel;  // in the build data's "attr"
    const wchar_t* navn; // the property's name in the project
};

constexpr Kartfakta kFakta[] = {
    {"takgeometri", L"Takform"}, {"hoyde", L"Hoyde_m"},        {"hoyde_kilde", L"Hoydekilde"},
    {"byggeaar", L"Byggeaar"},   {"bruksformaal", L"Formaal"},
};

constexpr wchar_t kGruppenavn[] = L"Skarvlin";
constexpr wchar_t kSystemnavn[] = L"Skarvlin";
constexpr wchar_t kSystemutgave[] = L"1";
// The classification system's source: the maker's address.
constexpr wchar_t kSystemkilde[] = L"https://skarvlin.no/klassifikasjon";
constexpr wchar_t kPostId[] = L"map-feature";

// The member as a non-empty string, else null.
const rapidjson::Value* Fakta(const rapidjson::Value& attr, const char* nokkel) {
    if (!attr.IsObject()) {
        return nullptr;
    }
    const auto it = attr.FindMember(nokkel);
    if (it == attr.MemberEnd() || !it->value.IsString() || it->value.GetStringLength() == 0) {
        return nullptr;
    }
    return &it->value;
}

bool BrukbarDefinisjon(const API_PropertyDefinition& d) {
    return d.definitionType == API_PropertyCustomDefinitionType &&
           d.collectionType == API_PropertySingleCollectionType &&
           d.valueType == API_PropertyStringValueType && d.canValueBeEditable;
}

} // namespace

void SkarvlinEgenskaper::SettKartegenskaper(const API_Guid& element, const rapidjson::Value& attr) {
    const rapidjson::Value* fakta[std::size(kFakta)];
    unsigned sett = 0; // bit i: the element carries the i-th fact
    for (std::size_t i = 0; i < std::size(kFakta); ++i) {
        fakta[i] = Fakta(attr, kFakta[i].nokkel);
        if (fakta[i] != nullptr) {
            sett |= 1u << i;
        }
    }
    if (sett == 0 || feilet || !SikreDefinisjoner()) {
        return;
    }
    SikreTilgjengelighet(element);
    if (feilet) {
        return;
    }
    GS::Array<API_Property>& verdier = verdilister[sett];
    if (verdier.empty()) {
        for (std::size_t i = 0; i < std::size(kFakta); ++i) {
            if (fakta[i] != nullptr) {
                API_Property egenskap;
                egenskap.definition = definisjoner[i];
                egenskap.isDefault = false;
                egenskap.status = API_VariantStatusNormal;
                egenskap.value.type = API_PropertyStringValueType;
                verdier.push_back(std::move(egenskap));
            }
        }
    }
    auto egenskap = verdier.begin();
    for (const rapidjson::Value* verdi : fakta) {
        if (verdi != nullptr) {
            (egenskap++)->value.uniStringValue =
                GS::UniString::FromUtf8(std::string(verdi->GetString(), verdi->GetStringLength()));
        }
    }
    const GSErrCode feil = ACAPI_Element_SetProperties(element, verdier);
    if (feil == NoError) {
        ++antallSatt;
        return;
    }
    if (antallFeilet == 0) {
        LoggLinje("Map property assignment failed: err=" + std::to_string(feil));
    }
    ++antallFeilet;
}

bool SkarvlinEgenskaper::SikreDefinisjoner() {
    if (klar) {
        return true;
    }
    if (feilet) {
        return false;
    }
    GS::Array<API_PropertyGroup> grupper;
    if (ACAPI_Property_GetPropertyGroups(&grupper) != NoError) {
        feilet = true;
        return false;
    }
    API_PropertyGroup gruppe;
    const auto funnet = std::find_if(grupper.begin(), grupper.end(), [](const API_PropertyGroup& g) {
        return g.name == GS::UniString(kGruppenavn);
    });
    if (funnet != grupper.end()) {
        gruppe = *funnet;
    } else {
        gruppe.groupType = API_PropertyCustomGroupType;
        gruppe.name = GS::UniString(kGruppenavn);
        gruppe.description = GS::UniString(L"Kartdata fra Skarvlin");
        if (ACAPI_Property_CreatePropertyGroup(&gruppe) != NoError) {
            feilet = true;
            return false;
        }
        if (logg != nullptr) {
            logg->Registrer("property group", Angring::Egenskapsgruppe(gruppe.guid), false);
        }
    }
    GS::Array<API_PropertyDefinition> finnes;
    if (ACAPI_Property_GetPropertyDefinitions(gruppe.guid, &finnes) != NoError) {
        feilet = true;
        return false;
    }
    GS::Array<API_PropertyDefinition> valgt;
    for (const Kartfakta& f : kFakta) {
        const auto kjent = std::find_if(finnes.begin(), finnes.end(), [&](const API_PropertyDefinition& d) {
            return d.name == GS::UniString(f.navn);
        });
        if (kjent != finnes.end()) {
            if (!BrukbarDefinisjon(*kjent)) {
                feilet = true;
                return false;
            }
            valgt.push_back(*kjent);
            continue;
        }
        API_PropertyDefinition ny;
        ny.groupGuid = gruppe.guid;
        ny.definitionType = API_PropertyCustomDefinitionType;
        ny.collectionType = API_PropertySingleCollectionType;
        ny.valueType = API_PropertyStringValueType;
        ny.measureType = API_PropertyDefaultMeasureType;
        ny.defaultValue.type = API_PropertyStringValueType;
        ny.hasExpression = false;
        ny.canValueBeEditable = true;
        ny.name = GS::UniString(f.navn);
        ny.description = GS::UniString(L"Fra Skarvlin-ulvspennen");
        if (ACAPI_Property_CreatePropertyDefinition(&ny) != NoError) {
            feilet = true;
            return false;
        }
        if (logg != nullptr) {
            logg->Registrer("property definition", Angring::Egenskapsdefinisjon(ny.guid), false);
        }
        valgt.push_back(ny);
    }
    definisjoner = valgt;
    verdilister.assign(std::size_t{1} << std::size(kFakta), {});
    klar = true;
    return true;
}

void SkarvlinEgenskaper::SikreTilgjengelighet(const API_Guid& element) {
    if (ACAPI_Element_GetClassificationItems(element, &poster) != NoError) {
        feilet = true;
        return;
    }
    if (poster.empty()) {
        static const std::string kUklassifisert =
            "Map element has no template classification; assigning Skarvlin classification";
        LoggLinje(kUklassifisert);
        if (!KlassifiserUklassifisert(element) ||
            ACAPI_Element_GetClassificationItems(element, &poster) != NoError || poster.empty()) {
            feilet = true;
            return;
        }
    }
    const auto Mangler = [](const API_PropertyDefinition& definisjon, const API_Guid& post) {
        return std::find(definisjon.availability.begin(), definisjon.availability.end(), post) ==
               definisjon.availability.end();
    };
    for (API_PropertyDefinition& definisjon : definisjoner) {
        // Most elements find every item there already: the definition is
        // copied (for the journal) only when one is missing.
        if (std::none_of(poster.begin(), poster.end(),
                         [&](const GS::Pair<API_Guid, API_Guid>& p) { return Mangler(definisjon, p.second); })) {
            continue;
        }
        const API_PropertyDefinition foer = definisjon;
        for (const auto& [system, post] : poster) {
            if (Mangler(definisjon, post)) {
                definisjon.availability.push_back(post);
            }
        }
        if (logg != nullptr) {
            logg->Registrer("property availability", Angring::Tilgjengelighet(foer), false);
        }
        for (GS::Array<API_Property>& liste : verdilister) {
            liste.clear(); // their copies of the definition are out of date
        }
        if (ACAPI_Property_ChangePropertyDefinition(definisjon) != NoError) {
            feilet = true;
        }
    }
}

bool SkarvlinEgenskaper::KlassifiserUklassifisert(const API_Guid& element) {
    if (!klassifikasjonspost.IsNull()) {
        return ACAPI_Element_AddClassificationItem(element, klassifikasjonspost) == NoError;
    }
    API_ClassificationSystem system;
    system.name = GS::UniString(kSystemnavn);
    system.editionVersion = GS::UniString(kSystemutgave);
    const GSErrCode oppslag = ACAPI_Classification_GetClassificationSystem(&system);
    if (oppslag == APIERR_BADID || oppslag == APIERR_BADINDEX) {
        system = API_ClassificationSystem{};
        system.name = GS::UniString(kSystemnavn);
        system.editionVersion = GS::UniString(kSystemutgave);
        system.description = GS::UniString(L"Classification for imported map features");
        system.source = GS::UniString(kSystemkilde);
        system.editionDate = GSDate{2026, 9, 11};
        if (ACAPI_Classification_CreateClassificationSystem(&system) != NoError) {
            return false;
        }
        if (logg != nullptr) {
            logg->Registrer("map classification system", Angring::Klassifikasjonssystem(system.guid), false);
        }
    } else if (oppslag != NoError) {
        return false;
    }
    GS::Array<API_ClassificationItem> rot;
    if (ACAPI_Classification_GetClassificationSystemRootItems(system.guid, &rot) != NoError) {
        return false;
    }
    for (const auto& post : rot) {
        if (post.id == GS::UniString(kPostId)) {
            klassifikasjonspost = post.guid; // the last one that matches
        }
    }
    if (klassifikasjonspost.IsNull()) {
        API_ClassificationItem ny;
        ny.id = GS::UniString(kPostId);
        ny.name = GS::UniString(L"Map feature");
        ny.description = GS::UniString(L"Imported Skarvlin map feature");
        if (ACAPI_Classification_CreateClassificationItem(&ny, system.guid, API_Guid{}, API_Guid{}) !=
            NoError) {
            return false;
        }
        klassifikasjonspost = ny.guid;
        if (logg != nullptr) {
            logg->Registrer("map classification item", Angring::Klassifikasjonspost(ny.guid), false);
        }
    }
    return ACAPI_Element_AddClassificationItem(element, klassifikasjonspost) == NoError;
}
