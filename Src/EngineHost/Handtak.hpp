// One owned Win32 kernel handle (process, thread, job, pipe end).
#pragma once

#include <windows.h>

#include <utility>

namespace PythonVert {

// Owns one handle and closes it once: copying is barred, a move leaves the source null, and Lukk
// clears the field after closing. The constructor and Sett pass handles through Normal, so null
// alone means empty.
class Handtak {
public:
    Handtak() = default;
    explicit Handtak(HANDLE h) : h_(Normal(h)) {}
    ~Handtak() { Lukk(); }
    Handtak(const Handtak&) = delete;
    Handtak& operator=(const Handtak&) = delete;
    Handtak(Handtak&& annen) noexcept : h_(std::exchange(annen.h_, nullptr)) {}
    Handtak& operator=(Handtak&& annen) noexcept {
        if (this != &annen) {
            Lukk();
            h_ = std::exchange(annen.h_, nullptr);
        }
        return *this;
    }

    HANDLE Get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    // Closes the old handle, then lends the field to a call such as CreatePipe, which writes it
    // directly, without Normal.
    HANDLE* Ut() {
        Lukk();
        return &h_;
    }
    void Sett(HANDLE h) {
        Lukk();
        h_ = Normal(h);
    }
    void Lukk() {
        if (h_ != nullptr) {
            CloseHandle(h_);
            h_ = nullptr;
        }
    }

private:
    // Win32 has two "no handle" values; keep one.
    static HANDLE Normal(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : h; }
    HANDLE h_ = nullptr;
};

} // namespace PythonVert
