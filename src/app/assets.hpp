// The interface's files, carried inside the program as Brotli streams and served to the
// windows from memory. The table is generated at build time from the built interface
// (or a small stand-in page when the interface was not built) and is constant.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace assets {

struct Entry {
  std::string_view key;          // "/index.html"
  std::string_view compressed;   // one complete Brotli stream
  std::size_t decoded_size = 0;
};

// Every stored file, sorted by key.
std::span<const Entry> table();

const Entry* find(std::string_view key);

// Decodes one stored file; none if its stream is damaged or decodes to another size.
std::optional<std::string> decode(const Entry& entry);

// A served file: which stored file answered and its bytes.
struct Served {
  std::string key;
  std::string bytes;
  std::string_view mime;
};

// Percent-decodes a path; bytes that are not valid UTF-8 become U+FFFD.
std::string percent_decode(std::string_view path);

// The stored key that answers a request path (the query and fragment are ignored): the
// file itself, else the page "<path>.html", "<path>/index.html", and finally the main page.
std::string resolve_key(std::string_view request_path);

// Resolves and decodes; none only if no main page is stored or a stream is damaged.
std::optional<Served> serve(std::string_view request_path);

// The media type for a key, by its extension.
std::string_view mime_type(std::string_view key);

// How long a web view may keep a served file: the built files under "/assets/" are named for
// their content, so for ever (a page's preloaded script or font is then taken, not fetched
// again); the pages themselves never.
std::string_view cache_control(std::string_view key);

}  // namespace assets
