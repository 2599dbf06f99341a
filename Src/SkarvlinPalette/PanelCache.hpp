// The choice between the page built into the add-on and a newer cached page.
#pragma once

#include <string>

// The panel cache does not exist yet, so the built-in page is always the
// choice; the cache's check of a stored page takes this place when it comes.
inline std::string VelgPanelHtml(const std::string& innebygd) {
    return innebygd;
}
