// The bridge between the panel page and native code: the script object
// "skarvlinVert" whose methods the page calls, and the event path that
// carries JSON lines to the page's window.__skHendelseB64. UI thread only.
#pragma once

#include "ArchicadHost/Host.hpp"

#include <string>

class SkarvlinPalette;

// The script object with the bridge's 18 methods, in their registration order.
GS::Ref<JS::Object> ByggVertObjekt();

// Delivers one event line to the page under `requestId`; dropped when no
// palette exists or the line is not a JSON object.
void SendTilPanel(const std::string& requestId, const std::string& linje);

// The line with its "request_id" replaced by `requestId` (taken up to its first
// zero byte); "" when the line is not a JSON object. An earlier "request_id"
// is removed by moving the last member into its place.
std::string SettRequestId(const std::string& linje, const std::string& requestId);

// Logs the JSON text and has the palette's browser run the Base64 event call for it.
void ExecuteJS(SkarvlinPalette& palett, const GS::UniString& json);
