#include "changes/index_listing.hpp"

#include <cstdint>

namespace git::staging {
namespace {

constexpr std::size_t header_size = 12;
constexpr std::size_t stat_size = 40;  // ctime, mtime, dev, ino, mode, uid, gid, size
constexpr std::uint16_t extended_flag = 0x4000;
constexpr std::uint16_t stage_mask = 0x3000;
constexpr std::uint16_t name_mask = 0x0FFF;
constexpr std::uint32_t type_mask = 0170000;
constexpr std::uint32_t folder_type = 0040000;

// Big-endian numbers, read only where the caller has checked there are enough bytes.
std::uint32_t u32(std::string_view bytes, std::size_t at) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

std::uint16_t u16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]));
}

// Version 4's count of bytes to drop from the end of the path before: git's varint, where
// each continuation adds one before shifting. Nothing when it runs past the end or overflows.
std::optional<std::size_t> varint(std::string_view bytes, std::size_t& at) {
  if (at >= bytes.size()) return std::nullopt;
  auto c = static_cast<unsigned char>(bytes[at++]);
  std::uint64_t value = c & 127;
  while (c & 128) {
    if (at >= bytes.size() || value >= (std::uint64_t{1} << 56)) return std::nullopt;
    c = static_cast<unsigned char>(bytes[at++]);
    value = ((value + 1) << 7) | (c & 127);
  }
  return static_cast<std::size_t>(value);
}

void append_octal(std::string& out, std::uint32_t mode) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + (mode & 7));
    mode >>= 3;
  } while (mode != 0);
  for (; n < 6; ++n) digits[n] = '0';
  while (n > 0) out += digits[--n];
}

void append_hex(std::string& out, std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += hex[byte >> 4];
    out += hex[byte & 0xF];
  }
}

}  // namespace

std::optional<std::string> stage_listing(std::string_view index, std::size_t id_size) {
  if (index.size() < header_size + id_size || index.substr(0, 4) != "DIRC") return std::nullopt;
  const std::uint32_t version = u32(index, 4);
  if (version < 2 || version > 4) return std::nullopt;
  const std::uint32_t count = u32(index, 8);
  const std::string_view body = index.substr(0, index.size() - id_size);  // the checksum ends the file
  std::string out;
  out.reserve(count * (id_size * 2 + 40));
  std::string path;  // version 4 writes each path as a change of the one before
  std::size_t at = header_size;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t start = at;
    if (body.size() - at < stat_size + id_size + 2) return std::nullopt;
    const std::uint32_t mode = u32(body, at + 24);
    // a sparse index's folder entry stands for everything inside it
    if ((mode & type_mask) == folder_type) return std::nullopt;
    const std::string_view id = body.substr(at + stat_size, id_size);
    const std::uint16_t flags = u16(body, at + stat_size + id_size);
    at += stat_size + id_size + 2;
    if (flags & extended_flag) {
      if (version < 3 || body.size() - at < 2) return std::nullopt;
      at += 2;
    }
    if (version == 4) {
      const auto dropped = varint(body, at);
      if (!dropped || *dropped > path.size()) return std::nullopt;
      path.resize(path.size() - *dropped);
      const std::size_t end = body.find('\0', at);
      if (end == std::string_view::npos) return std::nullopt;
      path.append(body.substr(at, end - at));
      at = end + 1;
    } else {
      const std::size_t end = body.find('\0', at);
      if (end == std::string_view::npos) return std::nullopt;
      path.assign(body.substr(at, end - at));
      const std::size_t named = flags & name_mask;
      if (named != name_mask && named != path.size()) return std::nullopt;
      // each entry is padded with one to eight NULs to a multiple of eight bytes
      at = start + ((at - start + path.size() + 8) & ~std::size_t{7});
      if (at > body.size()) return std::nullopt;
    }
    if (path.empty()) return std::nullopt;
    append_octal(out, mode);
    out += ' ';
    append_hex(out, id);
    out += ' ';
    out += static_cast<char>('0' + ((flags & stage_mask) >> 12));
    out += '\t';
    out += path;
    out += '\0';
  }
  // Extensions follow the entries: one that moves entries into another file ("link", a split
  // index) or stands for a sparse checkout's folders ("sdir") leaves this listing short.
  while (at < body.size()) {
    if (body.size() - at < 8) return std::nullopt;
    const std::string_view signature = body.substr(at, 4);
    const std::uint32_t size = u32(body, at + 4);
    if (signature == "link" || signature == "sdir") return std::nullopt;
    if (body.size() - at - 8 < size) return std::nullopt;
    at += 8 + size;
  }
  return out;
}

}  // namespace git::staging
