// The host's own exceptions. They are deliberately not derived from
// std::exception: code that catches standard exceptions does not catch them.
#pragma once

#include <string>
#include <utility>

namespace GS {

class Exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    virtual ~Exception() = default;
    const std::string& Message() const { return message_; }

private:
    std::string message_;
};

class NullPointerException : public Exception {
public:
    NullPointerException() : Exception("Null pointer.") {}
};

class BadCastException : public Exception {
public:
    BadCastException() : Exception("Bad cast.") {}
};

} // namespace GS
