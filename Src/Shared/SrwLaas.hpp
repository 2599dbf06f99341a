// A mutex on the system's slim reader/writer lock, for std::lock_guard.
// Where two threads meet on one lock for every line (a reader thread and the
// UI thread on the plugin log and the pump window's queues), how a waiter
// waits is what counts: the slim lock waits on its own address, the C++
// library's mutex on an event object, a far slower road under Wine.
#pragma once

#include <windows.h>

class SrwLaas {
public:
    SrwLaas() = default;
    SrwLaas(const SrwLaas&) = delete;
    SrwLaas& operator=(const SrwLaas&) = delete;

    void lock() { AcquireSRWLockExclusive(&laas_); }
    bool try_lock() { return TryAcquireSRWLockExclusive(&laas_) != FALSE; }
    void unlock() { ReleaseSRWLockExclusive(&laas_); }

private:
    SRWLOCK laas_ = SRWLOCK_INIT;
};
