// Whole imports with elements on synthetic build data: meshes and building
// morphs, and a mixed map of terrain parts, buildings, lines, texts and trees. The add-on's own time is the whole run minus the time the stand-in
// host spent inside its own calls; it is printed as a ratio to a bare read
// and RapidJSON parse of the same file in the same process, also without the
// time of the plugin log's lines (timed apart in the same process). Memory,
// as ratios to the file size: the document's (its allocator's pool, what a
// parse of the same text holds), the add-on's own heap at its largest during
// a run (every allocation made outside a host call, counted by this
// program's operator new), the stand-in model's heap, and the process's peak
// working set.
#include "NativeImport/SkarvlinUtforer.hpp"
#include "StandinHost.hpp"
#include "support/StandinFixture.hpp"

#include <rapidjson/document.h>

#include <windows.h>

#include <psapi.h>

#include "Shared/Logg.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" void SetImportedFuncAddrs(const ArchicadHost::FuncTable* table);

// --- heap accounting ----------------------------------------------------------
// Every operator new of this program carries a header with its size and its
// owner: the stand-in host when it was made inside a host call, else the
// add-on (and this program). A release takes it off its owner's count,
// whoever releases it. Counting is on only for the runs that measure memory,
// so the timed runs pay for the header alone.
namespace Heap {
struct alignas(16) Header {
    std::size_t size;
    unsigned owner;
};
enum : unsigned { kAddOn = 0, kHost = 1 };
std::atomic<bool> counting{false};
std::atomic<long long> live[2];
std::atomic<long long> peak[2];
std::atomic<long long> made[2]; // allocations while counting

void* Take(std::size_t size) {
    auto* h = static_cast<Header*>(std::malloc(size + sizeof(Header)));
    if (h == nullptr) {
        return nullptr;
    }
    h->size = size;
    h->owner = kAddOn;
    if (counting.load(std::memory_order_relaxed)) {
        h->owner = Standin::HostClock::Running() ? kHost : kAddOn;
        made[h->owner].fetch_add(1, std::memory_order_relaxed);
        const long long now = live[h->owner].fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
        long long highest = peak[h->owner].load();
        while (now > highest && !peak[h->owner].compare_exchange_weak(highest, now)) {
        }
    } else {
        live[kAddOn].fetch_add(static_cast<long long>(size));
    }
    return h + 1;
}

void Give(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    Header* h = static_cast<Header*>(p) - 1;
    live[h->owner].fetch_sub(static_cast<long long>(h->size));
    std::free(h);
}

// Starts a measurement: counting on, each owner's peak from its present count.
void Start() {
    for (int i = 0; i < 2; ++i) {
        peak[i].store(live[i].load());
        made[i].store(0);
    }
    counting.store(true);
}
} // namespace Heap

void* operator new(std::size_t size) {
    void* p = Heap::Take(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Heap::Take(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Heap::Take(size);
}
void operator delete(void* p) noexcept {
    Heap::Give(p);
}
void operator delete[](void* p) noexcept {
    Heap::Give(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Heap::Give(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Heap::Give(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Heap::Give(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Heap::Give(p);
}

namespace {

// Build data of `antall` geometries in three instructions: flat surfaces and
// volumes (meshes, a hole in every tenth), and buildings of four polygons
// each (a roof and a wall; one morph per building). With `fakta` the roofs
// carry a map fact, so that every building also gets its properties and
// classification.
std::string SyntetiskByggedata(int antall, bool fakta) {
    std::string flater, volumer, bygg;
    for (int i = 0; i < antall; ++i) {
        const double x = (i % 1000) * 12.5;
        const double y = (i / 1000) * 12.5;
        char tekst[640];
        switch (i % 4) {
        case 0: {
            char hull[160] = "";
            if (i % 10 == 0) {
                std::snprintf(hull, sizeof hull,
                              ",\"hull\":[[[%.3f,%.3f],[%.3f,%.3f],[%.3f,%.3f],[%.3f,%.3f]]]", x + 2, y + 2,
                              x + 4, y + 2, x + 4, y + 4, x + 2, y + 2);
            }
            std::snprintf(tekst, sizeof tekst,
                          "%s{\"attr\":{\"penn\":3},\"geom\":{\"type\":\"polygon\",\"ytre\":[[%.3f,%.3f,1.5],"
                          "[%.3f,%.3f,1.5],[%.3f,%.3f,2],[%.3f,%.3f],[%.3f,%.3f,1.5]]%s}}",
                          flater.empty() ? "" : ",", x, y, x + 10, y, x + 10, y + 8, x, y + 8, x, y, hull);
            flater += tekst;
            break;
        }
        case 1:
            std::snprintf(tekst, sizeof tekst,
                          "%s{\"attr\":{\"base_z\":%.1f,\"hoyde\":%.1f},\"geom\":{\"type\":\"polygon\","
                          "\"ytre\":[[%.3f,%.3f],[%.3f,%.3f],[%.3f,%.3f],[%.3f,%.3f],[%.3f,%.3f]]}}",
                          volumer.empty() ? "" : ",", 10.0 + i % 3, 6.0 + i % 7, x, y, x + 10, y, x + 10,
                          y + 8, x, y + 8, x, y);
            volumer += tekst;
            break;
        default: {
            // Polygons 2 and 3 of every four, two per building number: roof and wall.
            const int nr = i / 4;
            const bool tak = i % 4 == 2;
            if (tak) {
                std::snprintf(
                    tekst, sizeof tekst,
                    "%s{\"attr\":{\"byggnr\":\"%d\",%s},\"geom\":{\"type\":"
                    "\"polygon\",\"ytre\":[[%.3f,%.3f,16],[%.3f,%.3f,16],[%.3f,%.3f,16],[%.3f,%.3f,16],"
                    "[%.3f,%.3f,16]]}}",
                    bygg.empty() ? "" : ",", nr, fakta ? "\"takgeometri\":\"saltak\"" : "\"tak\":1", x, y,
                    x + 10, y, x + 10, y + 8, x, y + 8, x, y);
            } else {
                std::snprintf(
                    tekst, sizeof tekst,
                    "%s{\"attr\":{\"byggnr\":\"%d\"},\"geom\":{\"type\":\"polygon\",\"ytre\":"
                    "[[%.3f,%.3f,10],[%.3f,%.3f,10],[%.3f,%.3f,16],[%.3f,%.3f,16],[%.3f,%.3f,10]]}}",
                    bygg.empty() ? "" : ",", nr, x, y, x + 10, y, x + 10, y, x, y, x, y);
            }
            bygg += tekst;
            break;
        }
        }
    }
    std::string ut = "{\"versjon\":1,\"pakke_id\":\"bench\",\"rydd_forrige\":false,\"erstatt_ids\":[],"
                     "\"lag_navn\":[\"Skarvlin Bygg\"],\"linjetype_solid\":1,\"etasje\":{\"indeks\":0,"
                     "\"nivaa\":0},\"georef\":{\"skal_settes\":false},\"byggedata\":[";
    ut += "{\"instr\":{\"cad_lag\":\"Skarvlin Veg\",\"native\":\"mesh\",\"rolle\":\"flate_2_5d\",\"tema\":"
          "\"veg\",\"penn\":null},\"geometrier\":[";
    ut += flater;
    ut += "]},{\"instr\":{\"cad_lag\":\"Skarvlin Volum\",\"native\":\"volum\",\"rolle\":\"volum_bygg\","
          "\"tema\":\"volum\",\"penn\":2},\"geometrier\":[";
    ut += volumer;
    ut += "]},{\"instr\":{\"cad_lag\":\"Skarvlin Bygg\",\"native\":\"morph\",\"rolle\":\"kropp_bygg\","
          "\"tema\":\"bygg\",\"penn\":3},\"geometrier\":[";
    ut += bygg;
    ut += "]}]}";
    return ut;
}

// A mixed map of `antall` geometries, in every ten: two of the terrain (a
// part's outline for every fiftieth ten, else level lines; so one part per
// 500 geometries, as terrain comes in a few large parts), a building (roof
// and wall), two property lines, two texts and two trees.
std::string BlandetKart(int antall) {
    std::string terreng, bygg, linjer, tekster, trer;
    const auto Legg = [](std::string& liste, const char* tekst) {
        if (!liste.empty()) {
            liste += ',';
        }
        liste += tekst;
    };
    for (int i = 0; i < antall; ++i) {
        const double x = ((i / 10) % 1000) * 12.5;
        const double y = ((i / 10) / 1000) * 12.5;
        const int nr = i / 10;
        char tekst[640];
        switch (i % 10) {
        case 0:
        case 1:
            if (i % 10 == 0 && nr % 50 == 0) {
                // The part's outline around the next fifty tens.
                std::snprintf(tekst, sizeof tekst,
                              "{\"attr\":{\"terreng_del\":\"omriss\",\"del\":%d},\"geom\":{\"type\":\"polygon\","
                              "\"ytre\":[[%.3f,%.3f,1],[%.3f,%.3f,1.5],[%.3f,%.3f,2],[%.3f,%.3f,1.5],[%.3f,%.3f,1]]}}",
                              nr / 50, x, y, x + 625, y, x + 625, y + 12.5, x, y + 12.5, x, y);
            } else {
                std::snprintf(tekst, sizeof tekst,
                              "{\"attr\":{\"terreng_del\":\"subline\",\"del\":%d},\"geom\":{\"type\":\"linje\","
                              "\"koord\":[[%.3f,%.3f,1.2],[%.3f,%.3f,1.3],[%.3f,%.3f,1.2]]}}",
                              nr / 50, x + 1, y + 2 + i % 10, x + 5, y + 3 + i % 10, x + 9, y + 2 + i % 10);
            }
            Legg(terreng, tekst);
            break;
        case 2:
            std::snprintf(tekst, sizeof tekst,
                          "{\"attr\":{\"byggnr\":\"%d\"},\"geom\":{\"type\":\"polygon\",\"ytre\":[[%.3f,%.3f,16],"
                          "[%.3f,%.3f,16],[%.3f,%.3f,16],[%.3f,%.3f,16],[%.3f,%.3f,16]]}}",
                          nr, x, y, x + 10, y, x + 10, y + 8, x, y + 8, x, y);
            Legg(bygg, tekst);
            break;
        case 3:
            std::snprintf(tekst, sizeof tekst,
                          "{\"attr\":{\"byggnr\":\"%d\"},\"geom\":{\"type\":\"polygon\",\"ytre\":"
                          "[[%.3f,%.3f,10],[%.3f,%.3f,10],[%.3f,%.3f,16],[%.3f,%.3f,16],[%.3f,%.3f,10]]}}",
                          nr, x, y, x + 10, y, x + 10, y, x, y, x, y);
            Legg(bygg, tekst);
            break;
        case 4:
        case 5:
            std::snprintf(tekst, sizeof tekst,
                          "{\"attr\":{\"penn\":3},\"geom\":{\"type\":\"linje\",\"koord\":[[%.3f,%.3f],[%.3f,%.3f],"
                          "[%.3f,%.3f]]}}",
                          x, y + i % 10, x + 5, y + 1 + i % 10, x + 10, y + i % 10);
            Legg(linjer, tekst);
            break;
        case 6:
        case 7:
            std::snprintf(tekst, sizeof tekst,
                          "{\"attr\":{\"matrikkelnummer\":\"%d/%d\"},\"geom\":{\"type\":\"punkt\",\"koord\":"
                          "[%.3f,%.3f]}}",
                          nr, i % 10, x + 3, y + i % 10);
            Legg(tekster, tekst);
            break;
        default:
            std::snprintf(tekst, sizeof tekst,
                          "{\"attr\":{\"objekt_hoyde\":%.1f,\"ground_z\":1.5},\"geom\":{\"type\":\"punkt\","
                          "\"koord\":[%.3f,%.3f]}}",
                          4.0 + i % 7, x + 2 + i % 10, y + 9);
            Legg(trer, tekst);
            break;
        }
    }
    const auto Instruksjon = [](const char* lag, const char* native, const char* rolle, const char* tema,
                                const std::string& geometrier) {
        return std::string("{\"instr\":{\"cad_lag\":\"") + lag + "\",\"native\":\"" + native +
               "\",\"rolle\":\"" + rolle + "\",\"tema\":\"" + tema + "\",\"penn\":1},\"geometrier\":[" +
               geometrier + "]}";
    };
    return "{\"versjon\":1,\"pakke_id\":\"bench\",\"rydd_forrige\":false,\"erstatt_ids\":[],\"lag_navn\":[],"
           "\"linjetype_solid\":1,\"etasje\":{\"indeks\":0,\"nivaa\":0},\"georef\":{\"skal_settes\":false},"
           "\"byggedata\":[" +
           Instruksjon("Skarvlin 3D - Terreng", "mesh", "terreng_mesh", "terreng", terreng) + "," +
           Instruksjon("Skarvlin 3D - Bygg", "morph", "kropp_bygg", "bygg", bygg) + "," +
           Instruksjon("Skarvlin 2D - Eiendomsgrenser", "polylinje", "linje_2d", "grense", linjer) + "," +
           Instruksjon("Skarvlin 2D - Matrikkelnummer", "tekst", "tekst_2d", "tekst", tekster) + "," +
           Instruksjon("Skarvlin 3D - Vegetasjon", "objekt", "punkt_objekt", "trer", trer) + "]}";
}

double Sekunder(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Reads the file as the run does and parses it into a document; the size of
// the document's pool in `dom` (the run's document is of the same kind and
// parses the same text the same way).
bool BarParse(const std::wstring& sti, std::size_t* dom = nullptr) {
    const std::string tekst = TestSupport::LesFil(sti);
    rapidjson::Document dokument;
    dokument.Parse(tekst.data(), tekst.size());
    if (dom != nullptr) {
        *dom = dokument.GetAllocator().Capacity();
    }
    return !dokument.HasParseError() && dokument.IsObject();
}

std::size_t Linjer(const std::wstring& sti) {
    if (!TestSupport::FilFinnes(sti)) {
        return 0;
    }
    const std::string tekst = TestSupport::LesFil(sti);
    return static_cast<std::size_t>(std::count(tekst.begin(), tekst.end(), '\n'));
}

// The plugin log's lines now: the current file's and the previous file's.
struct Logglinjer {
    std::size_t naa = 0, forrige = 0;
};
Logglinjer TellLogg(const TestSupport::TempMappe& mappe) {
    return {Linjer(mappe.Fil(L"Skarvlin\\plugin_log.txt")), Linjer(mappe.Fil(L"Skarvlin\\plugin_log.previous.txt"))};
}
// Lines written between `foer` and `etter`; a run writes less than the log's
// rotation size, so it rotates at most once.
std::size_t SkrevetMellom(const Logglinjer& foer, const Logglinjer& etter) {
    if (etter.naa >= foer.naa && etter.forrige == foer.forrige) {
        return etter.naa - foer.naa;
    }
    return (etter.forrige >= foer.naa ? etter.forrige - foer.naa : 0) + etter.naa;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

// Whether the row of `kart` at `antall` geometries is to run: every row
// without arguments, else the rows named as "map" or "map:geometries".
bool Valgt(int argc, char** argv, const char* kart, int antall) {
    if (argc < 2) {
        return true;
    }
    const std::string rad = std::string(kart) + ":" + std::to_string(antall);
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == std::string(kart) || argv[i] == rad) {
            return true;
        }
    }
    return false;
}

int main(int argc, char** argv) {
    TestSupport::TempMappe mappe;
    TestSupport::MiljoVariabel appData(L"APPDATA", mappe.Sti().c_str());
    TestSupport::MiljoVariabel lokalData(L"LOCALAPPDATA", mappe.Sti().c_str());

    Standin::Host& host = Standin::Host::Instance();
    host.Reset();
    static ArchicadHost::FuncTable table{};
    host.FillTable(table);
    SetImportedFuncAddrs(&table);

    // The production steps; the verification file, which another piece of
    // the import writes, is only observed here.
    TilbakestillImportsteg();
    Importsteg& steg = ImportSteg();
    steg.fasit = [](const std::string&, const rapidjson::Document&, std::int32_t) { return true; };

    // One plugin-log line, timed after each row's runs on the same log file,
    // so that the add-on's time can be shown without its log lines.
    const auto LoggLinjeMs = [] {
        constexpr int kLinjer = 500;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kLinjer; ++i) {
            LoggLinje("Map element has no template classification; assigning Skarvlin classification");
        }
        return Sekunder(std::chrono::steady_clock::now() - t0) * 1000.0 / kLinjer;
    };

    std::printf("BenchImport: whole imports with elements, medians of the timed runs; add-on time = run - host "
                "time, and ratio = add-on time / the bare parse before it, run by run\n");
    std::printf("%6s %10s %10s %9s %10s %9s %9s %8s %7s %9s %7s %8s %7s\n", "map", "geometries", "bytes",
                "elements", "parse_ms", "run_ms", "host_ms", "addon_ms", "ratio", "log_lines", "line_us",
                "log_ms", "-log");
    std::vector<std::string> fasetider;
    std::vector<std::string> minnerader;
    std::map<std::pair<std::string, int>, double> forhold; // each row's add-on time / bare parse
    // Imports the text `runder` times after a warm-up and prints the medians.
    const auto Maal = [&](const char* kart, int antall, const std::string& tekst) {
        const std::wstring sti = mappe.Fil(L"byggedata-" + std::to_wstring(antall) + L".json");
        TestSupport::SkrivFil(sti, tekst);
        const int runder = antall >= 100000 ? 5 : 7;
        std::vector<double> parse, kjoring, vert, egen, andel;
        std::string siste;
        std::size_t logglinjer = 0;
        std::size_t dom = 0;
        long long egenTopp = 0, modell = 0, modellTopp = 0, egneNye = 0, vertNye = 0;
        // A warm-up (which counts the log's lines), the timed runs, and last
        // one run that counts the heap.
        for (int r = 0; r < runder + 2; ++r) {
            const bool varm = r == 0;
            const bool minne = r == runder + 1;
            host.Reset();
            host.FillTable(table);
            SetImportedFuncAddrs(&table);
            auto t0 = std::chrono::steady_clock::now();
            if (!BarParse(sti, &dom)) {
                std::printf("the bare parse failed\n");
                return false;
            }
            auto t1 = std::chrono::steady_clock::now();
            host.ClearHostSeconds();
            const Logglinjer foer = varm ? TellLogg(mappe) : Logglinjer{};
            long long start[2] = {0, 0};
            if (minne) {
                start[0] = Heap::live[0].load();
                start[1] = Heap::live[1].load();
                Heap::Start();
            }
            SkarvlinUtforer::KjorFraFil(
                sti, [&siste](const std::string& l) { siste = l; }, Visningsvalg{});
            auto t2 = std::chrono::steady_clock::now();
            if (minne) {
                Heap::counting.store(false);
                egenTopp = Heap::peak[0].load() - start[0];
                modellTopp = Heap::peak[1].load() - start[1];
                modell = Heap::live[1].load() - start[1];
                egneNye = Heap::made[0].load();
                vertNye = Heap::made[1].load();
            }
            if (siste.find("\"done\"") == std::string::npos) {
                std::printf("run did not end with done: %s\n", siste.c_str());
                return false;
            }
            if (varm) {
                logglinjer = SkrevetMellom(foer, TellLogg(mappe));
                continue;
            }
            if (minne) {
                continue;
            }
            parse.push_back(Sekunder(t1 - t0));
            kjoring.push_back(Sekunder(t2 - t1));
            vert.push_back(host.HostSeconds());
            egen.push_back(kjoring.back() - vert.back());
            andel.push_back(egen.back() / parse.back());
        }
        // The last run's phase timings, from its profile line in the plugin log.
        const std::string loggTekst = TestSupport::LesFil(mappe.Fil(L"Skarvlin\\plugin_log.txt"));
        const auto profil = loggTekst.rfind("FASEPROFIL ");
        if (profil != std::string::npos) {
            fasetider.push_back(std::string(kart) + " " + std::to_string(antall) + ": " +
                                loggTekst.substr(profil + 11, loggTekst.find('\r', profil) - profil - 11));
        }
        PROCESS_MEMORY_COUNTERS minne{};
        minne.cb = sizeof minne;
        K32GetProcessMemoryInfo(GetCurrentProcess(), &minne, sizeof minne);
        const double p = Median(parse) * 1000.0;
        const double k = Median(kjoring) * 1000.0;
        const double v = Median(vert) * 1000.0;
        // The add-on's time is taken run by run, and so is its ratio to the
        // bare parse made just before it: the host's share and the parse
        // move with the machine's load together with the run they belong to.
        const double a = Median(egen) * 1000.0;
        const double r = Median(andel);
        const double topp = static_cast<double>(minne.PeakWorkingSetSize);
        const auto elementer = host.project.databases[0].elements.size();
        const double linje = LoggLinjeMs();
        const double logg = static_cast<double>(logglinjer) * linje;
        std::printf("%6s %10d %10zu %9zu %10.2f %9.2f %9.2f %8.2f %7.2f %9zu %7.1f %8.2f %7.2f\n", kart, antall,
                    tekst.size(), elementer, p, k, v, a, r, logglinjer, linje * 1000.0, logg,
                    r * (a - logg) / a);
        forhold[{kart, antall}] = r;
        const double fil = static_cast<double>(tekst.size());
        const double perElement = elementer > 0 ? 1.0 / static_cast<double>(elementer) : 0.0;
        char rad[256];
        std::snprintf(rad, sizeof rad, "%6s %10d %9.1f %9.2f %9.2f %9.2f %9.2f %9.2f %9.1f %9.1f %9.1f", kart,
                      antall, fil / 1048576.0, static_cast<double>(dom) / fil,
                      static_cast<double>(egenTopp) / fil,
                      (static_cast<double>(dom) + static_cast<double>(egenTopp)) / fil,
                      static_cast<double>(modell) / fil, static_cast<double>(modellTopp) / fil, topp / fil,
                      static_cast<double>(egneNye) * perElement, static_cast<double>(vertNye) * perElement);
        minnerader.emplace_back(rad);
        return true;
    };
    for (const int antall : {1000, 10000, 100000}) {
        for (const bool fakta : {false, true}) {
            const char* kart = fakta ? "facts" : "plain";
            if (Valgt(argc, argv, kart, antall) && !Maal(kart, antall, SyntetiskByggedata(antall, fakta))) {
                return 1;
            }
        }
    }
    for (const int antall : {10000, 100000}) {
        if (Valgt(argc, argv, "mixed", antall) && !Maal("mixed", antall, BlandetKart(antall))) {
            return 1;
        }
    }
    for (const int antall : {1000, 10000, 100000}) {
        const auto plain = forhold.find({"plain", antall});
        const auto fakta = forhold.find({"facts", antall});
        if (plain != forhold.end() && fakta != forhold.end()) {
            std::printf("facts / plain at %d: %.2f\n", antall, fakta->second / plain->second);
        }
    }
    const auto blandet10 = forhold.find({"mixed", 10000});
    const auto blandet100 = forhold.find({"mixed", 100000});
    if (blandet10 != forhold.end() && blandet100 != forhold.end()) {
        std::printf("mixed 100000 / mixed 10000: %.2f\n", blandet100->second / blandet10->second);
    }
    std::printf("memory as a ratio to the file size: the document's pool (dom), the add-on's own heap at its "
                "largest (addon), the import's own peak (dom + addon), the stand-in "
                "model's heap after the run and at its largest, the process's peak working set; and the "
                "allocations per element made by the add-on and inside host calls\n");
    std::printf("%6s %10s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n", "map", "geometries", "file_MiB", "dom",
                "addon", "own", "model", "model_max", "process", "new/el", "host_new");
    for (const std::string& rad : minnerader) {
        std::printf("%s\n", rad.c_str());
    }
    std::printf("phase seconds of the last run of each row (wall time, host calls included):\n");
    for (const std::string& f : fasetider) {
        std::printf("  %s\n", f.c_str());
    }
    std::printf("(map: plain = meshes and morphs, facts = the same with map facts on the roofs, mixed = terrain "
                "parts, buildings, lines, texts and trees)\n");
    std::printf("(process: the peak working set of the whole process so far, the stand-in host's model of "
                "the project and this program's own copies included)\n");
    host.Reset();
    return 0;
}
