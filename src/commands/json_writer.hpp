// Writes one answer's JSON text straight into a buffer, for answers too long to build as a
// JSON tree first (a long file's diff, a merge view). Strings come out byte for byte as
// encode() writes them, invalid UTF-8 replaced the same way; keys and punctuation are the
// caller's, written as they are. One writer per answer, then taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace commands {

class JsonWriter {
 public:
  // Reserves `expected` bytes: a long answer then never grows (each growth copies all that
  // was written), and reserved pages never written are never touched.
  explicit JsonWriter(std::size_t expected = 0);

  // Text that is already JSON: keys with their quotes, punctuation, literals.
  void raw(std::string_view json) { out_.append(json); }
  void raw(char c) { out_.push_back(c); }

  void number(std::size_t value);
  void signed_number(std::int64_t value);
  // A JSON string of `text`; invalid UTF-8 becomes U+FFFD as in encode().
  void string(std::string_view text);
  // The inside of a JSON string, without its quotes: one string written in several parts.
  void string_part(std::string_view text);

  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace commands
