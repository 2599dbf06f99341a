// The host's counted reference and its cast test. The count is a plain
// integer: references are made and dropped on the host's UI thread only.
#pragma once

#include "ArchicadHost/Exceptions.hpp"

#include <cstddef>
#include <utility>

namespace GS {

template <class T> class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // Takes ownership of a freshly made object.
    explicit Ref(T* object) : object_(object), count_(object != nullptr ? new long(1) : nullptr) {}
    Ref(const Ref& other) : object_(other.object_), count_(other.count_) { Retain(); }
    Ref(Ref&& other) noexcept : object_(other.object_), count_(other.count_) {
        other.object_ = nullptr;
        other.count_ = nullptr;
    }
    template <class U> Ref(const Ref<U>& other) : object_(other.object_), count_(other.count_) { Retain(); }
    ~Ref() { Release(); }

    Ref& operator=(Ref other) noexcept {
        std::swap(object_, other.object_);
        std::swap(count_, other.count_);
        return *this;
    }

    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    T* Get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool operator==(std::nullptr_t) const { return object_ == nullptr; }
    long Count() const { return count_ != nullptr ? *count_ : 0; }

private:
    template <class U> friend class Ref;
    template <class To, class From> friend Ref<To> DynamicCast(const Ref<From>& from);

    Ref(T* object, long* count) : object_(object), count_(count) { Retain(); }
    void Retain() {
        if (count_ != nullptr) {
            ++*count_;
        }
    }
    void Release() {
        if (count_ != nullptr && --*count_ == 0) {
            delete object_;
            delete count_;
        }
        object_ = nullptr;
        count_ = nullptr;
    }

    T* object_ = nullptr;
    long* count_ = nullptr;
};

// The host's cast test: an empty reference casts to an empty one; an object
// that is not a `To` raises BadCastException ("Bad cast.").
template <class To, class From> Ref<To> DynamicCast(const Ref<From>& from) {
    if (from.object_ == nullptr) {
        return Ref<To>();
    }
    To* cast = dynamic_cast<To*>(from.object_);
    if (cast == nullptr) {
        throw BadCastException();
    }
    return Ref<To>(cast, from.count_);
}

} // namespace GS
