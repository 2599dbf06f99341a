// The add-on's palette: its one process-wide instance, creation (which loads
// the panel page and registers the bridge object), showing and hiding with the
// menu check mark, the saved screen position, and the host's palette messages
// and project events. Everything here runs on the host's UI thread.
#pragma once

#include "ArchicadHost/Host.hpp"

#include <string>

class SkarvlinPalette : public DG::Palette, public DG::PanelObserver {
public:
    // Built from dialog resource 32500 with the palette's GUID; the browser is item 1.
    SkarvlinPalette();
    ~SkarvlinPalette() override;

    DG::Browser& Nettleser() { return browser; }

    // Loads the page into the browser and registers the bridge object.
    void LastPanelHtml();

protected:
    void PanelCloseRequested(const DG::PanelCloseRequestEvent& ev, bool* accepted) override;
    void PanelResized(const DG::PanelResizeEvent& ev) override;

    // Builds the script object "skarvlinVert" and registers it on the browser.
    void RegisterVertJSObject();

private:
    DG::Browser browser;
};

bool HarPalett();
// The held palette; raises GS::NullPointerException when none is held.
SkarvlinPalette& HentPalett();
bool PalettErSynlig();
void OpprettPalett();
void Show();
void SkjulPalett();

void LagrePosisjon(Int16 x, Int16 y);
bool LesLagretPosisjon(Int32& x, Int32& y);
std::wstring PosisjonsFil();

// The project generation: raised on every new, reset or opened project.
UInt32 Prosjektgenerasjon();

GSErrCode RegisterPalette();
GSErrCode PalettKontroll(Int32 referanse, Int32 melding, std::intptr_t parameter);
GSErrCode ProsjektHendelse(Int32 hendelse, Int32 parameter);

// Back to the state at load: no palette, never positioned, not closed by the
// user, nothing written. Tests call it between cases; at unload the globals go anyway.
void NullstillPalett();
