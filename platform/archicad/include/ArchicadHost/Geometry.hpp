// Plain geometric values of the host interface.
#pragma once

#include "ArchicadHost/Types.hpp"

struct API_Coord {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const API_Coord&) const = default;
};

struct API_Coord3D {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool operator==(const API_Coord3D&) const = default;
};

// A colour as red, green, blue fractions (0..1).
struct API_RGBColor {
    double f_red = 0.0;
    double f_green = 0.0;
    double f_blue = 0.0;
    bool operator==(const API_RGBColor&) const = default;
};

// A 3x4 transformation matrix, row by row (the host's storage order): the
// first three numbers of each row are the rotation, the fourth the translation.
struct API_Tranmat {
    double tmx[12] = {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0};
    bool operator==(const API_Tranmat&) const = default;
};
