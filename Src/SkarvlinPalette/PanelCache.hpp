// The panel cache: the newest published panel page, kept on disk in the local
// data folder, and the choice between it and the page built into the add-on.
// A background refresh at each palette creation asks the vendor's service for
// the page's address and fetches the page when it has changed; the page it
// stores is shown at the next palette creation, never in the running one.
#pragma once

#include <cstddef>
#include <string>

// A cached page is used only between these sizes (both included), only with
// the generator's marker in it, and only when it ends with its closing tag.
constexpr std::size_t kPanelMinBytes = 51200;
constexpr std::size_t kPanelMaksBytes = 8388608;
constexpr std::size_t kVersjonMaksBytes = 65536;
inline constexpr char kPanelMarkor[] = "GENERERT av scripts/geodata/bunt_panel.py";

// UI thread (the palette's load). Starts one refresh on a new detached thread
// and returns at once. The thread keeps the add-on module loaded until it
// has ended. Throws std::system_error when the thread cannot be started.
void StartPanelOppdatering();

// UI thread (the palette's load). The cached page when it is valid, else
// `innebygd`; an invalid cache is deleted together with its ETag. Without a
// usable LOCALAPPDATA no cache is read at all.
std::string VelgPanelHtml(const std::string& innebygd);

// One refresh; runs on the refresh thread. Refreshes never overlap: a second
// one waits for the first and then usually finds the cache current. Asks
// nothing without a usable LOCALAPPDATA, nor over plain http to a host other
// than loopback. When the version answer names the page's digest
// ("panel_sha256", the SHA-256 in lower-case hex), a page that differs from
// it is not kept.
void OppdaterPanelHurtiglager();

// How many refresh threads have started and not yet ended. Any thread.
int PanelOppdateringerIGang();

// Whether `side` may be kept as the cached page: its size, the marker, and
// that it is whole (it ends with "</html>", white space after it aside).
bool GyldigPanel(const std::string& side);

// The whole file, or "" when it cannot be opened.
std::string LesHeleFil(const std::wstring& sti);

// "<local data folder>\panel-cache.html" and "...\panel-cache.etag".
std::wstring PanelHtmlSti();
std::wstring PanelEtagSti();
