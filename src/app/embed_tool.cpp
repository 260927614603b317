// Build-time tool: compresses every file of the built interface with Brotli and writes the
// C++ table the program carries. The table is written only when the files changed, so an
// unchanged interface rebuilds nothing. Without a built interface a small stand-in page is
// embedded, so the program builds without the interface's toolchain.
//
//   velmor_embed <interface dist folder> <output .cpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>

#include "base/files.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStandIn = R"(<!doctype html>
<html lang="en">
<head><meta charset="UTF-8"><title>Velmor</title>
<style>:root{color-scheme:light dark;background:oklch(1 0 0)}@media (prefers-color-scheme:dark){:root{background:oklch(.145 0 0)}}body{font:13px system-ui,sans-serif;margin:2rem}</style></head>
<body><div id="app"><p>The interface was not built. Run <code>npm run build</code> in <code>interface/</code> and build again.</p></div></body>
</html>
)";

std::uint64_t fnv1a(std::uint64_t hash, std::string_view bytes) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string compress(const std::string& input) {
  // Large files get a lower quality: the highest level costs seconds per megabyte.
  int quality = input.size() > 512 * 1024 ? 9 : BROTLI_MAX_QUALITY;
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) size = input.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                             reinterpret_cast<const std::uint8_t*>(input.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    std::cerr << "velmor_embed: compression failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

// A string literal body: printable ASCII as is, everything else as a three-digit octal
// escape (three digits always, so a following digit can never join it).
void write_literal(std::ostream& out, std::string_view bytes) {
  std::size_t column = 0;
  out << "    \"";
  for (unsigned char c : bytes) {
    if (column >= 120) {
      out << "\"\n    \"";
      column = 0;
    }
    if (c == '"' || c == '\\' || c == '?') {
      out << '\\' << c;
      column += 2;
    } else if (c >= 0x20 && c < 0x7f) {
      out << c;
      column += 1;
    } else {
      char buffer[5];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out << buffer;
      column += 4;
    }
  }
  out << "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: velmor_embed <dist folder> <output.cpp>\n";
    return 2;
  }
  fs::path dist = argv[1];
  fs::path output = argv[2];

  std::map<std::string, std::string> entries;  // key -> content, sorted by key
  std::error_code error;
  if (fs::is_directory(dist, error)) {
    for (auto it = fs::recursive_directory_iterator(dist, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      if (!it->is_regular_file()) continue;
      auto relative = fs::relative(it->path(), dist).generic_string();
      auto content = files::read_file(it->path());
      if (!content) {
        std::cerr << "velmor_embed: cannot read " << it->path() << ": " << files::error_text(content.error()) << "\n";
        return 1;
      }
      entries["/" + relative] = std::move(*content);
    }
  }
  if (!entries.contains("/index.html")) entries["/index.html"] = std::string(kStandIn);

  std::uint64_t hash = 14695981039346656037ull;
  for (const auto& [key, content] : entries) {
    hash = fnv1a(hash, key);
    hash = fnv1a(hash, std::to_string(content.size()));
    hash = fnv1a(hash, content);
  }
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "// content %016llx\n", static_cast<unsigned long long>(hash));

  {
    std::ifstream existing(output, std::ios::binary);
    std::string first;
    if (existing && std::getline(existing, first) && first + "\n" == stamp) return 0;
  }

  std::ostringstream out;
  out << stamp;
  out << "// Generated from the built interface; do not edit.\n";
  out << "#include \"app/assets.hpp\"\n\nnamespace assets::generated {\nnamespace {\n";
  std::vector<std::pair<std::size_t, std::size_t>> sizes;
  std::size_t index = 0;
  for (const auto& [key, content] : entries) {
    auto packed = compress(content);
    out << "const char data" << index << "[] =\n";
    write_literal(out, packed);
    out << ";\n";
    sizes.emplace_back(packed.size(), content.size());
    ++index;
  }
  out << "}  // namespace\n\nextern const Entry entries[];\nconst Entry entries[] = {\n";
  index = 0;
  for (const auto& [key, content] : entries) {
    out << "    {\"" << key << "\", {data" << index << ", " << sizes[index].first << "}, " << sizes[index].second
        << "},\n";
    ++index;
  }
  out << "};\nextern const std::size_t entry_count;\nconst std::size_t entry_count = " << entries.size()
      << ";\n}  // namespace assets::generated\n";

  fs::create_directories(output.parent_path(), error);
  // Replaced whole: an interrupted build never leaves half a table for the next one.
  if (const std::error_code failed = files::write_atomically(output, out.str())) {
    std::cerr << "velmor_embed: cannot write " << output << ": " << files::error_text(failed) << "\n";
    return 1;
  }
  return 0;
}
