// The builders the tables of named types are written with: a record, an enumeration with or
// without data, and the attributes that set one apart from the ordinary camelCase encoding.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "commands/description.hpp"

namespace commands::description::builders {

inline NamedType record(std::string_view module, std::string_view name, std::string_view doc, std::vector<Field> fields = {}) {
  return NamedType{module, name, doc, Shape::record, Rename::camel_case, Tagging::none, false, std::move(fields), {}};
}

inline NamedType unit_enum(std::string_view module, std::string_view name, std::string_view doc,
                    std::vector<Variant> variants = {}) {
  return NamedType{module, name, doc, Shape::enumeration, Rename::camel_case, Tagging::none, false, {}, std::move(variants)};
}

inline NamedType tagged(std::string_view module, std::string_view name, std::string_view doc, Tagging tagging,
                 std::vector<Variant> variants) {
  return NamedType{module, name, doc, Shape::enumeration, Rename::camel_case, tagging, false, {}, std::move(variants)};
}

inline NamedType checked(NamedType type) {
  type.numbers_checked = true;
  return type;
}

inline NamedType declared_names(NamedType type) {
  type.rename = Rename::none;
  return type;
}

inline NamedType lowercase(NamedType type) {
  type.rename = Rename::lowercase;
  return type;
}

}  // namespace commands::description::builders
