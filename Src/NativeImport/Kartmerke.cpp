#include "NativeImport/Kartmerke.hpp"

#include "NativeImport/Oppslag.hpp"
#include "NativeImport/SkarvlinUtforer.hpp"
#include "Shared/Logg.hpp"

#include "ArchicadHost/Attributes.hpp"
#include "ArchicadHost/Database.hpp"
#include "ArchicadHost/Memory.hpp"
#include "ArchicadHost/Navigator.hpp"
#include "ArchicadHost/Undo.hpp"

#include <cstring>

namespace {

constexpr char kMerke[4] = {'S', 'K', '1', '\0'};
constexpr Int16 kPlattform = 0x5757; // "WW"
constexpr GSErrCode kTomtForMinne = static_cast<GSErrCode>(0x81060002u);
// The host's answer for an undoable command that had nothing to record.
constexpr GSErrCode kIngenEndring = static_cast<GSErrCode>(0x810600E2u);

// Runs `arbeid` with the floor plan current and puts the current database
// back afterwards. False, and nothing run, when the switch fails.
template <class Arbeid> bool PaaPlantegningen(Arbeid arbeid) {
    API_DatabaseInfo lagret{};
    if (ACAPI_Database_GetCurrentDatabase(&lagret) != NoError) {
        return false;
    }
    API_DatabaseInfo plan{};
    plan.typeID = APIWind_FloorPlanID;
    if (ACAPI_Database_ChangeCurrentDatabase(&plan) != NoError) {
        return false;
    }
    struct Tilbake {
        API_DatabaseInfo info;
        ~Tilbake() {
            if (ACAPI_Database_ChangeCurrentDatabase(&info) != NoError) {
                LoggLinje("NATIV FJERN: kunne ikke gaa tilbake til databasen");
            }
        }
    } tilbake{lagret};
    arbeid();
    return true;
}

// What reading an element's tag found.
enum class Merkelesing {
    Merket,  // a valid tag
    Umerket, // no user data, or user data that is not a tag
    Feilet,  // the user data could not be read
};

// Reads the element's tag; its package id into `pakkeId` when tagged, the
// host's code into `feil` when the read failed.
Merkelesing LesMerke(const API_Elem_Head& hode, std::string* pakkeId, GSErrCode* feil) {
    API_ElementUserData data;
    if (const GSErrCode lest = ACAPI_Element_GetUserData(&hode, &data); lest != NoError) {
        if (feil != nullptr) {
            *feil = lest;
        }
        return Merkelesing::Feilet;
    }
    struct Frigi {
        GSHandle& h;
        ~Frigi() { BMKillHandle(&h); }
    } frigi{data.dataHdl};
    // An element without user data, or with someone else's, is untagged.
    if (data.dataVersion != 1 || data.dataHdl == nullptr) {
        return Merkelesing::Umerket;
    }
    const GSSize storrelse = BMGetHandleSize(data.dataHdl);
    if (storrelse < static_cast<GSSize>(sizeof kMerke) ||
        std::memcmp(*data.dataHdl, kMerke, sizeof kMerke) != 0) {
        return Merkelesing::Umerket;
    }
    if (pakkeId != nullptr) {
        const char* start = *data.dataHdl + sizeof kMerke;
        const std::size_t igjen = static_cast<std::size_t>(storrelse) - sizeof kMerke;
        *pakkeId = std::string(start, strnlen(start, igjen));
    }
    return Merkelesing::Merket;
}

// Every tagged element of the scanned kinds, in scan order, with its header
// and its package id. A list, a header or user data that cannot be read ends
// the scan with false, after logging which read failed: a scan that did not
// see every element cannot say what the project holds.
template <class Besok> bool ForHvertMerketElement(const char* hvem, Besok besok) {
    for (const API_ElemTypeID type : kSkannedeTyper) {
        GS::Array<API_Guid> guider;
        if (const GSErrCode feil = ACAPI_Element_GetElemList(type, &guider); feil != NoError) {
            LoggLinje(std::string(hvem) + ": elementlisten for type " + std::to_string(static_cast<int>(type)) +
                      " kunne ikke leses err=" + std::to_string(feil));
            return false;
        }
        for (const API_Guid& guid : guider) {
            API_Elem_Head hode;
            hode.guid = guid;
            if (const GSErrCode feil = ACAPI_Element_GetHeader(&hode); feil != NoError) {
                LoggLinje(std::string(hvem) + ": hodet til element " + guid.ToText() +
                          " kunne ikke leses err=" + std::to_string(feil));
                return false;
            }
            std::string id;
            GSErrCode feil = NoError;
            const Merkelesing lest = LesMerke(hode, &id, &feil);
            if (lest == Merkelesing::Feilet) {
                LoggLinje(std::string(hvem) + ": brukerdata til element " + hode.guid.ToText() +
                          " kunne ikke leses err=" + std::to_string(feil));
                return false;
            }
            if (lest == Merkelesing::Merket) {
                besok(hode, id);
            }
        }
    }
    return true;
}

// The layers that some element of any kind lies on, in every database. False
// when a database could not be walked: then no layer counts as unused.
bool BrukteLag(std::set<API_AttributeIndex>& brukt) {
    GS::Array<API_DatabaseInfo> databaser;
    API_DatabaseInfo lagret{};
    if (ACAPI_Database_GetDatabases(&databaser) != NoError ||
        ACAPI_Database_GetCurrentDatabase(&lagret) != NoError) {
        return false;
    }
    bool helt = true;
    for (API_DatabaseInfo info : databaser) {
        if (ACAPI_Database_ChangeCurrentDatabase(&info) != NoError) {
            helt = false;
            break;
        }
        GS::Array<API_Guid> guider;
        if (ACAPI_Element_GetElemList(API_ZombieElemID, &guider) != NoError) {
            helt = false;
            break;
        }
        for (const API_Guid& guid : guider) {
            API_Elem_Head hode;
            hode.guid = guid;
            if (ACAPI_Element_GetHeader(&hode) != NoError) {
                helt = false;
                break;
            }
            brukt.insert(hode.layer);
        }
        if (!helt) {
            break;
        }
    }
    if (ACAPI_Database_ChangeCurrentDatabase(&lagret) != NoError) {
        LoggLinje("NATIV FJERN: kunne ikke gaa tilbake til databasen");
        return false;
    }
    return helt;
}

} // namespace

GSErrCode MerkElement(const API_Elem_Head& hode) {
    const std::string& id = gjeldendePakkeId;
    API_ElementUserData data;
    data.dataVersion = 1;
    data.platformSign = kPlattform;
    data.dataHdl = BMAllocateHandle(static_cast<GSSize>(sizeof kMerke + id.size()), true);
    if (data.dataHdl == nullptr) {
        return kTomtForMinne;
    }
    std::memcpy(*data.dataHdl, kMerke, sizeof kMerke);
    if (!id.empty()) {
        std::memcpy(*data.dataHdl + sizeof kMerke, id.data(), id.size());
    }
    const GSErrCode resultat = ACAPI_Element_SetUserData(&hode, &data);
    BMKillHandle(&data.dataHdl);
    if (resultat == NoError) {
        opprettedeElementer.insert(hode.guid);
    }
    return resultat;
}

bool LesKartmerke(const API_Elem_Head& hode, std::string* pakkeId) {
    return LesMerke(hode, pakkeId, nullptr) == Merkelesing::Merket;
}

bool FinnImporterteKart(std::set<std::string>& ider, bool& umerkede) {
    ider.clear();
    umerkede = false;
    bool helt = false;
    const bool byttet = PaaPlantegningen([&] {
        helt = ForHvertMerketElement("NATIV KART", [&](const API_Elem_Head&, const std::string& id) {
            if (id.empty()) {
                umerkede = true;
            } else {
                ider.insert(id);
            }
        });
    });
    if (!byttet || !helt) {
        ider.clear();
        umerkede = false;
        return false;
    }
    return true;
}

std::int32_t RyddForrigeImport(const std::set<std::string>& ider, const LinjeMottaker& hendelse,
                               LagRegister* lag) {
    GS::Array<API_Guid> tatt;
    std::set<API_AttributeIndex> lagene;
    const bool helt =
        ForHvertMerketElement("NATIV RYDD", [&](const API_Elem_Head& hode, const std::string& id) {
            if (ider.count(id) != 0) {
                tatt.push_back(hode.guid);
                lagene.insert(hode.layer);
            }
        });
    if (!helt) {
        return -1;
    }
    if (tatt.empty()) {
        return 0;
    }
    // The host protects elements on hidden or locked layers from deletion:
    // the map's layers are opened first (their flags come back afterwards).
    if (lag != nullptr) {
        for (const API_AttributeIndex indeks : lagene) {
            if (!lag->Aapne(indeks)) {
                return -1;
            }
        }
    }
    if (const GSErrCode feil = ACAPI_Element_Delete(tatt); feil != NoError) {
        LoggLinje("NATIV RYDD: " + std::to_string(tatt.size()) + " element(er) kunne ikke slettes err=" +
                  std::to_string(feil));
        return -1;
    }
    const auto antall = static_cast<std::int32_t>(tatt.size());
    if (hendelse) {
        SendHendelse(hendelse, "info",
                     "\"melding\": \"ryddet " + std::to_string(antall) + " element(er) fra forrige import\"");
    }
    return antall;
}

namespace SkarvlinUtforer {

bool FjernKart(const std::string& pakkeId, FjernResultat& resultat) {
    resultat = FjernResultat{};
    if (pakkeId.empty()) {
        return false;
    }
    bool lyktes = false;
    const bool byttet = PaaPlantegningen([&] {
        const std::set<std::string> ider{pakkeId};
        // The layers opened for the deletion; their flags come back after it,
        // whatever the command's outcome.
        Ressurslogg flagg;
        LagRegister lag;
        lag.logg = &flagg;
        const GSErrCode svar =
            ACAPI_CallUndoableCommand(GS::UniString(L"Fjern Skarvlin-kart"), [&]() -> GSErrCode {
                // Nothing may unwind into the host's frames: a failure here is
                // a failed command, which the host rolls back.
                try {
                    resultat.elementer = RyddForrigeImport(ider, LinjeMottaker{}, &lag);
                } catch (...) {
                    resultat.elementer = -1;
                }
                return resultat.elementer < 0 ? APIERR_GENERAL : NoError;
            });
        const Kompensasjonsfeil ikkeTilbake = flagg.KjorKompensasjoner(true);
        for (const std::string& hva : ikkeTilbake.gjelder) {
            resultat.feil += (resultat.feil.empty() ? "" : "; ") + hva + " could not be restored";
        }
        if (svar != NoError && svar != kIngenEndring) {
            LoggLinje("NATIV FJERN: fjerningen feilet err=" + std::to_string(svar));
            return;
        }
        if (!resultat.feil.empty()) {
            // The map is gone, but a layer the user had closed is left open.
            LoggLinje("NATIV FJERN: " + resultat.feil);
            return;
        }
        lyktes = true;

        bool merketIgjen = false;
        const bool sett = ForHvertMerketElement(
            "NATIV FJERN", [&](const API_Elem_Head&, const std::string&) { merketIgjen = true; });
        // What could not be seen may hold a map: the saved views stay then.
        resultat.tomt = sett && !merketIgjen;

        // An own layer goes only when nothing at all lies on it any more: the
        // user's own drawing on a "Skarvlin" layer keeps its layer.
        std::set<API_AttributeIndex> brukt;
        if (BrukteLag(brukt)) {
            GS::Array<API_Attribute> lagliste;
            if (ACAPI_Attribute_GetAttributesByType(API_LayerID, &lagliste) == NoError) {
                for (API_Attribute& lag : lagliste) {
                    if (!ErEgetAttributt(lag.header) || brukt.count(lag.header.index) != 0) {
                        continue;
                    }
                    const GSErrCode feil = ACAPI_Attribute_Delete(lag.header);
                    if (feil == NoError) {
                        ++resultat.lag;
                    } else {
                        LoggLinje("NATIV FJERN: lag " + std::to_string(lag.header.index) +
                                  " kunne ikke slettes err=" + std::to_string(feil));
                    }
                }
            } else {
                LoggLinje("NATIV FJERN: lagene kunne ikke leses");
            }
        } else {
            LoggLinje("NATIV FJERN: lagbruken kunne ikke leses; ingen lag slettet");
        }

        if (resultat.tomt) {
            for (const bool er3D : {false, true}) {
                API_NavigatorItem visning;
                if (!FinnKartvisning(er3D, visning)) {
                    continue;
                }
                const GSErrCode feil = ACAPI_Navigator_DeleteNavigatorView(visning.guid);
                if (feil == NoError) {
                    ++resultat.visninger;
                } else {
                    LoggLinje(std::string("NATIV FJERN: visningen ") +
                              (er3D ? "Skarvlin 3D" : "Skarvlin 2D") +
                              " kunne ikke slettes err=" + std::to_string(feil));
                }
            }
        }
    });
    return byttet && lyktes;
}

} // namespace SkarvlinUtforer
