// The import run's own cost (bounds, pre-pass, parse, validation, texture
// check, database switch, the undoable command with an empty body, the
// after-work calls and the report) on synthetic build data, as a ratio to a
// bare RapidJSON parse of the same file in the same process.
#include "NativeImport/Byggedata.hpp"
#include "NativeImport/Forhandssjekk.hpp"
#include "NativeImport/SkarvlinUtforer.hpp"
#include "StandinHost.hpp"
#include "support/StandinFixture.hpp"

#include <rapidjson/document.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern "C" void SetImportedFuncAddrs(const ArchicadHost::FuncTable* table);

namespace {

// Build data of `antall` geometries in three instructions: building
// outlines (polygons with a hole every tenth), road lines and text points.
std::string SyntetiskByggedata(int antall) {
    std::string polygoner, linjer, punkter;
    for (int i = 0; i < antall; ++i) {
        const double x = 597000.0 + (i % 1000) * 12.5;
        const double y = 6643000.0 + (i / 1000) * 12.5;
        char tekst[512];
        switch (i % 3) {
        case 0:
            std::snprintf(
                tekst, sizeof tekst,
                "%s{\"attr\":{\"hoyde\":%.2f,\"base_z\":%.2f,\"penn\":3},\"geom\":{\"type\":\"polygon\","
                "\"ytre\":[[%.3f,%.3f,12.5],[%.3f,%.3f,12.5],[%.3f,%.3f,12.5],[%.3f,%.3f,12.5],[%.3f,%.3f,12."
                "5]]%s}}",
                polygoner.empty() ? "" : ",", 6.0 + i % 7, 10.0 + i % 3, x, y, x + 10, y, x + 10, y + 8, x,
                y + 8, x, y, i % 10 == 0 ? ",\"hull\":[[[1,1],[2,1],[2,2],[1,1]]]" : "");
            polygoner += tekst;
            break;
        case 1:
            std::snprintf(
                tekst, sizeof tekst,
                "%s{\"attr\":{\"penn\":5},\"geom\":{\"type\":\"linje\",\"koord\":[[%.3f,%.3f],[%.3f,%.3f],"
                "[%.3f,%.3f]]}}",
                linjer.empty() ? "" : ",", x, y, x + 5, y + 3, x + 11, y + 4);
            linjer += tekst;
            break;
        default:
            std::snprintf(tekst, sizeof tekst,
                          "%s{\"attr\":{\"tekst\":\"Sted %d\",\"hoyde\":2.5},\"geom\":{\"type\":\"punkt\","
                          "\"koord\":[%.3f,%.3f]}}",
                          punkter.empty() ? "" : ",", i, x, y);
            punkter += tekst;
            break;
        }
    }
    return "{\"versjon\":1,\"pakke_id\":\"bench\",\"rydd_forrige\":false,\"erstatt_ids\":[],\"lag_navn\":"
           "[\"Skarvlin Bygg\"],\"linjetype_solid\":1,\"etasje\":{\"indeks\":0,\"nivaa\":0},\"georef\":"
           "{\"skal_settes\":false},\"byggedata\":["
           "{\"instr\":{\"cad_lag\":\"Skarvlin "
           "Bygg\",\"native\":\"morph\",\"rolle\":\"kropp_bygg\",\"tema\":\"bygg\","
           "\"penn\":3},\"geometrier\":[" +
           polygoner +
           "]},{\"instr\":{\"cad_lag\":\"Skarvlin "
           "Veg\",\"native\":\"polylinje\",\"rolle\":\"linje_2d\",\"tema\":"
           "\"veg\",\"penn\":null},\"geometrier\":[" +
           linjer +
           "]},{\"instr\":{\"cad_lag\":\"Skarvlin "
           "Tekst\",\"native\":\"tekst\",\"rolle\":\"tekst_2d\",\"tema\":"
           "\"stedsnavn\",\"penn\":1},\"geometrier\":[" +
           punkter + "]}]}";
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

// The run's two passes of its own over the text and the document, alone.
void Deler(const std::string& tekst, const std::wstring& mappe, double& forhand, double& validering) {
    auto t0 = std::chrono::steady_clock::now();
    const bool ok = ForhandssjekkJson(tekst);
    auto t1 = std::chrono::steady_clock::now();
    rapidjson::Document dokument;
    dokument.Parse(tekst.data(), tekst.size());
    auto t2 = std::chrono::steady_clock::now();
    std::string feil;
    const bool gyldig = ValiderByggedata(dokument, feil, mappe);
    auto t3 = std::chrono::steady_clock::now();
    if (!ok || !gyldig) {
        std::printf("pre-pass or validation refused the data: %s\n", feil.c_str());
    }
    forhand = Sekunder(t1 - t0);
    validering = Sekunder(t3 - t2);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    TestSupport::TempMappe mappe;
    TestSupport::MiljoVariabel appData(L"APPDATA", mappe.Sti().c_str());
    TestSupport::MiljoVariabel lokalData(L"LOCALAPPDATA", mappe.Sti().c_str());

    Standin::Host& host = Standin::Host::Instance();
    host.Reset();
    static ArchicadHost::FuncTable table{};
    host.FillTable(table);
    SetImportedFuncAddrs(&table);

    Importsteg& steg = ImportSteg();
    steg.kommando = [](const rapidjson::Document&, bool&, const LinjeMottaker&, bool, Kontekst&) {
        return NoError;
    };
    steg.lagkombinasjoner = [](const std::string&) { return Lagkombinasjonsresultat{}; };
    steg.visning = [](bool) { return Visningsresultat{"opprettet", NoError}; };
    steg.fasit = [](const std::string&, const rapidjson::Document&, std::int32_t) { return true; };

    std::printf("BenchImport: import run versus a bare RapidJSON parse (read + parse) of the same file\n");
    std::printf("%10s %10s %10s %10s %7s %12s %12s\n", "geometries", "bytes", "parse_ms", "run_ms", "ratio",
                "prepass_ms", "validate_ms");
    for (const int antall : {1000, 10000, 100000}) {
        const std::wstring sti = mappe.Fil(L"byggedata-" + std::to_wstring(antall) + L".json");
        const std::string tekst = SyntetiskByggedata(antall);
        TestSupport::SkrivFil(sti, tekst);
        const int runder = antall >= 100000 ? 5 : 11;
        std::vector<double> parse, kjoring, forhand, validering;
        bool ok = true;
        for (int r = 0; r < runder + 1; ++r) {
            auto t0 = std::chrono::steady_clock::now();
            ok = BarParse(sti) && ok;
            auto t1 = std::chrono::steady_clock::now();
            std::string siste;
            ok = SkarvlinUtforer::KjorFraFil(
                     sti, [&siste](const std::string& l) { siste = l; }, Visningsvalg{}) &&
                 ok;
            auto t2 = std::chrono::steady_clock::now();
            if (r == 0) {
                continue; // warm-up
            }
            double f = 0, v = 0;
            Deler(tekst, mappe.Sti(), f, v);
            forhand.push_back(f);
            validering.push_back(v);
            parse.push_back(Sekunder(t1 - t0));
            kjoring.push_back(Sekunder(t2 - t1));
            if (siste.find("\"done\"") == std::string::npos) {
                std::printf("run did not end with done: %s\n", siste.c_str());
                return 1;
            }
        }
        if (!ok) {
            std::printf("a parse or a run failed\n");
            return 1;
        }
        const double p = Median(parse) * 1000.0;
        const double k = Median(kjoring) * 1000.0;
        std::printf("%10d %10zu %10.2f %10.2f %7.2f %12.2f %12.2f\n", antall, tekst.size(), p, k, k / p,
                    Median(forhand) * 1000.0, Median(validering) * 1000.0);
    }
    host.Reset();
    return 0;
}
