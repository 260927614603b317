// The working-tree file in the form git would store it. Git turns CRLF line ends into LF
// on the way into the index when the attributes or `core.autocrlf` ask for it; a diff or a
// line patch against the index must compare that form, or every line of such a file shows
// as changed. Git itself says what it would store (the hash of the cleaned bytes); the
// conversion is reproduced here and checked against that hash, never guessed.
#pragma once

#include <string>
#include <string_view>

#include "git/repository.hpp"

namespace git::diff {

struct StoredForm {
  std::string bytes;
  // False when git would store something else that this cannot reproduce (a clean
  // filter, `ident`, an encoding): `bytes` are then the file's own.
  bool is_git_form = true;
};

// Every CRLF pair as a lone LF; a CR elsewhere stays (git's own clean conversion).
std::string without_crlf(std::string_view bytes);

// The object name git gives a blob of these bytes, in the repository's hash (`hex_length`
// 40 for SHA-1, 64 for SHA-256); empty for any other length.
std::string blob_name(std::string_view bytes, std::size_t hex_length);

// The stored form of the working-tree file `path` whose bytes are `bytes`. Bytes without a
// CRLF pair cannot change by line-end conversion and are answered as they are, with no git
// run; otherwise one `git hash-object --path` run says which form git stores.
runtime::Task<Result<StoredForm>> stored_form(const Repository& repo, const std::string& path, std::string bytes);

}  // namespace git::diff
