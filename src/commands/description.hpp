// The typed description of the command interface: every command with its arguments and
// result, and every record and enumeration those reach, with documentation and the rules by
// which each is written as JSON. The interface's type declarations are generated from it
// (`velmor-cli describe`). Built once from the catalogue and the named-type table; immutable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace commands::description {

// Types are written in the catalogue's small language: string, boolean, u32, u64, i32,
// number (a plain number: an integer judged to stay far below 2^53), null (nothing),
// T[], map<T> (an object with text keys), `T | null`, a tuple `[A, B]`, and a type's name.

struct Field {
  std::string_view name;  // declared snake_case name; its camelCase form is the key
  std::string_view type;
  std::string_view doc = {};
  bool flatten = false;         // its fields appear directly in the enclosing object
  bool skip_if_absent = false;  // an absent value leaves the key out instead of writing null
};

struct Variant {
  std::string name;            // declared PascalCase name
  std::string_view doc = {};
  std::string_view value = {};  // the type of its one unnamed value, or empty
  std::vector<Field> fields = {};  // or its named fields
};

enum class Shape { record, enumeration };
// How an enumeration with data is written: `kind` with `value` beside it, or `kind` with the
// variant's named fields beside it.
enum class Tagging { none, kind_value, kind_only };
enum class Rename { camel_case, lowercase, none };

struct NamedType {
  std::string_view module;
  std::string_view name;
  std::string_view doc;
  Shape shape = Shape::record;
  Rename rename = Rename::camel_case;
  Tagging tagging = Tagging::none;
  // Set where the type's integers of 64 bits (line numbers, counts, dates) are judged to stay
  // far below 2^53, so the interface may read them as plain numbers.
  bool numbers_checked = false;
  std::vector<Field> fields = {};
  std::vector<Variant> variants = {};
};

struct Argument {
  std::string name;  // snake_case
  std::string_view type;
};

struct Command {
  bool asynchronous = false;
  std::string_view name;
  std::string doc;  // one space before every non-empty line; paragraphs apart by an empty line
  std::vector<Argument> arguments;
  // The value type; absent for the one command that declares no result.
  std::optional<std::string_view> result;
  bool fallible = true;  // the result is the value or an error text
};

struct Description {
  std::vector<Command> commands;  // registration order
  std::vector<NamedType> types;   // in the order first reached from the commands
};

// Built once, on first use.
const Description& get();

// Every named type of the interface, in table order, whether a command reaches it or not.
const std::vector<NamedType>& named_types();

const NamedType* find_type(std::string_view name);

// `co_authors` -> `coAuthors`, `TookInRemoteWorkFirst` -> `tookInRemoteWorkFirst`.
std::string camel_case(std::string_view name);
// `coAuthors` -> `co_authors`.
std::string snake_case(std::string_view key);
// A field's or variant's JSON key under the type's rename rule.
std::string wire_name(const NamedType& type, std::string_view declared);

// The description as JSON, for the interface's type generator.
nlohmann::ordered_json to_json(const Description& description);
// One type text in structured form: {"kind": "list", "item": {...}} and so on.
nlohmann::ordered_json type_json(std::string_view type);

// Whether `value` is what the description says an encoder writes for the named type: keys
// and their order, tags, flattened fields, skipped absent fields, variant spellings, nested
// types. Answers the first disagreement, with its path, or nothing. Every named type the
// walk meets is added to `seen`.
std::optional<std::string> check_value(std::string_view type, const nlohmann::ordered_json& value,
                                       std::vector<std::string>* seen = nullptr);

}  // namespace commands::description
