/*
 * Packs a list of records into one JSON object by appending each field to a shared string as it
 * comes and joining the parts in take; nothing checks the fields against the keys, so the caller
 * must give them in order.
 */
#include "commands/record_columns.hpp"

#include <charconv>

#include "base/text.hpp"
#include "base/utf16.hpp"
#include "commands/json_writer.hpp"

namespace commands {

RecordColumns::RecordColumns(std::initializer_list<std::pair<std::string_view, char>> keys,
                             std::size_t expected_count) {
  JsonWriter head;
  head.raw(",\"keys\":[");
  std::string kinds;
  bool first = true;
  std::size_t texts = 0;
  for (const auto& [key, kind] : keys) {
    if (!first) head.raw(',');
    first = false;
    head.string(key);
    kinds += kind;
    if (kind == 't') ++texts;
  }
  head.raw("],\"kinds\":");
  head.string(kinds);
  head_ = head.take();
  lengths_.reserve(expected_count * texts * 4);
  flags_.reserve(expected_count * (keys.size() - texts));
}

void RecordColumns::text(std::string_view value) {
  std::string replaced;
  // Replaced before the length is counted, so that the count fits the text really stored; value
  // then points into replaced, which is why that is declared outside the block.
  if (!text::is_utf8(value)) {
    replaced = text::lossy(value);
    value = replaced;
  }
  text_.append(value);
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, text::utf16_units(value)).ptr;
  // No comma before the first length: 5 and then 12 give 5,12.
  if (!lengths_.empty()) lengths_.push_back(',');
  lengths_.append(digits, end);
}

void RecordColumns::boolean(bool value) { flags_.push_back(value ? '1' : '0'); }

std::string RecordColumns::take() {
  JsonWriter out(head_.size() + text_.size() + text_.size() / 8 + lengths_.size() + flags_.size() + 96);
  out.raw("{\"__columns\":\"records\",\"count\":");
  out.number(count_);
  out.raw(head_);
  out.raw(",\"text\":");
  out.string(text_);
  out.raw(",\"lengths\":[");
  out.raw(lengths_);
  out.raw("],\"flags\":");
  out.string(flags_);
  out.raw('}');
  return out.take();
}

}  // namespace commands
