// The host's script objects, functions and values, as the embedded browser
// hands them to native code. A script function is backed by a native callable
// that takes one argument (possibly empty) and answers one value.
#pragma once

#include "ArchicadHost/Ref.hpp"
#include "ArchicadHost/UniString.hpp"

#include <functional>
#include <vector>

namespace JS {

class Base {
public:
    virtual ~Base() = default;
};

class Value : public Base {
public:
    enum Type { UNDEFINED, NULLTYPE, BOOL, DOUBLE, STRING };

    Value() = default; // undefined
    explicit Value(const GS::UniString& text) : type_(STRING), text_(text) {}
    explicit Value(const wchar_t* text) : type_(STRING), text_(text) {}
    // A narrow text would silently become a Boolean; say which encoding it has.
    Value(const char*) = delete;
    explicit Value(double number) : type_(DOUBLE), number_(number) {}
    explicit Value(bool flag) : type_(BOOL), flag_(flag) {}
    static Value Null() {
        Value v;
        v.type_ = NULLTYPE;
        return v;
    }

    Type GetType() const { return type_; }
    const GS::UniString& GetString() const { return text_; }
    double GetDouble() const { return number_; }
    bool GetBool() const { return flag_; }

private:
    Type type_ = UNDEFINED;
    GS::UniString text_;
    double number_ = 0.0;
    bool flag_ = false;
};

class Function : public Base {
public:
    using Callable = std::function<GS::Ref<Base>(GS::Ref<Base>)>;
    Function(const GS::UniString& name, Callable callable) : name_(name), callable_(std::move(callable)) {}

    const GS::UniString& GetName() const { return name_; }
    // Runs the native callable; what it throws leaves this call.
    GS::Ref<Base> Call(GS::Ref<Base> argument) const { return callable_(std::move(argument)); }

private:
    GS::UniString name_;
    Callable callable_;
};

class Object : public Base {
public:
    explicit Object(const GS::UniString& name) : name_(name) {}

    const GS::UniString& GetName() const { return name_; }
    void AddItem(GS::Ref<Base> item) { items_.push_back(std::move(item)); }
    const std::vector<GS::Ref<Base>>& GetItems() const { return items_; }

private:
    GS::UniString name_;
    std::vector<GS::Ref<Base>> items_;
};

} // namespace JS
