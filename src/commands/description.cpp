/*
 * Builds a machine-readable description of the commands and the named types they use, writes it as
 * JSON, and checks encoded values against it. Type texts such as "u32[] | null" are parsed into a
 * small tree that the JSON writer, the search for named types and the checker all walk. The
 * description starts from the catalogue, collects the type names that arguments and results
 * mention, and follows those types' fields until nothing new turns up. The type table, its name
 * index and the finished description are each built once, on first use, and only read afterwards.
 */
#include "commands/description.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "commands/catalogue.hpp"
#include "commands/named_types.hpp"

namespace commands::description {

using Json = nlohmann::ordered_json;

namespace {

// A type text parsed: its kind, the referenced name, and its inner types.
struct Type {
  // The default kind is unit, which is also what the text "null" parses to.
  enum class Kind { string, boolean, integer, number, unit, list, optional, map, tuple, reference } kind = Kind::unit;
  std::string name;  // integer width ("u32") or referenced type's name
  // Holds one entry for a list, an optional or a map (the map's value type), one per position for
  // a tuple, and none for the other kinds. The code that reads items[0] relies on this.
  std::vector<Type> items;
};

// Strips spaces only, not tabs or line breaks. The result views the caller's text, so it lives no
// longer than that text does.
std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Splits `A, B` at the commas that are not inside brackets.
std::vector<std::string_view> split_top(std::string_view text) {
  // The parts are views into the given text. There is at least one part, even for empty text.
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Depth counts square and angle brackets together, so a nested tuple or map keeps its own
    // commas: "[string, u32], i64" splits into "[string, u32]" and "i64", because the first comma
    // is met at depth 1 and the second at depth 0.
    if (text[i] == '[' || text[i] == '<') ++depth;
    if (text[i] == ']' || text[i] == '>') --depth;
    if (text[i] == ',' && depth == 0) {
      parts.push_back(trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The last part has no comma after it, so the loop never pushes it.
  parts.push_back(trim(text.substr(start)));
  return parts;
}

// The order of the tests sets how tightly the forms bind, so the outermost form has to be
// recognised first. "string[] | null" ends in " | null" and becomes an optional list, while
// "(string | null)[]" ends in "[]" and becomes a list whose item loses its parentheses on the next
// call and then becomes an optional.
Type parse(std::string_view text) {
  text = trim(text);
  using Kind = Type::Kind;
  if (text.starts_with("(") && text.ends_with(")")) return parse(text.substr(1, text.size() - 2));
  // The 7 is the length of " | null", with its leading space.
  if (text.ends_with(" | null")) return {Kind::optional, {}, {parse(text.substr(0, text.size() - 7))}};
  // Has to come before the tuple test: "[string, u32][]" also starts with "[" and ends with "]",
  // and would otherwise be cut open as a tuple instead of read as a list of tuples.
  if (text.ends_with("[]")) return {Kind::list, {}, {parse(text.substr(0, text.size() - 2))}};
  // Takes off the four characters of "map<" and the closing bracket. Only the value type is
  // written in the text, because keys are strings.
  if (text.starts_with("map<") && text.ends_with(">")) return {Kind::map, {}, {parse(text.substr(4, text.size() - 5))}};
  if (text.starts_with("[") && text.ends_with("]")) {
    Type tuple{Kind::tuple, {}, {}};
    for (auto part : split_top(text.substr(1, text.size() - 2))) tuple.items.push_back(parse(part));
    return tuple;
  }
  if (text == "string") return {Kind::string, {}, {}};
  if (text == "boolean") return {Kind::boolean, {}, {}};
  if (text == "number") return {Kind::number, {}, {}};
  if (text == "null") return {Kind::unit, {}, {}};
  // The spelling is kept as the name, since sign and width are read back from it later.
  if (text == "u32" || text == "u64" || text == "i32" || text == "i64") return {Kind::integer, std::string(text), {}};
  // Text that fits no other form becomes a reference, so a misspelt type does not fail here. It
  // goes unlisted when the description is built, and the checker reports it as having no
  // description.
  return {Kind::reference, std::string(text), {}};
}

// Recurses through the inner types. A reference is written by name and not expanded, so types that
// refer to each other cannot make this run forever.
Json type_json_of(const Type& type) {
  using Kind = Type::Kind;
  switch (type.kind) {
    case Kind::string: return Json{{"kind", "string"}};
    case Kind::boolean: return Json{{"kind", "boolean"}};
    case Kind::number: return Json{{"kind", "number"}};
    case Kind::unit: return Json{{"kind", "unit"}};
    case Kind::integer:
      // Sign and width come from the spelling: "u32" gives signed false and bits 32, "i64" gives
      // signed true and bits 64. This holds because parse creates integers from four spellings
      // only.
      return Json{{"kind", "integer"},
                  {"signed", type.name.front() == 'i'},
                  {"bits", type.name.substr(1) == "32" ? 32 : 64}};
    case Kind::list: return Json{{"kind", "list"}, {"item", type_json_of(type.items[0])}};
    case Kind::optional: return Json{{"kind", "optional"}, {"item", type_json_of(type.items[0])}};
    case Kind::map: return Json{{"kind", "map"}, {"key", Json{{"kind", "string"}}}, {"value", type_json_of(type.items[0])}};
    case Kind::tuple: {
      Json items = Json::array();
      for (const auto& item : type.items) items.push_back(type_json_of(item));
      return Json{{"kind", "tuple"}, {"items", std::move(items)}};
    }
    case Kind::reference: return Json{{"kind", "reference"}, {"name", type.name}};
  }
  // The switch covers each kind, so this only serves a value outside the enumeration.
  return Json{{"kind", "unit"}};
}

// The named types a type text mentions, in order.
void references(const Type& type, std::vector<std::string>& out) {
  // Repeats are kept, and an outer name comes before inner ones. The caller removes duplicates.
  if (type.kind == Type::Kind::reference) out.push_back(type.name);
  for (const auto& item : type.items) references(item, out);
}

// Raises the first letter and leaves the rest alone, so "newFile" becomes "NewFile". Under the
// camelCase rule, wire_name lowers that letter again and gives back the catalogue's spelling.
std::string pascal_case(std::string_view spelling) {
  std::string out(spelling);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// The enumerations and records the dispatcher decodes are declared in the catalogue; their
// descriptions take the variants and fields from there, so the two cannot drift apart. What the
// table lists for such a type only lends its texts, matched by name.
std::vector<NamedType> fill_from_catalogue(std::vector<NamedType> types) {
  // A member the table does not list gets an empty text, so something newly added to the catalogue
  // still appears, only undocumented.
  const auto text_of = [](const auto& listed, std::string_view name) {
    for (const auto& member : listed) {
      if (member.name == name) return member.doc;
    }
    return std::string_view{};
  };
  for (auto& type : types) {
    // Both the name and the shape must match. A type the catalogue does not declare keeps what the
    // table says about it.
    if (const auto* enumeration = catalogue::enumeration(type.name); enumeration && type.shape == Shape::enumeration) {
      std::vector<Variant> variants;
      for (auto spelling : enumeration->variants) {
        const std::string name = pascal_case(spelling);
        // Only the name and the text are filled in, so a value or fields listed in the table for
        // this variant are not carried over.
        variants.push_back(Variant{name, text_of(type.variants, name)});
      }
      // Replaced only after the loop, because text_of still reads the table's own list while the
      // new one is being built.
      type.variants = std::move(variants);
    }
    if (const auto* record = catalogue::record(type.name); record && type.shape == Shape::record) {
      std::vector<Field> fields;
      for (const auto& field : record->fields) {
        const std::string_view name = catalogue_field_name(field.key);
        // Optionality is folded into the type text here. A field that the table lists but the
        // catalogue lacks is dropped, since the loop follows the catalogue's fields.
        fields.push_back(Field{name, field.optional ? optional_type(field.type) : field.type, text_of(type.fields, name)});
      }
      type.fields = std::move(fields);
    }
  }
  return types;
}

// Documentation text in its line layout: each non-empty line begins with one space.
std::string layout(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  // The comparison includes the end of the text so that a closing line break still yields its
  // empty last line: "A\n" becomes " A\n". Empty text passes once, adds nothing and stays empty.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    // Testing start as well as out keeps a leading blank line. For "\nA" the output is still empty
    // on the second pass, but start is 1, so the break is written and the result is "\n A".
    if (!out.empty() || start > 0) out.push_back('\n');
    if (!line.empty()) {
      out.push_back(' ');
      out.append(line);
    }
    start = end + 1;
  }
  return out;
}

// Works in two passes: the first copies the commands and notes the type names they mention, the
// second turns those names into a list of types and widens it through their fields and variants.
Description build() {
  Description description;
  const auto& commands = catalogue::all();
  description.commands.reserve(commands.size());
  // Serves as the queue of the second pass. It may hold the same name many times.
  std::vector<std::string> reached;
  for (const auto& entry : commands) {
    Command command;
    command.asynchronous = entry.mode == catalogue::Mode::async;
    command.name = entry.name;
    command.fallible = entry.fallible;
    const std::string_view whole = command_documentation(entry.name);
    // The longer text wins outright when there is one; otherwise the catalogue's sentence is used.
    // Layout is applied here, so the JSON writer must use the text as it stands or each line would
    // gain a second space.
    command.doc = layout(whole.empty() ? entry.doc : whole);
    for (const auto& argument : entry.args) {
      // The name is stored in snake case, and to_json derives the key from it again with
      // camel_case.
      command.arguments.push_back(Argument{snake_case(argument.key), argument.optional ? optional_type(argument.type) : argument.type});
      // The type without its optional wrapping is enough here, since being optional adds no name.
      references(parse(argument.type), reached);
    }
    // When this is skipped the result stays unset, which is written as null and differs from a
    // result of type "null", written as kind unit.
    if (!declares_no_result(entry.name)) {
      command.result = entry.result;
      references(parse(entry.result), reached);
    }
    description.commands.push_back(std::move(command));
  }
  // Each named type once, in the order first met, then the types its fields reach.
  std::unordered_set<std::string> met;
  // Goes by index because the body appends to the same vector, which may move its storage and
  // would invalidate iterators. If a command mentions Outer, Outer has a field of type "Inner[]"
  // and Inner points back with "Outer | null", the queue grows to Outer, Inner, Outer; the third
  // entry is skipped and two types are listed.
  for (std::size_t i = 0; i < reached.size(); ++i) {
    // A copy, not a reference, because the appends below may reallocate the vector.
    const std::string name = reached[i];
    const NamedType* type = find_type(name);
    // Names without a description are passed over silently. The set of names already met is also
    // what ends the loop when types refer to each other in a circle.
    if (!type || !met.insert(name).second) continue;
    description.types.push_back(*type);
    for (const auto& field : type->fields) references(parse(field.type), reached);
    for (const auto& variant : type->variants) {
      // An empty value means the variant carries none. Parsing it would queue a reference with an
      // empty name.
      if (!variant.value.empty()) references(parse(variant.value), reached);
      for (const auto& field : variant.fields) references(parse(field.type), reached);
    }
  }
  return description;
}

// named_type_json writes null for a type without a rename rule before it gets here, so the empty
// string does not reach the output.
std::string_view rename_text(Rename rule) {
  switch (rule) {
    case Rename::camel_case: return "camelCase";
    case Rename::lowercase: return "lowercase";
    case Rename::none: return "";
  }
  return "";
}

// The owner is needed because the rename rule belongs to the type, not to the field: base_name
// under camelCase gets the key baseName.
Json field_json(const NamedType& owner, const Field& field) {
  Json out = Json::object();
  out["name"] = field.name;
  out["key"] = wire_name(owner, field.name);
  out["documentation"] = layout(field.doc);
  out["type"] = type_json(field.type);
  out["flatten"] = field.flatten;
  // Tells whether the key may be missing, not whether the value may be null. A "string | null"
  // field that is written every time has false here, while its type still has the kind optional.
  out["optional"] = field.skip_if_absent;
  out["skipIfAbsent"] = field.skip_if_absent;
  return out;
}

// Keys come out in the order they are assigned, because the JSON type keeps insertion order, so
// moving a line changes the output.
Json named_type_json(const NamedType& type) {
  Json out = Json::object();
  out["name"] = type.name;
  out["module"] = type.module;
  out["documentation"] = layout(type.doc);
  out["generics"] = Json::array();
  out["shape"] = type.shape == Shape::record ? "record" : "enumeration";
  Json attributes = Json::object();
  // A missing rule is an explicit null, so the attribute is present either way.
  if (type.rename == Rename::none) {
    attributes["renameAll"] = nullptr;
  } else {
    attributes["renameAll"] = Json{{"serialize", rename_text(type.rename)}, {"deserialize", rename_text(type.rename)}};
  }
  switch (type.tagging) {
    case Tagging::none: attributes["tag"] = nullptr; break;
    // Only this form has a content key. The others leave it out rather than writing null.
    case Tagging::kind_value: attributes["tag"] = "kind"; attributes["content"] = "value"; break;
    case Tagging::kind_only: attributes["tag"] = "kind"; break;
  }
  attributes["numbersChecked"] = type.numbers_checked;
  out["attributes"] = std::move(attributes);
  if (type.shape == Shape::record) {
    Json fields = Json::array();
    for (const auto& field : type.fields) fields.push_back(field_json(type, field));
    out["fields"] = std::move(fields);
    // A record ends here and has no variants key, just as an enumeration has no fields key.
    return out;
  }
  Json variants = Json::array();
  for (const auto& variant : type.variants) {
    Json entry = Json::object();
    entry["name"] = variant.name;
    entry["key"] = wire_name(type, variant.name);
    entry["documentation"] = layout(variant.doc);
    // A single value is looked at before named fields, so a variant that had both would be
    // described by its value alone.
    if (!variant.value.empty()) {
      entry["data"] = Json{{"kind", "unnamed"}, {"type", type_json(variant.value)}};
    } else if (!variant.fields.empty()) {
      Json fields = Json::array();
      // The fields of a variant follow the rename rule of the enumeration that holds them.
      for (const auto& field : variant.fields) fields.push_back(field_json(type, field));
      entry["data"] = Json{{"kind", "named"}, {"fields", std::move(fields)}};
    } else {
      entry["data"] = nullptr;
    }
    variants.push_back(std::move(entry));
  }
  out["variants"] = std::move(variants);
  return out;
}

}  // namespace

// Drops underscores and raises the letter after each one, and lowers the very first letter, so it
// serves both field names and variant names: pull_request_id becomes pullRequestId and NewFile
// becomes newFile.
std::string camel_case(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  bool upper = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '_') {
      upper = true;
      continue;
    }
    // Goes by position in the input, not the output: after a leading underscore the next letter is
    // raised, so "_name" gives "Name".
    if (i == 0) {
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else {
      // A digit passes through unchanged but still uses up the pending capital, so line_2 becomes
      // line2.
      out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    }
    upper = false;
  }
  return out;
}

// Puts an underscore before each capital and lowers it: layerCount becomes layer_count and aID
// becomes a_i_d. For a key without underscores camel_case undoes this exactly, which to_json
// depends on to restore argument keys.
std::string snake_case(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 4);
  for (const char c : key) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      out.push_back('_');
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The one place where a declared name becomes the name used in JSON, for fields and variants
// alike. The description and the checker both call it, so they agree on the keys.
std::string wire_name(const NamedType& type, std::string_view declared) {
  switch (type.rename) {
    case Rename::camel_case: return camel_case(declared);
    // Only changes case. Underscores stay and words are not marked, so NewFile becomes newfile.
    case Rename::lowercase: {
      std::string out(declared);
      for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return out;
    }
    case Rename::none: return std::string(declared);
  }
  return std::string(declared);
}

const std::vector<NamedType>& named_types() {
  // Filled once and never changed afterwards, which keeps the pointers given out by find_type
  // valid.
  static const std::vector<NamedType> types = fill_from_catalogue(named_type_table());
  return types;
}

// Returns null for an unknown name, so callers have to test the result.
const NamedType* find_type(std::string_view name) {
  static const std::unordered_map<std::string_view, const NamedType*> by_name = [] {
    std::unordered_map<std::string_view, const NamedType*> map;
    // The keys and pointers refer into the static table, so nothing is copied. If a name occurs
    // twice, emplace keeps the first entry.
    for (const auto& type : named_types()) map.emplace(type.name, &type);
    return map;
  }();
  auto found = by_name.find(name);
  return found == by_name.end() ? nullptr : found->second;
}

const Description& get() {
  // The first call does the whole build; later calls return the same object.
  static const Description description = build();
  return description;
}

Json type_json(std::string_view type) { return type_json_of(parse(type)); }

Json to_json(const Description& description) {
  Json commands = Json::array();
  for (const auto& command : description.commands) {
    Json entry = Json::object();
    entry["asynchronous"] = command.asynchronous;
    entry["name"] = command.name;
    // Already laid out by build, unlike the texts of types and fields, which are laid out as they
    // are written.
    entry["documentation"] = command.doc;
    entry["deprecation"] = nullptr;
    Json arguments = Json::array();
    for (const auto& argument : command.arguments) {
      arguments.push_back(Json{{"name", argument.name}, {"key", camel_case(argument.name)}, {"type", type_json(argument.type)}});
    }
    entry["arguments"] = std::move(arguments);
    // Tested before fallible, so a command that declares no result is written as null even if it
    // can fail.
    if (!command.result) {
      entry["result"] = nullptr;
    } else if (command.fallible) {
      // A failure is described as a string for each fallible command, so only the success type
      // varies.
      entry["result"] = Json{{"kind", "result"}, {"ok", type_json(*command.result)}, {"error", Json{{"kind", "string"}}}};
    } else {
      entry["result"] = type_json(*command.result);
    }
    commands.push_back(std::move(entry));
  }
  Json types = Json::array();
  for (const auto& type : description.types) types.push_back(named_type_json(type));
  Json out = Json::object();
  out["commands"] = std::move(commands);
  out["types"] = std::move(types);
  return out;
}

// ---- Checking an encoder's JSON against the description ----

namespace {

struct Checker {
  // Borrowed from the caller and may be null, in which case no names are recorded.
  std::vector<std::string>* seen;

  std::optional<std::string> fail(const std::string& path, const std::string& what) const {
    return path + ": " + what;
  }

  // Returns the first mismatch, or nothing when the value fits. The path grows on the way down, so
  // an error in the third entry of a list called items ends in "items[2]".
  std::optional<std::string> value(const Type& type, const Json& json, const std::string& path) {
    using Kind = Type::Kind;
    switch (type.kind) {
      case Kind::string:
        if (!json.is_string()) return fail(path, "expected a string, got " + json.dump());
        return std::nullopt;
      case Kind::boolean:
        if (!json.is_boolean()) return fail(path, "expected a boolean, got " + json.dump());
        return std::nullopt;
      case Kind::integer:
        // A number held as floating point is refused even if it is whole, so 3.0 fails where 3
        // passes.
        if (!json.is_number_integer()) return fail(path, "expected an integer, got " + json.dump());
        // The library may hold a non-negative number in its signed form, so the stored kind alone
        // proves nothing and the value has to be looked at: 5 passes either way and -1 fails.
        if (type.name.front() == 'u' && json.is_number_integer() && !json.is_number_unsigned() && json.get<std::int64_t>() < 0)
          return fail(path, "expected an unsigned integer, got " + json.dump());
        return std::nullopt;
      case Kind::number:
        // Integers pass here too, since the library counts them as numbers.
        if (!json.is_number()) return fail(path, "expected a number, got " + json.dump());
        return std::nullopt;
      case Kind::unit:
        if (!json.is_null()) return fail(path, "expected null, got " + json.dump());
        return std::nullopt;
      case Kind::optional:
        // Null has to be accepted before the inner type is tried, because that type would usually
        // refuse it.
        if (json.is_null()) return std::nullopt;
        return value(type.items[0], json, path);
      case Kind::list:
        if (!json.is_array()) return fail(path, "expected an array, got " + json.dump());
        for (std::size_t i = 0; i < json.size(); ++i) {
          if (auto error = value(type.items[0], json[i], path + "[" + std::to_string(i) + "]")) return error;
        }
        return std::nullopt;
      case Kind::map:
        if (!json.is_object()) return fail(path, "expected an object, got " + json.dump());
        for (const auto& [key, item] : json.items()) {
          if (auto error = value(type.items[0], item, path + "." + key)) return error;
        }
        return std::nullopt;
      case Kind::tuple:
        // The length is compared first, so the loop below can index the types by the position of
        // the value.
        if (!json.is_array() || json.size() != type.items.size())
          return fail(path, "expected an array of " + std::to_string(type.items.size()) + ", got " + json.dump());
        for (std::size_t i = 0; i < json.size(); ++i) {
          if (auto error = value(type.items[i], json[i], path + "[" + std::to_string(i) + "]")) return error;
        }
        return std::nullopt;
      case Kind::reference: return named(type.name, json, path);
    }
    return std::nullopt;
  }

  // The keys a record's fields write, in order, flattened fields expanded in place; checks
  // each value and answers how many keys of `json` (from `index`) were consumed.
  std::optional<std::string> fields(const NamedType& owner, const std::vector<Field>& list, const Json& json,
                                    const std::vector<std::string>& keys, std::size_t& index, const std::string& path) {
    // Declared fields and written keys are walked side by side, so order counts as well as
    // presence. Index is shared with the nested calls and points at the next key not yet accounted
    // for.
    for (const auto& field : list) {
      const std::string key = wire_name(owner, field.name);
      // A flattened field has no key of its own: the inner record's fields sit at this level,
      // under the inner type's own rename rule, and carry on from the same index.
      if (field.flatten) {
        const Type inner = parse(field.type);
        const NamedType* flattened = inner.kind == Type::Kind::reference ? find_type(inner.name) : nullptr;
        if (!flattened || flattened->shape != Shape::record) return fail(path, "flattened field " + key + " is not a record");
        // Flattened types do not pass through named, so they are recorded here.
        mark(flattened->name);
        if (auto error = fields(*flattened, flattened->fields, json, keys, index, path)) return error;
        continue;
      }
      if (index >= keys.size() || keys[index] != key) {
        // A missing optional key leaves index where it is, so the next field is compared with the
        // same key. With fields root, name and path, where name may be absent, the keys root and
        // path match: name is skipped at position 1 and path is then found there.
        if (field.skip_if_absent) continue;
        return fail(path, "expected key \"" + key + "\" at position " + std::to_string(index) + ", found " +
                              (index < keys.size() ? "\"" + keys[index] + "\"" : std::string("the end")));
      }
      const Json& item = json.at(key);
      // A field that may be left out has one way to be absent, so a null under its key is an error
      // even if its type would allow null.
      if (field.skip_if_absent && item.is_null()) return fail(path + "." + key, "an absent value is left out, not null");
      if (auto error = value(parse(field.type), item, path + "." + key)) return error;
      ++index;
    }
    return std::nullopt;
  }

  void mark(std::string_view name) {
    if (!seen) return;
    // Keeps each name once, in the order first met.
    if (std::find(seen->begin(), seen->end(), name) == seen->end()) seen->emplace_back(name);
  }

  std::optional<std::string> named(const std::string& name, const Json& json, const std::string& path) {
    const NamedType* type = find_type(name);
    if (!type) return fail(path, "no description of " + name);
    mark(type->name);
    // At the top there is no path yet, so the type's name starts it and an error still says where
    // it belongs.
    const std::string here = path.empty() ? name : path;
    if (type->shape == Shape::record) {
      if (!json.is_object()) return fail(here, "expected an object, got " + json.dump());
      // The keys are copied in the order they were written, which the ordered JSON type preserves
      // and the position checks need.
      std::vector<std::string> keys;
      for (const auto& [key, item] : json.items()) keys.push_back(key);
      std::size_t index = 0;
      if (auto error = fields(*type, type->fields, json, keys, index, here)) return error;
      // Whatever the fields did not use up is unknown or out of place.
      if (index < keys.size()) return fail(here, "key \"" + keys[index] + "\" is not described");
      return std::nullopt;
    }
    // Without tagging, a variant is written as a bare string holding its wire name.
    if (type->tagging == Tagging::none) {
      if (!json.is_string()) return fail(here, "expected a variant's name, got " + json.dump());
      for (const auto& variant : type->variants) {
        if (wire_name(*type, variant.name) == json.get<std::string>()) return std::nullopt;
      }
      return fail(here, "\"" + json.get<std::string>() + "\" is not a variant of " + name);
    }
    // The tests run left to right, so at is reached only once the key is known to exist.
    if (!json.is_object() || !json.contains("kind") || !json.at("kind").is_string())
      return fail(here, "expected an object tagged by kind, got " + json.dump());
    const std::string kind = json.at("kind").get<std::string>();
    const auto variant = std::find_if(type->variants.begin(), type->variants.end(),
                                      [&](const Variant& v) { return wire_name(*type, v.name) == kind; });
    if (variant == type->variants.end()) return fail(here, "\"" + kind + "\" is not a variant of " + name);
    std::vector<std::string> keys;
    for (const auto& [key, item] : json.items()) keys.push_back(key);
    // There is at least one key, since kind was found above. Its place matters because the rest is
    // checked by position.
    if (keys.front() != "kind") return fail(here, "the tag kind comes first");
    // Starts past the tag, which is already checked.
    std::size_t index = 1;
    if (type->tagging == Tagging::kind_value) {
      // A variant without data is the tag alone; a value key holding null would be refused.
      if (variant->value.empty()) {
        if (keys.size() != 1) return fail(here, "variant " + kind + " carries no value");
        return std::nullopt;
      }
      // Exactly two keys, in this order: the tag, then value.
      if (keys.size() != 2 || keys[1] != "value") return fail(here, "variant " + kind + " carries its data under value");
      return value(parse(variant->value), json.at("value"), here + ".value");
    }
    // Here the variant's fields stand beside the tag in the same object instead of under a key of
    // their own.
    if (auto error = fields(*type, variant->fields, json, keys, index, here)) return error;
    if (index < keys.size()) return fail(here, "key \"" + keys[index] + "\" is not described");
    return std::nullopt;
  }
};

}  // namespace

// An empty result means the value fits the type. Names are added to seen without clearing it, so
// one list can gather the types met over several calls, and a null pointer turns the recording
// off.
std::optional<std::string> check_value(std::string_view type, const Json& value, std::vector<std::string>* seen) {
  Checker checker{seen};
  return checker.value(parse(type), value, "");
}

}  // namespace commands::description
