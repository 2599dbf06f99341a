// What the updater remembers between Archicad starts about a release that
// failed for a reason that will not go away by itself (its archive refused,
// a signature refused): the same release is then not fetched again for a
// day, so that one broken release is not downloaded at every start.
#pragma once

#include "Updater/Versjon.hpp"

#include <cstdint>
#include <string>

// How long a remembered release is left alone.
constexpr std::int64_t kTilbakeholdSekunder = 86400;

// "oppdatering-feilet.json" in the local data folder.
std::wstring FeilminneSti();

// Seconds since 1970 by the system clock.
std::int64_t SekunderNaa();

// Remembers that the release of `svar` failed for `grunn` at `naa` (an
// atomic write; an earlier record is replaced). False when it could not be
// written.
bool HuskFeiletUtgivelse(const std::wstring& sti, const Versjonssvar& svar, const std::string& grunn,
                         std::int64_t naa);

// The remembered reason when `svar` names the remembered release (the same
// version and both digests) and its back-off has not run out at `naa`; ""
// otherwise (no record, an unreadable one, another release, or a record
// dated after `naa`, which only a clock set back can make).
std::string TilbakeholdtGrunn(const std::wstring& sti, const Versjonssvar& svar, std::int64_t naa);

// Forgets the remembered release.
void GlemFeiletUtgivelse(const std::wstring& sti);
