#include "bridge/messages.hpp"

namespace bridge {

std::string envelope(bool ok, std::string_view json) {
  std::string text = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  text += json;
  text += '}';
  return text;
}

std::string event_message(std::string_view event, std::uint32_t id, std::uint32_t handler, const Json& payload) {
  Json message = Json::object();
  message["kind"] = "event";
  message["event"] = event;
  message["id"] = id;
  message["handler"] = handler;
  message["payload"] = payload;
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace bridge
