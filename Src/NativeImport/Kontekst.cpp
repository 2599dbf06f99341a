#include "NativeImport/Kontekst.hpp"

#include <algorithm>
#include <cstring>
#include <tuple>

std::atomic<std::uint8_t> importKjorer{0};
std::atomic<std::uint8_t> avbruddOnsket{0};
std::map<std::pair<int, std::string>, API_AttributeIndex> attributtCache;
Elementsett opprettedeElementer;
std::string gjeldendePakkeId;

namespace {

// A total order on GUIDs (the host's type has none): field by field.
bool Foer(const API_Guid& a, const API_Guid& b) {
    return std::tie(a.data1, a.data2, a.data3) < std::tie(b.data1, b.data2, b.data3) ||
           (std::tie(a.data1, a.data2, a.data3) == std::tie(b.data1, b.data2, b.data3) &&
            std::memcmp(a.data4, b.data4, sizeof a.data4) < 0);
}

} // namespace

std::size_t Elementsett::count(const API_Guid& guid) const {
    if (!sortert_) {
        std::sort(guider_.begin(), guider_.end(), Foer);
        guider_.erase(std::unique(guider_.begin(), guider_.end()), guider_.end());
        sortert_ = true;
    }
    return std::binary_search(guider_.begin(), guider_.end(), guid, Foer) ? 1 : 0;
}

void Elementsett::clear() {
    std::deque<API_Guid>().swap(guider_);
    sortert_ = true;
}

bool ImportKjorer() {
    return importKjorer.load() != 0;
}

void BeOmAvbrudd() {
    avbruddOnsket.exchange(1);
}

void TilbakestillImporttilstand() {
    NullstillTremodellLogg();
    importKjorer.exchange(0);
    avbruddOnsket.exchange(0);
    attributtCache.clear();
    opprettedeElementer.clear();
    gjeldendePakkeId.clear();
}

Kontekst::Kontekst() {
    lag.logg = &logg;
    materialer.logg = &logg;
    egenskaper.logg = &logg;
    standardflater.fill(APIInvalidAttributeIndex);
}

bool Kontekst::Avbrutt() {
    if (avbruddOnsket.load() == 0) {
        return false;
    }
    if (hendelse != nullptr && *hendelse) {
        try {
            (*hendelse)(
                "{\"type\": \"error\", \"kode\": \"avbrutt_import\", \"melding\": \"Import cancelled. "
                "Incomplete element changes were cancelled.\"}");
        } catch (...) {
            // The check reports and answers; a failing sink must not turn a
            // cancel into an exception inside the undoable command.
        }
    }
    return true;
}
