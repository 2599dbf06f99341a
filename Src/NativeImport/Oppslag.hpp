// Lookups in the open project that several builders share. Host's UI thread
// (the import's thread) only; failures answer the invalid index, false or
// storey 0, and nothing is thrown or logged.
#pragma once

#include "ArchicadHost/Attributes.hpp"
#include "ArchicadHost/Guid.hpp"
#include "ArchicadHost/Navigator.hpp"
#include "ArchicadHost/UniString.hpp"

#include <cstdint>
#include <string>

// The attribute of `type` (host attribute type code) named `navn` (UTF-8),
// through the run's cache `attributtCache`; the invalid index when there is
// none (not cached, so a later call asks the host again).
API_AttributeIndex FinnAttributt(int type, const std::string& navn);
// The header's Unicode name when it carries one, else its 8-bit name.
GS::UniString AttributtNavn(const API_Attr_Head& hode);
// Whether the attribute is one of the add-on's own (its name begins with "Skarvlin").
bool ErEgetAttributt(const API_Attr_Head& hode);
// The project's solid line type by its usual names; index 1 when none has them.
API_AttributeIndex HeltrukkenLinjetype();
// The first storey with the smallest absolute level (storey 0 at 0.0 when the
// story settings cannot be read).
void EtasjeNaermestNull(std::int16_t& indeks, double& nivaa);
// The project-map item a saved view is made from: the first perspective (3D),
// or the current storey's item (2D; the first storey item when none matches).
bool FinnNavigatorElement(bool er3D, API_Guid& guid);
// The saved view "Skarvlin 3D" or "Skarvlin 2D" made by an earlier import, in
// the public or the personal view map (name compared exactly).
bool FinnKartvisning(bool er3D, API_NavigatorItem& element);
