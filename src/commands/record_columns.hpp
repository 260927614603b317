// A long list of records with the same keys, written as columns for the interface's answer
// worker: every text of the list in one string with each one's length, and the booleans as
// one letter each. Parsing ten thousand tags as JSON objects and packing them into columns
// again took the worker longer than the host's whole answer; from this form it makes the
// packed list with a few loops. One writer per answer, then taken.
//   {"__columns":"records","count":N,"keys":[...],"kinds":K,"text":T,"lengths":[...],"flags":F}
// `kinds` has a letter per key: 't' a text, 'b' a boolean. `text` holds each record's texts in
// the keys' order, record after record, each `lengths` UTF-16 code units long (as the
// interface's strings count them); `flags` each record's booleans in the keys' order, '1' or
// '0'. Text that is not UTF-8 is read lossily first, as the JSON of the records replaces it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace commands {

class RecordColumns {
 public:
  // The keys, each with its kind letter, in the order the records hold them.
  RecordColumns(std::initializer_list<std::pair<std::string_view, char>> keys, std::size_t expected_count);

  // The next field of the record being written, in the keys' order.
  void text(std::string_view value);
  void boolean(bool value);
  // Ends the record whose fields were just given.
  void end_record() { ++count_; }

  // The JSON text of the list.
  std::string take();

 private:
  std::string head_;  // "keys" and "kinds", written once
  std::string text_;
  std::string lengths_;
  std::string flags_;
  std::size_t count_ = 0;
};

}  // namespace commands
