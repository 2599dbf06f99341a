// Plan geometry shared by the polygon rule and the polygon regulariser. A
// contour here is the closed run first..last of a point list: its last
// point repeats its first, and its sides are the pairs (i, i + 1).
#pragma once

#include "ArchicadHost/Array.hpp"
#include "ArchicadHost/Geometry.hpp"

#include <cmath>
#include <cstddef>

namespace Standin {

// Points closer than this in plan (in x and in y) are one point.
constexpr double kSamePoint = 1e-9;

inline bool SamePoint(const API_Coord& a, const API_Coord& b) {
    return std::fabs(a.x - b.x) < kSamePoint && std::fabs(a.y - b.y) < kSamePoint;
}

// Even-odd test: whether the point lies strictly inside the contour first..last.
inline bool PointInside(const GS::Array<API_Coord>& c, std::size_t first, std::size_t last, const API_Coord& p) {
    bool inside = false;
    for (std::size_t i = first; i < last; ++i) {
        const API_Coord& a = c[i];
        const API_Coord& b = c[i + 1];
        if ((a.y > p.y) != (b.y > p.y)) {
            const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (p.x < x) {
                inside = !inside;
            }
        }
    }
    return inside;
}

// Twice the signed area of the contour first..last: positive when it runs
// counter-clockwise.
inline double TwiceSignedArea(const GS::Array<API_Coord>& c, std::size_t first, std::size_t last) {
    double area = 0.0;
    for (std::size_t i = first; i < last; ++i) {
        area += c[i].x * c[i + 1].y - c[i + 1].x * c[i].y;
    }
    return area;
}

} // namespace Standin
