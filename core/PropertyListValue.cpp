/*
 * Looks up a dictionary key by a linear scan over the entries, which are kept in their order.
 */
#include "PropertyListValue.h"

namespace tidlow {

const PropertyListValue* PropertyListValue::find(std::string_view key) const {
    if (!isDictionary()) return nullptr;
    for (const auto& [k, v] : dictionaryValue())
        if (k == key) return &v;
    return nullptr;
}

} // namespace tidlow
