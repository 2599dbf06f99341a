// What the stand-in project costs an import: N slabs created in one undoable
// command, each tagged with user data, a classification item and a property
// value the way the builders do it, then the same again rolled back; and N
// placed objects that carry a parameter list, the way trees are made. Prints
// the time per run and per 1,000 elements, so that an import benchmark can
// tell the host's share from its own, and so that a cost per element that
// grows with the model shows.
#include "ArchicadHost/Host.hpp"

#include "StandinHost.hpp"

#include <chrono>
#include <cstring>
#include <cstdio>

extern "C" void SetImportedFuncAddrs(const ArchicadHost::FuncTable* table);

namespace {

void NyVert() {
    auto& host = Standin::Host::Instance();
    host.Reset();
    static ArchicadHost::FuncTable table;
    host.FillTable(table);
    SetImportedFuncAddrs(&table);
}

// The map tag in the element's user data, as the builders write it.
void Merk(const API_Elem_Head& hode) {
    API_ElementUserData tagg;
    tagg.dataVersion = 1;
    tagg.platformSign = 0x5757;
    tagg.dataHdl = BMAllocateHandle(9, true);
    std::memcpy(*tagg.dataHdl, "SK1\0pakke", 9);
    ACAPI_Element_SetUserData(&hode, &tagg);
    BMKillHandle(&tagg.dataHdl);
}

double Kjor(int antall, bool rullTilbake) {
    auto& host = Standin::Host::Instance();
    NyVert();

    API_PropertyGroup gruppe;
    gruppe.name = GS::UniString(L"Skarvlin");
    ACAPI_Property_CreatePropertyGroup(&gruppe);
    API_ClassificationSystem system;
    system.name = GS::UniString(L"Skarvlin");
    ACAPI_Classification_CreateClassificationSystem(&system);
    API_ClassificationItem post;
    post.id = GS::UniString(L"map-feature");
    ACAPI_Classification_CreateClassificationItem(&post, system.guid, API_Guid{}, API_Guid{});
    API_PropertyDefinition definisjon;
    definisjon.groupGuid = gruppe.guid;
    definisjon.name = GS::UniString(L"Takform");
    definisjon.availability = {post.guid};
    ACAPI_Property_CreatePropertyDefinition(&definisjon);

    const auto start = std::chrono::steady_clock::now();
    ACAPI_CallUndoableCommand(GS::UniString(L"Importer Skarvlin-kart"), [&] {
        for (int i = 0; i < antall; ++i) {
            API_Element element;
            API_ElementMemo memo;
            element.header.typeID = API_SlabID;
            ACAPI_Element_GetDefaults(&element, &memo);
            const double x = (i % 1000) * 20.0, y = (i / 1000) * 20.0;
            memo.coords = {{}, {x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}, {x, y}};
            memo.pends = {0, 5};
            element.slab.poly = API_Polygon{5, 1, 0};
            if (ACAPI_Element_Create(&element, &memo) != NoError) {
                return APIERR_GENERAL;
            }
            Merk(element.header);
            ACAPI_DisposeElemMemoHdls(&memo);
            ACAPI_Element_AddClassificationItem(element.header.guid, post.guid);
            API_Property verdi;
            verdi.definition.guid = definisjon.guid;
            verdi.value.uniStringValue = GS::UniString(L"saltak");
            ACAPI_Element_SetProperties(element.header.guid, {verdi});
        }
        return rullTilbake ? APIERR_GENERAL : NoError;
    });
    const std::chrono::duration<double> tid = std::chrono::steady_clock::now() - start;
    host.Reset();
    return tid.count();
}

// N objects of a part with ten parameters, each read from the part, changed
// and given back, then placed with its list and tagged, as trees are.
double KjorObjekter(int antall) {
    auto& host = Standin::Host::Instance();
    NyVert();
    Standin::StoredLibPart del;
    del.index = 1;
    del.typeID = APILib_ObjectID;
    del.file = host.project.library.root + L"\\Tre.gsm";
    for (int p = 0; p < 10; ++p) {
        API_AddParType parameter;
        parameter.typeID = APIParT_Length;
        std::snprintf(parameter.name, sizeof parameter.name, "par%d", p);
        std::wcscpy(parameter.uDescname, L"En parameter med en beskrivelse");
        parameter.value = p;
        del.params.push_back(parameter);
    }
    host.project.library.items[del.file] = Standin::LibraryItem{false, "GSM"};
    host.project.library.parts.push_back(del);

    const auto start = std::chrono::steady_clock::now();
    const GSErrCode resultat = ACAPI_CallUndoableCommand(GS::UniString(L"Importer Skarvlin-kart"), [&] {
        for (int i = 0; i < antall; ++i) {
            double a = 0.0, b = 0.0;
            Int32 n = 0;
            GSHandle h = nullptr;
            if (ACAPI_LibraryPart_GetParams(1, &a, &b, &n, &h) != NoError) {
                return APIERR_GENERAL;
            }
            API_ElementMemo memo;
            const auto* poster = reinterpret_cast<const API_AddParType*>(*h);
            memo.params.assign(poster, poster + n);
            ACAPI_DisposeAddParHdl(&h);
            memo.params[1].value = 4.0 + i % 7;
            API_Element element;
            element.header.typeID = API_ObjectID;
            ACAPI_Element_GetDefaults(&element, nullptr);
            element.object.libInd = 1;
            element.object.pos = API_Coord{(i % 1000) * 2.0, (i / 1000) * 2.0};
            if (ACAPI_Element_Create(&element, &memo) != NoError) {
                return APIERR_GENERAL;
            }
            Merk(element.header);
        }
        return NoError;
    });
    const std::chrono::duration<double> tid = std::chrono::steady_clock::now() - start;
    if (resultat != NoError || host.project.databases[0].elements.size() != static_cast<std::size_t>(antall)) {
        std::printf("the objects were not all made\n");
    }
    host.Reset();
    return tid.count();
}

} // namespace

int main() {
    for (const int antall : {1000, 10000, 100000}) {
        const double lagret = Kjor(antall, false);
        const double rullet = Kjor(antall, true);
        std::printf("stand-in project: %6d slabs  kept %.3f s (%.3f ms per 1000)  rolled back %.3f s\n",
                    antall, lagret, lagret * 1e6 / antall, rullet);
    }
    for (const int antall : {1000, 4000, 8000, 16000, 100000}) {
        const double tid = KjorObjekter(antall);
        std::printf("stand-in project: %6d objects with 10 parameters  %.3f s (%.3f ms per 1000)\n", antall,
                    tid, tid * 1e6 / antall);
    }
    return 0;
}
