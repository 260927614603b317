// Small text helpers shared by every module: lossy UTF-8 decoding, Unicode white-space
// trimming, lines of a text, git's binary test, and path text for the interface.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// Decodes UTF-8, replacing each invalid byte sequence with U+FFFD.
std::string lossy(std::string_view bytes);

// True when the bytes are valid UTF-8.
bool is_utf8(std::string_view bytes);
// True when no byte is above 0x7F.
bool is_ascii(std::string_view bytes);
// How many of the bytes are `wanted`.
std::size_t count_of(std::string_view bytes, char wanted);

// Strips leading and trailing characters with the Unicode White_Space property.
std::string_view trim(std::string_view utf8);

// True when the UTF-8 text holds a character with the Unicode White_Space property.
bool has_white_space(std::string_view utf8);

// Cuts at every '\n', keeping each '\r' and the empty lines inside; only the empty piece
// after a final '\n' is dropped. No decoding: the lines are views into `bytes`.
std::vector<std::string_view> split_lines(std::string_view bytes);

// The unit separator (U+001F) that joins the fields of git's machine formats.
inline constexpr char unit_separator = '\x1f';
// Every field of `line` between unit separators, empty ones included; views into `line`.
std::vector<std::string_view> unit_fields(std::string_view line);
// At most `count` fields, the last holding the rest of the line: a free-text field put last
// (a subject, a message) keeps any unit separator it holds instead of splitting.
std::vector<std::string_view> unit_fields(std::string_view line, std::size_t count);

// Whether bytes are binary by git's own test: a NUL among the first 8000 of them.
bool looks_binary(std::string_view bytes);
// ASCII letters changed case, every other byte kept (tools' English keywords, host names).
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
// The pieces between runs of Unicode white space; none of them is empty.
std::vector<std::string_view> split_white_space(std::string_view utf8);

// A path as text for the interface: its bytes lossily decoded.
std::string path_text(const std::filesystem::path& path);

}  // namespace text
