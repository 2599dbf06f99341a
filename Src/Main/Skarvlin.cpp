// The add-on's entry points. Each forwards to the owner of the work; the host
// calls them on its UI thread.
#include "Main/Oppstart.hpp"

#include "EngineHost/PumpeVindu.hpp"
#include "NativeImport/SkarvlinQA.hpp"
#include "Shared/Logg.hpp"
#include "SkarvlinPalette/Importstart.hpp"
#include "SkarvlinPalette/SkarvlinPalette.hpp"
#include "Updater/Oppdaterer.hpp"

#include <memory>
#include <string>

// Marks the module as built for Archicad 29. Nothing reads it.
extern "C" __declspec(dllexport) const char kSkarvlinGenerasjon[] = "SKARVLIN-BYGD-FOR-AC29";

// `steg` is the fixed part of the line and the code is appended as a signed 32-bit decimal, so a
// negative host code keeps its sign in the log.
void LoggSteg(const char* steg, GSErrCode kode) {
    std::string linje = steg;
    linje += ": ";
    if (kode == NoError) {
        linje += "OK";
    } else {
        linje += "FEIL kode=" + std::to_string(static_cast<std::int32_t>(kode));
    }
    LoggLinje(linje);
}

GSErrCode HandterMeny(const API_MenuParams* parametre) {
    // A call for another menu or item, or without parameters, is answered with NoError and leaves
    // the palette as it is.
    if (parametre == nullptr || parametre->menuItemRef.menuResID != kMenyRessurs ||
        parametre->menuItemRef.itemIndex != kMenyPunkt) {
        return NoError;
    }
    // A visible palette is hidden, an existing hidden one is shown again, and a missing one is
    // created before Show.
    if (HarPalett() && PalettErSynlig()) {
        SkjulPalett();
    } else {
        if (!HarPalett()) {
            OpprettPalett();
        }
        Show();
    }
    return NoError;
}

Int32 CheckEnvironment(API_EnvirParams* envir) {
    if (envir != nullptr) {
        RSGetIndString(&envir->addOnInfo.name, 32000, 1, ACAPI_GetOwnResModule());
        RSGetIndString(&envir->addOnInfo.description, 32000, 2, ACAPI_GetOwnResModule());
    }
    return APIAddon_Normal;
}

GSErrCode RegisterInterface() {
    const GSErrCode err = ACAPI_MenuItem_RegisterMenu(kMenyRessurs, 0, MenuCode_UserDef, 0);
    LoggSteg("RegisterInterface/RegisterMenu", err);
    return err;
}

GSErrCode Initialize() {
    PythonVert::SikrePumpeVindu();

    GSErrCode err = ACAPI_MenuItem_InstallMenuHandler(kMenyRessurs, &HandterMeny);
    LoggSteg("Initialize/InstallMenuHandler", err);
    // A failed step ends start-up here with the host's code, so the steps below are not attempted.
    if (err != NoError) {
        return err;
    }

    err = RegisterPalette();
    LoggSteg("Initialize/RegisterPalette", err);
    if (err != NoError) {
        return err;
    }

    // With an empty root no handler is installed and `err` stays NoError, so the log line below
    // says OK in that case too.
    err = NoError;
    const std::wstring qaRot = SkarvlinQA::FinnQaRot();
    if (!qaRot.empty()) {
        err = ACAPI_AddOnAddOnCommunication_InstallAddOnCommandHandler(std::make_unique<SkarvlinQA::Kommando>(qaRot));
    }
    LoggSteg("Initialize/RegisterQA", err);
    if (err != NoError) {
        return err;
    }

    if (!HarPalett()) {
        OpprettPalett();
        LoggSteg("Initialize/ForhandslastPanel", NoError);
    }
    return NoError;
}

GSErrCode FreeData() {
    StoppOppdaterer();
    PythonVert::StoppAlleProsesser();
    gjeldendeJobb.reset();
    // The log closes last, after the updater, the processes and the job have been ended, so those
    // steps can still write to it.
    LukkLogg();
    return NoError;
}
