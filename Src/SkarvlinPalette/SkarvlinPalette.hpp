// The add-on's palette: its one process-wide instance, showing and hiding,
// registration with the host and the host's palette messages and project events.
// Everything here runs on the host's UI thread.
#pragma once

#include "ArchicadHost/Host.hpp"

bool HarPalett();
void OpprettPalett();
bool PalettErSynlig();
void Show();
void SkjulPalett();

GSErrCode RegisterPalette();
GSErrCode PalettKontroll(Int32 referanse, Int32 melding, std::intptr_t parameter);
GSErrCode ProsjektHendelse(Int32 hendelse, Int32 parameter);
