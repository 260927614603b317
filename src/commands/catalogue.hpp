// The complete vocabulary of the interface: every command with its mode, argument keys and
// types, result type and documentation. It is the one place a command is declared; the
// dispatcher decodes against it, velmor-cli lists it, and the interface's call layer is
// generated from its JSON form. Immutable, built on first use, lives for the process.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace commands::catalogue {

enum class Mode { sync, async };

// Type texts are a small language: string, boolean, u32, u64, null, T[], map<T> (an object
// with text keys), `T | null` (results only), and the name of a record or enumeration.
struct Argument {
  std::string_view key;   // camelCase wire key
  std::string_view type;
  bool optional = false;  // absent and null both mean "not given"
};

struct Command {
  int position = 0;  // 1..148, the registration order
  std::string_view name;
  Mode mode = Mode::async;
  std::vector<Argument> args;
  std::string_view result;
  bool fallible = true;  // may answer an error text
  int owner = 0;         // the subsystem that implements the body
  // What the host supplies instead of the request: "app", "window", or a managed state's
  // name ("MenuActions", "Watchers", "Polls").
  std::vector<std::string_view> injected;
  std::string_view doc;  // the summary sentence, or empty
};

// A unit enumeration as an argument: the wire spellings of its variants, in order.
struct Enumeration {
  std::string_view name;
  std::vector<std::string_view> variants;
};

// A record as an argument: its fields in declaration order (the positional form of the
// record follows this order).
struct Record {
  std::string_view name;
  std::vector<Argument> fields;
};

inline constexpr std::size_t shortest_name = 4;
inline constexpr std::size_t longest_name = 41;

// Every command, in catalogue order.
const std::vector<Command>& all();

// The command with exactly this name, or null. Allocates nothing.
const Command* find(std::string_view name);

const Enumeration* enumeration(std::string_view name);
const Record* record(std::string_view name);
const std::vector<Enumeration>& enumerations();
const std::vector<Record>& records();

}  // namespace commands::catalogue
