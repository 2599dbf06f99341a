// Start-up helpers of the add-on's entry points.
#pragma once

#include "ArchicadHost/Host.hpp"

// The menu command's string resource and item.
inline constexpr GSResID kMenyRessurs = 32500;
inline constexpr Int32 kMenyPunkt = 1;

// Writes "<steg>: OK" or "<steg>: FEIL kode=<signed decimal>" to the plugin log.
void LoggSteg(const char* steg, GSErrCode kode);

// The handler of menu 32500: toggles the palette. Always answers 0.
GSErrCode HandterMeny(const API_MenuParams* parametre);
