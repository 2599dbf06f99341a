// The host's polygon regulariser: a polygon whose contours repeat points,
// touch or cross themselves, or whose holes overlap, becomes the regular
// polygons that cover the same area.
//
// The area is the even-odd inside of the outline less every hole. All sides
// of all contours are cut where they meet; a cut side is kept when the area
// lies on exactly one of its sides, turned so that the area is on its left.
// The kept sides are chained into closed contours, which are split wherever
// one passes a point twice, so that each is simple. Counter-clockwise
// contours are the outlines of the results; each clockwise one is a hole of
// the smallest outline around it. Parts of no area fall away on the way.
#include "PlanGeometry.hpp"
#include "StandinHost.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace Standin {
namespace {

// The grid of the point pool: a point is looked for in its cell and the eight around it.
constexpr double kCelle = 1e-6;

// The distinct points of the polygon; each remembers the input vertex it is
// (the first one there), or 0 for a point made here.
class Punktlager {
public:
    int Finn(const API_Coord& p, Int32 opphav) {
        const long long cx = static_cast<long long>(std::floor(p.x / kCelle));
        const long long cy = static_cast<long long>(std::floor(p.y / kCelle));
        for (long long dx = -1; dx <= 1; ++dx) {
            for (long long dy = -1; dy <= 1; ++dy) {
                auto it = celler_.find({cx + dx, cy + dy});
                if (it == celler_.end()) {
                    continue;
                }
                for (const int i : it->second) {
                    if (SamePoint(punkter[static_cast<std::size_t>(i)], p)) {
                        if (opphavet[static_cast<std::size_t>(i)] == 0) {
                            opphavet[static_cast<std::size_t>(i)] = opphav;
                        }
                        return i;
                    }
                }
            }
        }
        const int ny = static_cast<int>(punkter.size());
        punkter.push_back(p);
        opphavet.push_back(opphav);
        celler_[{cx, cy}].push_back(ny);
        return ny;
    }

    std::vector<API_Coord> punkter;
    std::vector<Int32> opphavet;

private:
    std::map<std::pair<long long, long long>, std::vector<int>> celler_;
};

// One contour as read: its distinct points in order, closed (the first
// repeated at the end), and the input vertex each distinct one is.
struct Kontur {
    std::vector<API_Coord> punkter;
    std::vector<Int32> opphav;
};

// Even-odd inside test against a closed ring.
bool Inni(const std::vector<API_Coord>& ring, const API_Coord& p) {
    return PointInside(ring, 0, ring.size() - 1, p);
}

struct Side {
    API_Coord a, b;
    std::vector<double> kutt; // parameters along a->b where the side is cut
};

// Cuts both sides where they meet: a crossing, an end on the other side, or
// the ends of a stretch they share.
void Mot(Side& s, Side& t) {
    const API_Coord r{s.b.x - s.a.x, s.b.y - s.a.y};
    const API_Coord q{t.b.x - t.a.x, t.b.y - t.a.y};
    const double rr = r.x * r.x + r.y * r.y;
    const double qq = q.x * q.x + q.y * q.y;
    if (rr == 0.0 || qq == 0.0) {
        return;
    }
    const double d = r.x * q.y - r.y * q.x;
    const API_Coord w{t.a.x - s.a.x, t.a.y - s.a.y};
    auto PaaS = [&](const API_Coord& p) { // the parameter of p on s when p lies on it
        const double t0 = ((p.x - s.a.x) * r.x + (p.y - s.a.y) * r.y) / rr;
        const double ax = s.a.x + t0 * r.x - p.x, ay = s.a.y + t0 * r.y - p.y;
        return ax * ax + ay * ay < kSamePoint * kSamePoint ? t0 : -1.0;
    };
    auto PaaT = [&](const API_Coord& p) {
        const double u0 = ((p.x - t.a.x) * q.x + (p.y - t.a.y) * q.y) / qq;
        const double ax = t.a.x + u0 * q.x - p.x, ay = t.a.y + u0 * q.y - p.y;
        return ax * ax + ay * ay < kSamePoint * kSamePoint ? u0 : -1.0;
    };
    const double eps = 1e-12;
    auto Legg = [&](std::vector<double>& kutt, double v) {
        if (v > eps && v < 1.0 - eps) {
            kutt.push_back(v);
        }
    };
    // Ends lying on the other side (touching, or a shared stretch).
    Legg(s.kutt, PaaS(t.a));
    Legg(s.kutt, PaaS(t.b));
    Legg(t.kutt, PaaT(s.a));
    Legg(t.kutt, PaaT(s.b));
    if (std::fabs(d) > 1e-15 * std::sqrt(rr * qq)) {
        const double tt = (w.x * q.y - w.y * q.x) / d;
        const double uu = (w.x * r.y - w.y * r.x) / d;
        if (tt > eps && tt < 1.0 - eps && uu > eps && uu < 1.0 - eps) {
            s.kutt.push_back(tt);
            t.kutt.push_back(uu);
        }
    }
}

} // namespace

GSErrCode RegularizePolygon(const API_RegularizedPoly& input, GS::Array<API_RegularizedPoly>& results) {
    // 1. The contours, without repeated points; a hole of fewer than three
    // points goes, an outline of fewer leaves nothing.
    std::vector<Kontur> konturer;
    for (std::size_t k = 1; k < input.pends.size(); ++k) {
        const auto first = static_cast<std::size_t>(input.pends[k - 1]) + 1;
        const auto last = static_cast<std::size_t>(input.pends[k]);
        Kontur kontur;
        for (std::size_t i = first; i <= last && i < input.coords.size(); ++i) {
            const API_Coord& p = input.coords[i];
            if (!kontur.punkter.empty() && SamePoint(kontur.punkter.back(), p)) {
                continue;
            }
            kontur.punkter.push_back(p);
            kontur.opphav.push_back(static_cast<Int32>(i));
        }
        while (kontur.punkter.size() > 1 && SamePoint(kontur.punkter.back(), kontur.punkter.front())) {
            kontur.punkter.pop_back();
            kontur.opphav.pop_back();
        }
        if (kontur.punkter.size() < 3) {
            if (k == 1) {
                return NoError;
            }
            continue;
        }
        kontur.punkter.push_back(kontur.punkter.front());
        konturer.push_back(std::move(kontur));
    }
    if (konturer.empty()) {
        return NoError;
    }

    // The area: inside the outline, outside every hole.
    auto IOmraadet = [&](const API_Coord& p) {
        if (!Inni(konturer[0].punkter, p)) {
            return false;
        }
        for (std::size_t h = 1; h < konturer.size(); ++h) {
            if (Inni(konturer[h].punkter, p)) {
                return false;
            }
        }
        return true;
    };

    // 2. Every side, cut where it meets another (sides sorted by their left
    // end, so that only sides whose spans in x overlap are compared).
    Punktlager lager;
    std::vector<Side> sider;
    for (const Kontur& kontur : konturer) {
        for (std::size_t i = 0; i + 1 < kontur.punkter.size(); ++i) {
            lager.Finn(kontur.punkter[i], kontur.opphav[i]);
            sider.push_back(Side{kontur.punkter[i], kontur.punkter[i + 1], {}});
        }
    }
    std::vector<std::size_t> orden(sider.size());
    for (std::size_t i = 0; i < orden.size(); ++i) {
        orden[i] = i;
    }
    auto MinX = [&](std::size_t i) { return std::min(sider[i].a.x, sider[i].b.x); };
    auto MaxX = [&](std::size_t i) { return std::max(sider[i].a.x, sider[i].b.x); };
    std::sort(orden.begin(), orden.end(), [&](std::size_t a, std::size_t b) { return MinX(a) < MinX(b); });
    for (std::size_t i = 0; i < orden.size(); ++i) {
        const double grense = MaxX(orden[i]) + kSamePoint;
        for (std::size_t j = i + 1; j < orden.size() && MinX(orden[j]) <= grense; ++j) {
            Side& s = sider[orden[i]];
            Side& t = sider[orden[j]];
            if (std::min(s.a.y, s.b.y) > std::max(t.a.y, t.b.y) + kSamePoint ||
                std::min(t.a.y, t.b.y) > std::max(s.a.y, s.b.y) + kSamePoint) {
                continue;
            }
            Mot(s, t);
        }
    }

    // 3. The cut pieces, each once, kept with the area on its left.
    std::map<std::pair<int, int>, bool> sett;
    std::multimap<int, int> ut; // from point -> to point
    for (Side& s : sider) {
        std::sort(s.kutt.begin(), s.kutt.end());
        std::vector<int> kjede{lager.Finn(s.a, 0)};
        for (const double t : s.kutt) {
            kjede.push_back(lager.Finn(API_Coord{s.a.x + t * (s.b.x - s.a.x), s.a.y + t * (s.b.y - s.a.y)}, 0));
        }
        kjede.push_back(lager.Finn(s.b, 0));
        for (std::size_t i = 0; i + 1 < kjede.size(); ++i) {
            const int a = kjede[i], b = kjede[i + 1];
            if (a == b || !sett.emplace(std::minmax(a, b), true).second) {
                continue;
            }
            const API_Coord& pa = lager.punkter[static_cast<std::size_t>(a)];
            const API_Coord& pb = lager.punkter[static_cast<std::size_t>(b)];
            const double dx = pb.x - pa.x, dy = pb.y - pa.y;
            const double lengde = std::hypot(dx, dy);
            const double avstand = std::min(1e-7, lengde / 4.0);
            const API_Coord midt{(pa.x + pb.x) / 2.0, (pa.y + pb.y) / 2.0};
            const API_Coord venstre{midt.x - dy / lengde * avstand, midt.y + dx / lengde * avstand};
            const API_Coord hoyre{midt.x + dy / lengde * avstand, midt.y - dx / lengde * avstand};
            const bool v = IOmraadet(venstre), h = IOmraadet(hoyre);
            if (v && !h) {
                ut.emplace(a, b);
            } else if (h && !v) {
                ut.emplace(b, a);
            }
        }
    }

    // 4. Closed contours of the kept pieces, split at every point passed twice.
    std::vector<std::vector<int>> lukkede;
    while (!ut.empty()) {
        auto start = ut.begin();
        std::vector<int> vei{start->first};
        int her = start->second;
        ut.erase(start);
        while (her != vei.front()) {
            auto neste = ut.find(her);
            if (neste == ut.end()) {
                vei.clear(); // an open chain: not a boundary
                break;
            }
            vei.push_back(her);
            her = neste->second;
            ut.erase(neste);
        }
        if (vei.size() < 3) {
            continue;
        }
        std::vector<int> stabel;
        std::map<int, std::size_t> plass;
        for (const int p : vei) {
            if (auto funnet = plass.find(p); funnet != plass.end()) {
                std::vector<int> lokke(stabel.begin() + static_cast<std::ptrdiff_t>(funnet->second), stabel.end());
                for (std::size_t i = funnet->second + 1; i < stabel.size(); ++i) {
                    plass.erase(stabel[i]);
                }
                stabel.resize(funnet->second + 1);
                lukkede.push_back(std::move(lokke));
                continue;
            }
            plass[p] = stabel.size();
            stabel.push_back(p);
        }
        lukkede.push_back(std::move(stabel));
    }

    // 5. Outlines and holes.
    struct Del {
        std::vector<int> ytre;
        double areal;
        std::vector<std::vector<int>> hull;
    };
    std::vector<Del> deler;
    std::vector<std::vector<int>> hullene;
    auto Ring = [&](const std::vector<int>& lokke) { // closed
        std::vector<API_Coord> ring;
        for (const int i : lokke) {
            ring.push_back(lager.punkter[static_cast<std::size_t>(i)]);
        }
        ring.push_back(ring.front());
        return ring;
    };
    for (auto& lokke : lukkede) {
        if (lokke.size() < 3) {
            continue;
        }
        const std::vector<API_Coord> ring = Ring(lokke);
        const double a = TwiceSignedArea(ring, 0, ring.size() - 1) / 2.0;
        if (std::fabs(a) < 1e-12) {
            continue;
        }
        if (a > 0) {
            deler.push_back(Del{lokke, a, {}});
        } else {
            hullene.push_back(lokke);
        }
    }
    for (const auto& hull : hullene) {
        // A point just inside the area beside the hole's first side.
        const API_Coord& pa = lager.punkter[static_cast<std::size_t>(hull[0])];
        const API_Coord& pb = lager.punkter[static_cast<std::size_t>(hull[1])];
        const double dx = pb.x - pa.x, dy = pb.y - pa.y;
        const double lengde = std::hypot(dx, dy);
        const double avstand = std::min(1e-7, lengde / 4.0);
        const API_Coord proeve{(pa.x + pb.x) / 2.0 - dy / lengde * avstand, (pa.y + pb.y) / 2.0 + dx / lengde * avstand};
        Del* minste = nullptr;
        for (Del& del : deler) {
            if ((minste == nullptr || del.areal < minste->areal) && Inni(Ring(del.ytre), proeve)) {
                minste = &del;
            }
        }
        if (minste != nullptr) {
            minste->hull.push_back(hull);
        }
    }

    for (const Del& del : deler) {
        API_RegularizedPoly polygon;
        polygon.coords.push_back(API_Coord{});
        polygon.vertexIDs.push_back(0);
        polygon.pends.push_back(0);
        auto Legg = [&](const std::vector<int>& lokke) {
            for (const int i : lokke) {
                polygon.coords.push_back(lager.punkter[static_cast<std::size_t>(i)]);
                polygon.vertexIDs.push_back(lager.opphavet[static_cast<std::size_t>(i)]);
            }
            polygon.coords.push_back(lager.punkter[static_cast<std::size_t>(lokke.front())]);
            polygon.vertexIDs.push_back(lager.opphavet[static_cast<std::size_t>(lokke.front())]);
            polygon.pends.push_back(static_cast<Int32>(polygon.coords.size()) - 1);
        };
        Legg(del.ytre);
        for (const auto& hull : del.hull) {
            Legg(hull);
        }
        results.push_back(polygon);
    }
    return NoError;
}

} // namespace Standin
