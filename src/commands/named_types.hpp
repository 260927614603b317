// The tables the typed description is built from beside the catalogue: every record and
// enumeration the interface reaches, with its documentation and JSON rules, and the
// commands' documentation beyond their summary sentence. Read once by the description.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/description.hpp"

namespace commands::description {

std::vector<NamedType> named_type_table();
// The forges', chains', stacks' and pruning's part of it, last in the table.
std::vector<NamedType> forge_named_types();

// A command's whole documentation, summary first, where it runs beyond the catalogue's
// summary sentence or the catalogue has none; else empty.
std::string_view command_documentation(std::string_view command);
// One command's whole documentation, summary first.
struct CommandText {
  std::string_view command;
  std::string_view text;
};
// Those of the commands of the window and the desktop, the forge and stacks.
std::span<const CommandText> app_command_texts();

// True for the command that declares no result at all (it still answers null).
bool declares_no_result(std::string_view command);

// A catalogue field key's declared name: `startLine` -> `start_line`.
std::string_view catalogue_field_name(std::string_view key);
// `T` -> `T | null`, kept for the life of the process.
std::string_view optional_type(std::string_view type);

}  // namespace commands::description
