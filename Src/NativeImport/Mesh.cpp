// The mesh builder.
#include "NativeImport/Byggere.hpp"

#include "Shared/Logg.hpp"

#include "ArchicadHost/Elements.hpp"
#include "ArchicadHost/Polygon.hpp"

#include <cmath>
#include <optional>

namespace {

// Once per add-on load each.
bool skjortMaaltLogget = false;
bool meshDetaljLogget = false;

std::string Desimal(long long tall) {
    return std::to_string(tall);
}

// A point of an input ring with the height it is built at.
struct Hoydepunkt {
    double x, y, z;
};

// The height at a vertex the regulariser made: from the ring segments it
// lies on (within 1e-6 in plan), which must agree within 0.001.
std::optional<double> Interpoler(const std::vector<std::vector<Hoydepunkt>>& ringer, const API_Coord& v) {
    std::optional<double> hoyde;
    for (const auto& ring : ringer) {
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
            const Hoydepunkt& p = ring[i];
            const Hoydepunkt& q = ring[i + 1];
            const double dx = q.x - p.x, dy = q.y - p.y;
            const double lengde2 = dx * dx + dy * dy;
            if (lengde2 == 0.0) {
                continue;
            }
            double t = ((v.x - p.x) * dx + (v.y - p.y) * dy) / lengde2;
            t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
            if (std::hypot(v.x - (p.x + t * dx), v.y - (p.y + t * dy)) > 1e-6) {
                continue;
            }
            const double kandidat = p.z + t * (q.z - p.z);
            if (!std::isfinite(kandidat)) {
                return std::nullopt;
            }
            if (hoyde && std::fabs(*hoyde - kandidat) > 0.001) {
                return std::nullopt;
            }
            hoyde = kandidat;
        }
    }
    return hoyde;
}

// Whether the point lies inside the part's outline (even-odd; on its edge
// counts as either).
bool Innenfor(const API_RegularizedPoly& del, const API_Coord& p) {
    bool inne = false;
    const auto slutt = static_cast<std::size_t>(del.pends.size() > 1 ? del.pends[1] : 0);
    for (std::size_t i = 1; i < slutt; ++i) {
        const API_Coord& a = del.coords[i];
        const API_Coord& b = del.coords[i + 1];
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) {
            inne = !inne;
        }
    }
    return inne;
}

} // namespace

Regulariserte::~Regulariserte() {
    for (auto& del : deler) {
        ACAPI_Polygon_DisposeRegularizedPolygon(&del);
    }
}

GSErrCode Regulariser(const API_ElementMemo& memo, Regulariserte& ut) {
    API_RegularizedPoly inndata;
    inndata.coords = memo.coords;
    inndata.pends = memo.pends;
    inndata.parcs = memo.parcs;
    return ACAPI_Polygon_RegularizePolygon(inndata, true, &ut.deler);
}

API_Polygon BrukDel(const API_RegularizedPoly& del, API_ElementMemo& memo) {
    memo.coords = del.coords;
    memo.pends = del.pends;
    memo.parcs = del.parcs;
    return API_Polygon{static_cast<Int32>(del.coords.size()) - 1, static_cast<Int32>(del.pends.size()) - 1,
                       static_cast<Int32>(del.parcs.size())};
}

GSErrCode ByggMesh(Kontekst& k, const Meshinndata& inn) {
    // Real map data repeats points; the host takes none of them twice in a row.
    std::vector<Koordinat>& ytre = k.meshRing;
    UtenGjentakelser(inn.ytre, true, false, ytre);
    if (!AvgrenserFlate(ytre)) {
        ++k.antallHoppetOver;
        return NoError;
    }
    API_Element element;
    Memoeier memo;
    if (const GSErrCode feil = NyttElement(k, API_MeshID, inn.lag, element, &memo.memo); feil != NoError) {
        return feil;
    }
    API_MeshType& mesh = element.mesh;
    if (inn.penn > 0) {
        mesh.contPen = inn.penn;
        mesh.levelPen = inn.penn;
    }
    if (inn.linjetype != APIInvalidAttributeIndex) {
        mesh.ltypeInd = inn.linjetype;
    } else if (k.heltrukkenLinjetype != APIInvalidAttributeIndex) {
        mesh.ltypeInd = k.heltrukkenLinjetype;
    }
    if (inn.toppflate != APIInvalidAttributeIndex) {
        mesh.topMat = API_OverriddenAttribute{true, inn.toppflate};
    }
    if (inn.sideflate != APIInvalidAttributeIndex) {
        mesh.sideMat = API_OverriddenAttribute{true, inn.sideflate};
        mesh.botMat = API_OverriddenAttribute{true, inn.sideflate};
    }
    mesh.materialsChained = false;
    mesh.smoothRidges = true;
    mesh.showLines = 0;
    if (inn.fyllPenn > 0 || inn.fylltype != APIInvalidAttributeIndex) {
        mesh.coverFill = true;
        if (inn.fyllPenn > 0) {
            mesh.coverFillPen = inn.fyllPenn;
        }
        if (inn.fylltype != APIInvalidAttributeIndex) {
            mesh.coverFillType = inn.fylltype;
        }
    }
    mesh.skirt = inn.kropp ? 1 : 3;
    mesh.level = -k.etasjeNivaa;
    mesh.skirtLevel = -inn.bunn;

    // The rings as built: the outline, then the holes of three points or more.
    std::vector<std::vector<Koordinat>> hullringer;
    for (const auto& hull : inn.hull) {
        LeggTilHull(k, "MESH", hull, hullringer);
    }
    const auto ForHverRing = [&](const auto& gjor) {
        gjor(ytre);
        for (const auto& ring : hullringer) {
            gjor(ring);
        }
    };
    const auto Hoyde = [&](const Koordinat& p) { return p.harZ ? p.z : inn.standardHoyde; };
    const std::size_t antallRinger = 1 + hullringer.size();
    API_ElementMemo& m = memo.memo;
    // Each list is made once at its full size: an import makes tens of
    // thousands of meshes, and every regrowth is one more allocation.
    std::size_t punkter = 1;
    ForHverRing([&](const std::vector<Koordinat>& ring) { punkter += ring.size(); });
    m.coords.reserve(punkter);
    m.meshPolyZ.reserve(punkter);
    m.pends.reserve(1 + antallRinger);
    m.coords.assign(1, API_Coord{});
    m.meshPolyZ.assign(1, 0.0);
    m.pends.assign(1, 0);
    m.parcs.clear();
    ForHverRing([&](const std::vector<Koordinat>& ring) {
        for (const Koordinat& p : ring) {
            m.coords.push_back(API_Coord{p.x, p.y});
            m.meshPolyZ.push_back(Hoyde(p));
        }
        m.pends.push_back(static_cast<Int32>(m.coords.size()) - 1);
    });
    const auto antallPunkter = static_cast<Int32>(m.coords.size()) - 1;
    mesh.poly = API_Polygon{antallPunkter, static_cast<Int32>(antallRinger), 0};
    m.meshLevelCoords.clear();
    m.meshLevelEnds.clear();
    std::size_t nivaapunkter = 0;
    for (const auto& linje : inn.nivaalinjer) {
        nivaapunkter += linje.size();
    }
    m.meshLevelCoords.reserve(nivaapunkter);
    m.meshLevelEnds.reserve(inn.nivaalinjer.size());
    for (const auto& linje : inn.nivaalinjer) {
        UtenGjentakelser(linje, false, false, k.meshLinje);
        for (const Koordinat& p : k.meshLinje) {
            m.meshLevelCoords.push_back(API_MeshLevelCoord{API_Coord3D{p.x, p.y, p.z}});
        }
        m.meshLevelEnds.push_back(static_cast<Int32>(m.meshLevelCoords.size()));
    }
    mesh.levelLines = API_MeshLevel{static_cast<Int32>(m.meshLevelEnds.size()),
                                    static_cast<Int32>(m.meshLevelCoords.size())};

    const GSErrCode direkte = ACAPI_Element_Create(&element, &m);
    if (direkte == NoError) {
        if (inn.kropp && !skjortMaaltLogget) {
            skjortMaaltLogget = true;
            API_Element lagret;
            lagret.header.guid = element.header.guid;
            if (ACAPI_Element_Get(&lagret) == NoError) {
                LoggLinje("SKJORT-MAALING: satt level=" + FormaterTall(mesh.level) +
                          " skirtLevel=" + FormaterTall(mesh.skirtLevel) + " skirt=" + Desimal(mesh.skirt) +
                          "  |  AC lagret level=" + FormaterTall(lagret.mesh.level) + " skirtLevel=" +
                          FormaterTall(lagret.mesh.skirtLevel) + " skirt=" + Desimal(lagret.mesh.skirt) +
                          "  |  onsket bunn (verden)=" + FormaterTall(inn.bunn));
            }
        }
        return MerkOgTell(k, element.header, inn.attr);
    }

    if (direkte == APIERR_BADPOLY || direkte == APIERR_IRREGULARPOLY) {
        LoggLinje("NATIV MESH: direkte-create avvist (err=" + Desimal(direkte) +
                  ", n=" + Desimal(antallPunkter) + ") - regulariserer; tema=" + k.gjeldendeTema +
                  " geometri=" + Desimal(k.gjeldendeGeometri));
        Regulariserte resultat;
        if (Regulariser(m, resultat) == NoError) {
            std::vector<std::vector<Hoydepunkt>> ringer;
            ForHverRing([&](const std::vector<Koordinat>& ring) {
                std::vector<Hoydepunkt> hoyder;
                for (const Koordinat& p : ring) {
                    hoyder.push_back(Hoydepunkt{p.x, p.y, Hoyde(p)});
                }
                ringer.push_back(std::move(hoyder));
            });
            LoggLinje("NATIV MESH: regulariserte deler=" +
                      Desimal(static_cast<long long>(resultat.deler.size())));
            if (resultat.deler.empty()) {
                return APIERR_BADPOLY;
            }
            // Each vertex of every part gets its height from the input vertex
            // it stems from, or from the ring segments a new vertex lies on;
            // all parts are checked before the first is built.
            std::vector<GS::Array<double>> alleHoyder;
            for (const API_RegularizedPoly& del : resultat.deler) {
                GS::Array<double> hoyder(1, 0.0);
                bool entydig = del.vertexIDs.size() == del.coords.size();
                for (std::size_t i = 1; entydig && i < del.coords.size(); ++i) {
                    const Int32 a = del.vertexIDs[i];
                    if (a < 0 || a > antallPunkter) {
                        entydig = false;
                    } else if (a > 0) {
                        hoyder.push_back(m.meshPolyZ[static_cast<std::size_t>(a)]);
                    } else if (const auto z = Interpoler(ringer, del.coords[i])) {
                        hoyder.push_back(*z);
                    } else {
                        entydig = false;
                    }
                }
                if (!entydig) {
                    LoggLinje("NATIV MESH: regularisering mangler entydig kanthoyde");
                    LoggNativFeil(k, "mesh-bit", APIERR_BADPOLY);
                    return APIERR_BADPOLY;
                }
                alleHoyder.push_back(std::move(hoyder));
            }
            // One mesh per part, each with the same layer, surfaces and pens;
            // a part with others beside it takes the runs of level-line points
            // that lie on its outline's inside.
            const GS::Array<API_MeshLevelCoord> alleNivaa = m.meshLevelCoords;
            const GS::Array<Int32> alleSlutter = m.meshLevelEnds;
            for (std::size_t d = 0; d < resultat.deler.size(); ++d) {
                const API_RegularizedPoly& del = resultat.deler[d];
                if (resultat.deler.size() > 1) {
                    m.meshLevelCoords.clear();
                    m.meshLevelEnds.clear();
                    std::size_t fra = 0;
                    for (const Int32 slutt : alleSlutter) {
                        bool iLinje = false;
                        for (auto i = fra; i < static_cast<std::size_t>(slutt); ++i) {
                            const API_Coord3D& p = alleNivaa[i].c;
                            if (Innenfor(del, API_Coord{p.x, p.y})) {
                                m.meshLevelCoords.push_back(alleNivaa[i]);
                                iLinje = true;
                            } else if (iLinje) {
                                m.meshLevelEnds.push_back(static_cast<Int32>(m.meshLevelCoords.size()));
                                iLinje = false;
                            }
                        }
                        if (iLinje) {
                            m.meshLevelEnds.push_back(static_cast<Int32>(m.meshLevelCoords.size()));
                        }
                        fra = static_cast<std::size_t>(slutt);
                    }
                    mesh.levelLines = API_MeshLevel{static_cast<Int32>(m.meshLevelEnds.size()),
                                                    static_cast<Int32>(m.meshLevelCoords.size())};
                }
                mesh.poly = BrukDel(del, m);
                m.meshPolyZ = alleHoyder[d];
                const GSErrCode regulert = ACAPI_Element_Create(&element, &m);
                if (regulert != NoError) {
                    LoggNativFeil(k, "mesh-bit", regulert);
                    return regulert;
                }
                if (const GSErrCode feil = MerkOgTell(k, element.header, inn.attr); feil != NoError) {
                    return feil;
                }
            }
            if (resultat.deler.size() > 1) {
                LoggLinje("NATIV MESH: " + Desimal(static_cast<long long>(resultat.deler.size())) +
                          " deler bygget; tema=" + k.gjeldendeTema + " geometri=" + Desimal(k.gjeldendeGeometri));
            }
            return NoError;
        }
    }

    const API_Coord& forste = m.coords[1];
    const API_Coord& siste = m.coords.back();
    const bool lukket = std::fabs(forste.x - siste.x) < 1e-9 && std::fabs(forste.y - siste.y) < 1e-9;
    LoggNativFeil(k, "mesh", direkte);
    if (!meshDetaljLogget) {
        meshDetaljLogget = true;
        LoggLinje("NATIV MESH-DETALJ: n=" + Desimal(antallPunkter) + " lukket=" + (lukket ? "ja" : "nei") +
                  " level=" + FormaterTall(mesh.level) + " skirtLevel=" + FormaterTall(mesh.skirtLevel));
    }
    return NoError;
}
