/*
 * Answers request paths from a constant table of Brotli-compressed files linked into the program.
 * A request passes through `serve`, which turns the path into a stored key, looks the entry up,
 * decompresses it into a fresh string and adds the media type taken from the key. Decoded bytes
 * are not cached, so each request pays for its own decompression. Nothing here changes shared
 * state.
 */
#include "app/assets.hpp"

#include <algorithm>

#include <brotli/decode.h>
#include <spdlog/spdlog.h>

#include "base/text.hpp"

namespace assets {

// Provided by the generated table.
namespace generated {
extern const Entry entries[];
extern const std::size_t entry_count;
}  // namespace generated

std::span<const Entry> table() { return {generated::entries, generated::entry_count}; }

const Entry* find(std::string_view key) {
  auto all = table();
  // The binary search relies on the table being sorted bytewise by key, the order in which the
  // embedding tool's `std::map` writes it. `lower_bound` gives the first key not less than the
  // wanted one, so equality must still be checked.
  auto found = std::lower_bound(all.begin(), all.end(), key,
                                [](const Entry& entry, std::string_view k) { return entry.key < k; });
  if (found == all.end() || found->key != key) return nullptr;
  return &*found;
}

std::optional<std::string> decode(const Entry& entry) {
  std::string out(entry.decoded_size, '\0');
  // Goes in as the room in `out` and comes back as the bytes written: a longer stream fails to
  // decode, a shorter one fails the size comparison.
  std::size_t size = out.size();
  auto result = BrotliDecoderDecompress(entry.compressed.size(),
                                        reinterpret_cast<const std::uint8_t*>(entry.compressed.data()), &size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.decoded_size) return std::nullopt;
  return out;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Both digits must lie inside the path: "%41" becomes "A", while "%4" or "%zz" is copied
    // through unchanged.
    if (path[i] == '%' && i + 2 < path.size()) {
      int high = hex_value(path[i + 1]), low = hex_value(path[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(path[i]);
  }
  return text::lossy(bytes);
}

std::string resolve_key(std::string_view request_path) {
  // Cut before decoding, so an escaped "%3F" stays part of the name instead of starting a query.
  auto path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  std::string_view name = decoded;
  if (name.starts_with('/')) name.remove_prefix(1);
  std::string file = name.empty() ? std::string("index.html") : std::string(name);

  // For "/docs/" the keys tried are "/docs", "/docs.html" and "/docs/index.html", in that order.
  if (find("/" + file)) return "/" + file;
  if (find("/" + file + ".html")) {
    spdlog::debug("Asset `{}` not found; fallback to {}.html", file, file);
    return "/" + file + ".html";
  }
  if (find("/" + file + "/index.html")) {
    spdlog::debug("Asset `{}` not found; fallback to {}/index.html", file, file);
    return "/" + file + "/index.html";
  }
  spdlog::debug("Asset `{}` not found; fallback to index.html", file);
  return "/index.html";
}

std::optional<Served> serve(std::string_view request_path) {
  auto key = resolve_key(request_path);
  const Entry* entry = find(key);
  // The fallback key is returned without a lookup, so it can still be missing here.
  if (!entry) return std::nullopt;
  auto bytes = decode(*entry);
  if (!bytes) return std::nullopt;
  return Served{key, std::move(*bytes), mime_type(key)};
}

std::string_view cache_control(std::string_view key) {
  return key.starts_with("/assets/") ? "max-age=31536000, immutable" : "no-store";
}

std::string_view mime_type(std::string_view key) {
  // Only the text after the last dot counts, and case matters: "/app.js.map" is a "map".
  auto dot = key.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : key.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "json" || ext == "map") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "txt") return "text/plain; charset=utf-8";
  if (ext == "wasm") return "application/wasm";
  return "application/octet-stream";
}

}  // namespace assets
