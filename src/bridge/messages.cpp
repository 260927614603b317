/*
 * Builds the JSON texts a page receives and checks the requests it posts. A posted body goes
 * through read_posted_request to parse_request, which bounds the nesting, parses, and looks for
 * repeated keys before the fields are picked out. The envelope functions wrap answers, while
 * event_message_around writes an event around a payload that encode_payload has already turned
 * into text.
 */
#include "bridge/messages.hpp"

#include <optional>
#include <set>
#include <vector>

namespace bridge {

std::string_view envelope_head(bool ok) { return ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)"; }

std::string envelope(bool ok, std::string_view json) {
  const std::string_view head = envelope_head(ok);
  std::string text;
  text.reserve(head.size() + json.size() + kEnvelopeTail.size());
  text += head;
  text += json;
  text += kEnvelopeTail;
  return text;
}

std::string envelope(bool ok, std::string&& json) {
  const std::string_view head = envelope_head(ok);
  // Reserving the full length first lets the insert shift the answer within one buffer and the
  // append fit without another allocation.
  json.reserve(head.size() + json.size() + kEnvelopeTail.size());
  json.insert(0, head);
  json += kEnvelopeTail;
  return std::move(json);
}

bool nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so an escaped quote does not end the string and let its later
      // brackets count.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 1, `[[1]]` fails at its second bracket, where depth becomes 2; `[1]`
      // passes.
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Depth is unsigned, so a stray closing bracket is passed over rather than wrapping it round
      // to a huge number.
      --depth;
    }
  }
  return true;
}

std::expected<Json, std::string> parse_request(std::string_view text) {
  if (!nesting_within(text, kMaxRequestDepth)) {
    return std::unexpected("the request is nested more than " + std::to_string(kMaxRequestDepth) + " levels deep");
  }
  // A key given twice in one object would be read as its last value without a word; which
  // of the two the caller meant cannot be known, so the request is refused.
  std::vector<std::set<std::string>> open;
  std::optional<std::string> twice;
  const Json::parser_callback_t keys = [&](int, Json::parse_event_t event, Json& parsed) {
    // `open` holds one set of keys per object still being read, so `{"a":{"a":1}}` passes while
    // `{"a":1,"a":2}` sets `twice`.
    if (event == Json::parse_event_t::object_start) {
      open.emplace_back();
    } else if (event == Json::parse_event_t::object_end) {
      if (!open.empty()) open.pop_back();
    } else if (event == Json::parse_event_t::key && !open.empty() && parsed.is_string()) {
      if (!open.back().insert(parsed.get<std::string>()).second && !twice) twice = parsed.get<std::string>();
    }
    return true;
  };
  // The false turns exceptions off, so malformed text gives a discarded value. That is tested
  // before `twice`, since a key may have repeated before the parser failed.
  Json value = Json::parse(text, keys, false);
  if (value.is_discarded()) return std::unexpected(std::string("the request is not JSON"));
  if (twice) return std::unexpected("the request gives the key \"" + *twice + "\" twice");
  return value;
}

std::expected<PostedRequest, std::string> read_posted_request(std::string_view body) {
  auto parsed = parse_request(body);
  if (!parsed) return std::unexpected(parsed.error());
  Json& value = *parsed;
  const auto text_or_absent = [&](const char* key) {
    auto found = value.find(key);
    return found == value.end() || found->is_string();
  };
  // The object test comes first and short-circuits the rest, because the lookups after it need an
  // object.
  if (!value.is_object() || !value.contains("cmd") || !value["cmd"].is_string() || !text_or_absent("page") ||
      !text_or_absent("window") || (value.contains("args") && !value["args"].is_object())) {
    return std::unexpected(std::string("expected {page, window, cmd, args}: texts and an object of arguments"));
  }
  PostedRequest request;
  request.page = value.value("page", std::string("main"));
  request.window = value.value("window", std::string("main"));
  request.command = value["cmd"].get<std::string>();
  if (auto args = value.find("args"); args != value.end()) request.args = std::move(*args);
  else request.args = Json::object();
  return request;
}

// Invalid UTF-8 is written as the replacement character; with dump's default handler it would
// throw.
std::string encode_payload(const Json& payload) { return payload.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string event_message(std::string_view event, std::uint32_t id, std::uint32_t handler, const Json& payload) {
  return event_message_around(event, id, handler, encode_payload(payload));
}

std::string event_message_around(std::string_view event, std::uint32_t id, std::uint32_t handler,
                                 std::string_view payload_json) {
  // As the whole object would be written, the payload last.
  std::string message = "{\"kind\":\"event\",\"event\":" + encode_payload(Json(event)) + ",\"id\":" +
                        std::to_string(id) + ",\"handler\":" + std::to_string(handler) + ",\"payload\":";
  message.reserve(message.size() + payload_json.size() + 1);
  message += payload_json;
  message += '}';
  return message;
}

}  // namespace bridge
