// Whole imports with elements on synthetic build data: meshes and building
// morphs, and a mixed map of terrain parts, buildings, lines, texts and trees. The add-on's own time is the whole run minus the time the stand-in
// host spent inside its own calls; it is printed as a ratio to a bare read
// and RapidJSON parse of the same file in the same process, and the
// process's peak working set as a ratio to the file size.
#include "NativeImport/SkarvlinUtforer.hpp"
#include "StandinHost.hpp"
#include "support/StandinFixture.hpp"

#include <rapidjson/document.h>

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" void SetImportedFuncAddrs(const ArchicadHost::FuncTable* table);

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

// Reads the file as the run does and parses it into a document.
bool BarParse(const std::wstring& sti) {
    const std::string tekst = TestSupport::LesFil(sti);
    rapidjson::Document dokument;
    dokument.Parse(tekst.data(), tekst.size());
    return !dokument.HasParseError() && dokument.IsObject();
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

    std::printf("BenchImport: whole imports with elements; add-on time = run - host time\n");
    std::printf("%6s %10s %10s %9s %10s %9s %9s %8s %7s %9s %9s\n", "map", "geometries", "bytes",
                "elements", "parse_ms", "run_ms", "host_ms", "addon_ms", "ratio", "peak_MiB", "peak/file");
    std::vector<std::string> fasetider;
    // Imports the text `runder` times after a warm-up and prints the medians.
    const auto Maal = [&](const char* kart, int antall, const std::string& tekst) {
        const std::wstring sti = mappe.Fil(L"byggedata-" + std::to_wstring(antall) + L".json");
        TestSupport::SkrivFil(sti, tekst);
        const int runder = antall >= 100000 ? 3 : 7;
        std::vector<double> parse, kjoring, vert;
        std::string siste;
        for (int r = 0; r < runder + 1; ++r) {
            host.Reset();
            host.FillTable(table);
            SetImportedFuncAddrs(&table);
            auto t0 = std::chrono::steady_clock::now();
            if (!BarParse(sti)) {
                std::printf("the bare parse failed\n");
                return false;
            }
            auto t1 = std::chrono::steady_clock::now();
            host.ClearHostSeconds();
            SkarvlinUtforer::KjorFraFil(
                sti, [&siste](const std::string& l) { siste = l; }, Visningsvalg{});
            auto t2 = std::chrono::steady_clock::now();
            if (siste.find("\"done\"") == std::string::npos) {
                std::printf("run did not end with done: %s\n", siste.c_str());
                return false;
            }
            if (r == 0) {
                continue; // warm-up
            }
            parse.push_back(Sekunder(t1 - t0));
            kjoring.push_back(Sekunder(t2 - t1));
            vert.push_back(host.HostSeconds());
        }
        // The last run's phase timings, from its profile line in the plugin log.
        const std::string logg = TestSupport::LesFil(mappe.Fil(L"Skarvlin\\plugin_log.txt"));
        const auto profil = logg.rfind("FASEPROFIL ");
        if (profil != std::string::npos) {
            fasetider.push_back(std::string(kart) + " " + std::to_string(antall) + ": " +
                                logg.substr(profil + 11, logg.find('\r', profil) - profil - 11));
        }
        PROCESS_MEMORY_COUNTERS minne{};
        minne.cb = sizeof minne;
        K32GetProcessMemoryInfo(GetCurrentProcess(), &minne, sizeof minne);
        const double p = Median(parse) * 1000.0;
        const double k = Median(kjoring) * 1000.0;
        const double v = Median(vert) * 1000.0;
        const double topp = static_cast<double>(minne.PeakWorkingSetSize);
        const auto elementer = host.project.databases[0].elements.size();
        std::printf("%6s %10d %10zu %9zu %10.2f %9.2f %9.2f %8.2f %7.2f %9.1f %9.1f\n", kart, antall,
                    tekst.size(), elementer, p, k, v, k - v, (k - v) / p, topp / 1048576.0,
                    topp / static_cast<double>(tekst.size()));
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
    std::printf("phase seconds of the last run of each row (wall time, host calls included):\n");
    for (const std::string& f : fasetider) {
        std::printf("  %s\n", f.c_str());
    }
    std::printf("(map: plain = meshes and morphs, facts = the same with map facts on the roofs, mixed = terrain "
                "parts, buildings, lines, texts and trees)\n");
    std::printf("(peak working set: the whole process's so far, the stand-in host's model of the project "
                "included)\n");
    host.Reset();
    return 0;
}
