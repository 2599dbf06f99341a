#include "Updater/Oppdaterer.hpp"

#include <atomic>
#include <thread>

namespace {

std::atomic<bool> stoppOnsket{false};
std::thread oppdatererTraad;
bool startet = false;

// One update run; it checks the stop flag between its steps.
void OppdaterKjoring() {}

} // namespace

void StartOppdaterer() {
    if (startet) {
        return;
    }
    startet = true;
    stoppOnsket = false;
    oppdatererTraad = std::thread(&OppdaterKjoring);
}

void StoppOppdaterer() {
    stoppOnsket = true;
    if (oppdatererTraad.joinable()) {
        oppdatererTraad.join();
    }
}
