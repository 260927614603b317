// The index file's entries as `git ls-files -z --stage` lists them, read from the file's bytes:
// listing twenty thousand entries through git took longer than the rest of working out an
// Unstage All. Only the plain forms are read (versions 2 to 4, every entry in the one file):
// an index split in two, one holding folders of a sparse checkout, and anything this reader
// does not follow answer nothing, and git is asked instead. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace git::staging {

// The listing ("<mode> <id> <stage>\t<path>" records, each ended by NUL, in the file's order)
// of `index`, the bytes of an index file whose object ids are `id_size` bytes long (20 for
// SHA-1, 32 for SHA-256); nothing when the file is not one read here.
std::optional<std::string> stage_listing(std::string_view index, std::size_t id_size);

}  // namespace git::staging
