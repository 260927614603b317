#include "desktop/requests.hpp"

#include <webkit2/webkit2.h>

#include "bridge/messages.hpp"
#include "desktop/main_thread.hpp"

namespace desktop {
namespace {

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<Window*>(data);
  // Pages send the request as JSON text (an object is still read): the web view cannot
  // copy some objects into a message at all.
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  auto parsed = text ? bridge::parse_request(text) : std::expected<bridge::Json, std::string>(bridge::Json());
  g_free(text);
  bridge::Json message = parsed ? std::move(*parsed) : bridge::Json();

  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  webkit_script_message_reply_ref(reply);
  commands::Reply answer([js, reply](bool ok, std::string json) {
    on_main_thread([js, reply, envelope = bridge::envelope(ok, std::move(json))] {
      JSCValue* result = jsc_value_new_from_json(js, envelope.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  });
  if (!parsed) {
    answer.error(parsed.error());
    return TRUE;
  }
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    answer.error("a request needs a command name");
    return TRUE;
  }
  bridge::Caller caller;
  caller.page = window->label;
  caller.window = window->label;
  // Only the application's own pages count as local; anything else that got into the
  // window may call nothing.
  caller.content = window->owner->is_ours(webkit_web_view_get_uri(window->view)) ? permissions::Content::local
                                                                                  : permissions::Content::remote;
  bridge::Json args = message.contains("args") ? message["args"] : bridge::Json::object();
  window->owner->host().invoke(caller, message["cmd"].get<std::string>(), std::move(args), std::move(answer));
  return TRUE;
}

}  // namespace

void handle_requests(Window* window) {
  g_signal_connect(window->content, "script-message-with-reply-received::velmor", G_CALLBACK(on_message), window);
  webkit_user_content_manager_register_script_message_handler_with_reply(window->content, "velmor", nullptr);
}

}  // namespace desktop
