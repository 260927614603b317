// Writes one answer's JSON text straight into a buffer, for answers too long to build as a
// JSON tree first (a long file's diff, a merge view). Strings come out byte for byte as
// encode() writes them, invalid UTF-8 replaced the same way; keys and punctuation are the
// caller's, written as they are. One writer per answer, then taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace commands {

// Takes an answer's text piece by piece, in order, while it is written; what the writer
// hands over last (take) ends it. Offered by a host that sends an answer on as it comes
// (velmor-cli prints it), so that a long answer is never held whole: its pages are memory
// the process would otherwise touch once and only to copy out.
using AnswerPieces = std::function<void(std::string_view piece)>;

class JsonWriter {
 public:
  // Reserves `expected` bytes: a long answer then never grows (each growth copies all that
  // was written), and reserved pages never written are never touched. With `pieces`, the
  // text goes to them in pieces of about kPiece bytes instead, through one buffer of that
  // size, and take() answers the last piece.
  explicit JsonWriter(std::size_t expected = 0, AnswerPieces pieces = {});

  static constexpr std::size_t kPiece = 64 << 10;

  // Text that is already JSON: keys with their quotes, punctuation, literals.
  void raw(std::string_view json) {
    out_.append(json);
    if (out_.size() >= full_) pass_on();
  }
  void raw(char c) {
    out_.push_back(c);
    if (out_.size() >= full_) pass_on();
  }

  // JSON written elsewhere (by another writer, on another thread), taken as it is: with
  // `pieces` it is passed on as one piece rather than copied through the buffer.
  void written(std::string json);

  void number(std::size_t value);
  void signed_number(std::int64_t value);
  // A JSON string of `text`; invalid UTF-8 becomes U+FFFD as in encode().
  void string(std::string_view text);
  // The inside of a JSON string, without its quotes: one string written in several parts.
  void string_part(std::string_view text);

  std::string take() { return std::move(out_); }

 private:
  void pass_on();

  std::string out_;
  AnswerPieces pieces_;
  std::size_t full_ = std::numeric_limits<std::size_t>::max();  // the size that is passed on
};

}  // namespace commands
