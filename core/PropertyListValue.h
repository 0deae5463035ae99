#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Date.h"

namespace tidlow {

/// One value of a property list: a Boolean, an integer, a real number, a text, bytes, a date, an array or a
/// dictionary with text keys. A plain value: copies are deep, equality compares the whole tree.
class PropertyListValue {
public:
    /// A real number. `singlePrecision` asks the binary writer for 4 bytes instead of 8; a reader sets it
    /// for a 4-byte real. Equality compares the number only (NaN never equals anything).
    struct Real {
        double value = 0;
        bool singlePrecision = false;
        bool operator==(const Real& other) const { return value == other.value; }
    };
    using Data = std::vector<uint8_t>;
    using Array = std::vector<PropertyListValue>;
    /// Entries in their order; keys are unique (the binary reader refuses a repeated key).
    using Dictionary = std::vector<std::pair<std::string, PropertyListValue>>;

    PropertyListValue() : storage_(false) {}
    PropertyListValue(bool value) : storage_(value) {}
    PropertyListValue(int64_t value) : storage_(value) {}
    PropertyListValue(int value) : storage_(int64_t{value}) {}
    PropertyListValue(Real value) : storage_(value) {}
    PropertyListValue(double value) : storage_(Real{value, false}) {}
    PropertyListValue(float value) : storage_(Real{value, true}) {}
    /// UTF-8 text.
    PropertyListValue(std::string value) : storage_(std::move(value)) {}
    PropertyListValue(const char* value) : storage_(std::string(value)) {}
    PropertyListValue(Data value) : storage_(std::move(value)) {}
    PropertyListValue(Date value) : storage_(value) {}
    PropertyListValue(Array value) : storage_(std::move(value)) {}
    PropertyListValue(Dictionary value) : storage_(std::move(value)) {}

    bool isBool() const { return std::holds_alternative<bool>(storage_); }
    bool isInteger() const { return std::holds_alternative<int64_t>(storage_); }
    bool isReal() const { return std::holds_alternative<Real>(storage_); }
    bool isString() const { return std::holds_alternative<std::string>(storage_); }
    bool isData() const { return std::holds_alternative<Data>(storage_); }
    bool isDate() const { return std::holds_alternative<Date>(storage_); }
    bool isArray() const { return std::holds_alternative<Array>(storage_); }
    bool isDictionary() const { return std::holds_alternative<Dictionary>(storage_); }

    /// The value of the matching kind; std::bad_variant_access for another kind.
    bool boolValue() const { return std::get<bool>(storage_); }
    int64_t integerValue() const { return std::get<int64_t>(storage_); }
    Real realValue() const { return std::get<Real>(storage_); }
    const std::string& stringValue() const { return std::get<std::string>(storage_); }
    const Data& dataValue() const { return std::get<Data>(storage_); }
    Date dateValue() const { return std::get<Date>(storage_); }
    const Array& arrayValue() const { return std::get<Array>(storage_); }
    const Dictionary& dictionaryValue() const { return std::get<Dictionary>(storage_); }

    /// The value under `key` in a dictionary, or nullptr when this is no dictionary or has no such key.
    const PropertyListValue* find(std::string_view key) const;

    bool operator==(const PropertyListValue&) const = default;

private:
    std::variant<bool, int64_t, Real, std::string, Data, Date, Array, Dictionary> storage_;
};

} // namespace tidlow
