// What the bridge sends to a page: the answer to a request in its envelope, and events with
// the names of the events a host sends about its windows. Both hosts use these, so a page
// reads the same texts from the desktop window and from the loopback host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "commands/host.hpp"

namespace bridge {

using Json = commands::Json;

// Names of the events a host sends about its windows, as the pages listen to them.
namespace window_event {
inline constexpr std::string_view destroyed = "velmor://destroyed";
inline constexpr std::string_view close_requested = "velmor://close-requested";
}  // namespace window_event

// The answer to one request: {"ok":true,"value":…} or {"ok":false,"error":…}, around the
// JSON text a Reply carries.
std::string envelope(bool ok, std::string_view json);
// The same, wrapped around the answer where it is: a long answer is not copied into a
// second text beside it.
std::string envelope(bool ok, std::string&& json);
// The envelope's text before and after the answer, for a host that sends the three pieces
// as they are rather than copying a long answer into one text.
std::string_view envelope_head(bool ok);
inline constexpr std::string_view kEnvelopeTail = "}";

// The deepest nesting of arrays and objects a request may have. Copying and printing a
// JSON value recurse once per level; 70 000 levels overflow the stack.
inline constexpr std::size_t kMaxRequestDepth = 256;

// Reads a request's JSON text: the value, or the reason it is refused ("… is not JSON",
// "… is nested more than N levels deep"). The depth is checked on the text, before any value
// is built.
std::expected<Json, std::string> parse_request(std::string_view text);

// Whether no array or object in `text` lies deeper than `limit` levels (brackets inside
// strings do not count).
bool nesting_within(std::string_view text, std::size_t limit);

// Where a page posts a request whose answer it reads as bytes (`velmor-cli serve`'s HTTP
// path, and the same path under the desktop window's own scheme), and what it posts there.
inline constexpr std::string_view invoke_path = "/__velmor/invoke";
struct PostedRequest {
  std::string page;
  std::string window;
  std::string command;
  Json args;
};

// Reads a posted request's body: {page, window, cmd, args}, the first two optional texts.
std::expected<PostedRequest, std::string> read_posted_request(std::string_view body);

// The message a page receives for an event.
std::string event_message(std::string_view event, std::uint32_t id, std::uint32_t handler, const Json& payload);
// The same around a payload already written as JSON text (encode_payload), for an event
// that goes to many listeners.
std::string encode_payload(const Json& payload);
std::string event_message_around(std::string_view event, std::uint32_t id, std::uint32_t handler,
                                 std::string_view payload_json);

}  // namespace bridge
