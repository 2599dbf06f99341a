#include "NativeImport/Ressurslogg.hpp"

#include "Shared/Logg.hpp"

#include "ArchicadHost/Library.hpp"
#include "ArchicadHost/Properties.hpp"

void Ressurslogg::Registrer(std::string etikett, std::function<bool()> angre, bool etterImport,
                           std::string gjelder) {
    poster_.push_back(Ressurspost{std::move(etikett), std::move(angre), etterImport, std::move(gjelder)});
}

Kompensasjonsfeil Ressurslogg::KjorKompensasjoner(bool bareEtterImport) {
    // Taken out first: an action that registers again (it should not) cannot
    // change the list being walked, and the journal is empty afterwards
    // whatever happens.
    std::vector<Ressurspost> poster;
    poster.swap(poster_);
    Kompensasjonsfeil feilet;
    for (auto it = poster.rbegin(); it != poster.rend(); ++it) {
        if (bareEtterImport && !it->etterImport) {
            continue;
        }
        bool angret = false;
        try {
            angret = it->angre && it->angre();
        } catch (...) {
            angret = false;
        }
        if (!angret) {
            feilet.etiketter.push_back(it->etikett);
            if (!it->gjelder.empty()) {
                feilet.gjelder.push_back(it->gjelder);
            }
        }
    }
    return feilet;
}

RessursTransaksjon::RessursTransaksjon(Ressurslogg& logg, const bool* importLyktes, Feilmottaker vedFeil)
    : logg_(&logg), importLyktes_(importLyktes), vedFeil_(std::move(vedFeil)) {}

RessursTransaksjon::~RessursTransaksjon() {
    try {
        Kompenser();
    } catch (...) {
        // A destructor never throws; the failure receiver is the one that could.
    }
}

Kompensasjonsfeil RessursTransaksjon::Kompenser() {
    if (kjort_) {
        return {};
    }
    kjort_ = true;
    const bool lyktes = importLyktes_ != nullptr && *importLyktes_;
    Kompensasjonsfeil feilet = logg_->KjorKompensasjoner(lyktes);
    if (!feilet.etiketter.empty() && vedFeil_) {
        vedFeil_(feilet);
    }
    return feilet;
}

FaseTidtaker::FaseTidtaker(std::map<std::string, double>& tider, std::string fase)
    : tider_(&tider), fase_(std::move(fase)), start_(std::chrono::steady_clock::now()) {}

void FaseTidtaker::Avslutt() {
    if (avsluttet_) {
        return;
    }
    avsluttet_ = true;
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
    (*tider_)[fase_] += static_cast<double>(ns.count()) / 1e9;
}

namespace Angring {
namespace {

// Read by GUID: gone counts as undone, present is deleted, anything else failed.
template <class Les, class Slett> bool SlettHvisFinnes(Les les, Slett slett) {
    const GSErrCode funnet = les();
    if (funnet == APIERR_BADID) {
        return true;
    }
    if (funnet != NoError) {
        return false;
    }
    return slett() == NoError;
}

} // namespace

std::string LagflaggGjelder(const std::string& navn) {
    return "the flags of layer \"" + navn + "\"";
}

std::function<bool()> Lagflagg(API_AttributeIndex lag, GSFlags lagredeFlagg, std::string navn) {
    return [lag, lagredeFlagg, navn] {
        API_Attribute attributt;
        attributt.header.typeID = API_LayerID;
        attributt.header.index = lag;
        GS::UniString lest;
        attributt.header.uniStringNamePtr = &lest;
        GSErrCode feil = ACAPI_Attribute_Get(&attributt);
        if (feil == NoError) {
            attributt.header.flags = lagredeFlagg;
            feil = ACAPI_Attribute_Modify(&attributt, nullptr);
        }
        if (feil != NoError) {
            LoggLinje("NATIV LAG: flaggene til laget \"" + (navn.empty() ? std::to_string(lag) : navn) +
                      "\" kunne ikke settes tilbake err=" + std::to_string(feil));
            return false;
        }
        return true;
    };
}

std::function<bool()> Biblioteksmappe(IO::Location mappe, std::wstring beholdHvis) {
    return [mappe, beholdHvis] {
        if (!beholdHvis.empty()) {
            IO::Location fil = mappe;
            fil.AppendToLocal(beholdHvis);
            bool finnes = false;
            if (IO::FileSystemContains(fil, &finnes) != NoError) {
                return false;
            }
            if (finnes) {
                return true;
            }
        }
        return ACAPI_LibraryManagement_DeleteEmbeddedLibItem(mappe, false, true) == NoError;
    };
}

std::function<bool()> Biblioteksfil(IO::Location fil) {
    return [fil] {
        bool finnes = false;
        if (IO::FileSystemContains(fil, &finnes) != NoError) {
            return false;
        }
        if (!finnes) {
            return true;
        }
        return ACAPI_LibraryManagement_DeleteEmbeddedLibItem(fil, false, true) == NoError;
    };
}

std::function<bool()> Egenskapsgruppe(API_Guid gruppe) {
    return [gruppe] {
        API_PropertyGroup funnet;
        funnet.guid = gruppe;
        return SlettHvisFinnes([&] { return ACAPI_Property_GetPropertyGroup(&funnet); },
                               [&] { return ACAPI_Property_DeletePropertyGroup(gruppe); });
    };
}

std::function<bool()> Egenskapsdefinisjon(API_Guid definisjon) {
    return [definisjon] {
        API_PropertyDefinition funnet;
        funnet.guid = definisjon;
        return SlettHvisFinnes([&] { return ACAPI_Property_GetPropertyDefinition(&funnet); },
                               [&] { return ACAPI_Property_DeletePropertyDefinition(definisjon); });
    };
}

std::function<bool()> Tilgjengelighet(API_PropertyDefinition lagret) {
    return [lagret] {
        API_PropertyDefinition funnet;
        funnet.guid = lagret.guid;
        return SlettHvisFinnes([&] { return ACAPI_Property_GetPropertyDefinition(&funnet); },
                               [&] { return ACAPI_Property_ChangePropertyDefinition(lagret); });
    };
}

std::function<bool()> Klassifikasjonssystem(API_Guid system) {
    return [system] {
        API_ClassificationSystem funnet;
        funnet.guid = system;
        return SlettHvisFinnes([&] { return ACAPI_Classification_GetClassificationSystem(&funnet); },
                               [&] { return ACAPI_Classification_DeleteClassificationSystem(system); });
    };
}

std::function<bool()> Klassifikasjonspost(API_Guid post) {
    return [post] {
        API_ClassificationItem funnet;
        funnet.guid = post;
        return SlettHvisFinnes([&] { return ACAPI_Classification_GetClassificationItem(&funnet); },
                               [&] { return ACAPI_Classification_DeleteClassificationItem(post); });
    };
}

} // namespace Angring
