#include "desktop/requests.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "base/heap.hpp"
#include "bridge/messages.hpp"
#include "commands/registry.hpp"
#include "desktop/deflate.hpp"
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
    memory::trim_after_answer(json.size());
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

// The most a posted request's body may hold, as over the loopback host.
constexpr std::size_t kBodyLimit = 32 * 1024 * 1024;

void finish_with_error(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The request's body, or nothing when it is missing or too long.
std::optional<std::string> body_of(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return std::nullopt;
  std::string body;
  char chunk[64 * 1024];
  for (;;) {
    gsize read = 0;
    if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &read, nullptr, nullptr) || body.size() + read > kBodyLimit) {
      g_object_unref(stream);
      return std::nullopt;
    }
    body.append(chunk, read);
    if (read < sizeof chunk) break;
  }
  g_object_unref(stream);
  return body;
}

// An answer at least this long goes deflated (a 5 MB diff: 640 pieces of 8 KiB for the web
// view to pass on, most of a second; deflated, a tenth of that), for the answer worker to
// read back. A shorter one is a few pieces as it is. So is a long one whose caller asks for it
// as it is ("__plain"): pieces the page receives itself cost it little, where packing and
// unpacking the ten thousand tags (0.9 MB) took 8-10 ms.
constexpr std::size_t kDeflateFrom = 64 * 1024;
// Names a deflated answer's packing for the page.
constexpr const char* kPackedHeader = "X-Velmor-Packed";

// What a response holds: the envelope's three pieces (head, answer, tail) as they are, or the
// whole envelope deflated.
struct Body {
  std::string text;
  bool ok = true;
  bool deflated = false;
};

Body body_for(bool ok, std::string json, bool plain) {
  if (plain || json.size() < kDeflateFrom) return Body{std::move(json), ok, false};
  return Body{deflated({bridge::envelope_head(ok), json, bridge::kEnvelopeTail}), ok, true};
}

GInputStream* stream_of(Body& body) {
  GInputStream* stream = g_memory_input_stream_new();
  auto* memory = G_MEMORY_INPUT_STREAM(stream);
  // the text is handed over as it is, never copied
  auto* text = new std::string(std::move(body.text));
  GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                             [](gpointer held) { delete static_cast<std::string*>(held); }, text);
  if (body.deflated) {
    g_memory_input_stream_add_bytes(memory, bytes);
  } else {
    const std::string_view head = bridge::envelope_head(body.ok);
    g_memory_input_stream_add_data(memory, head.data(), static_cast<gssize>(head.size()), nullptr);
    g_memory_input_stream_add_bytes(memory, bytes);
    g_memory_input_stream_add_data(memory, bridge::kEnvelopeTail.data(),
                                   static_cast<gssize>(bridge::kEnvelopeTail.size()), nullptr);
  }
  g_bytes_unref(bytes);
  return stream;
}

std::size_t length_of(const Body& body) {
  if (body.deflated) return body.text.size();
  return bridge::envelope_head(body.ok).size() + body.text.size() + bridge::kEnvelopeTail.size();
}

void finish_with_answer(WebKitURISchemeRequest* request, Body body) {
  const auto size = static_cast<gint64>(length_of(body));
  const bool deflated = body.deflated;
  GInputStream* stream = stream_of(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The scheme's pages may count as another origin than the scheme's address (as for its files).
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  if (deflated) {
    soup_message_headers_append(headers, kPackedHeader, "deflate");
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", kPackedHeader);
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void answer_posted(Windows& windows, WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") return finish_with_error(request, "method not allowed");
  // The window is the one whose view asked: what the body says of it counts for nothing.
  Window* window = windows.showing(webkit_uri_scheme_request_get_web_view(request));
  if (!window) return finish_with_error(request, "a request from no window of the application");
  auto body = body_of(request);
  if (!body) return finish_with_error(request, "the request's body is missing or too long");
  auto posted = bridge::read_posted_request(*body);
  if (!posted) return finish_with_error(request, posted.error());
  bridge::Caller caller;
  caller.page = window->label;
  caller.window = window->label;
  caller.content = windows.is_ours(webkit_web_view_get_uri(window->view)) ? permissions::Content::local
                                                                           : permissions::Content::remote;
  const bool plain = commands::carried(posted->args, "__plain");
  g_object_ref(request);
  commands::Reply answer([request, plain](bool ok, std::string json) {
    memory::trim_after_answer(json.size());
    // packed here, on the thread that answered, not on the window's
    on_main_thread([request, body = body_for(ok, std::move(json), plain)]() mutable {
      finish_with_answer(request, std::move(body));
      g_object_unref(request);
    });
  });
  windows.host().invoke(caller, posted->command, std::move(posted->args), std::move(answer));
}

void handle_requests(Window* window) {
  g_signal_connect(window->content, "script-message-with-reply-received::velmor", G_CALLBACK(on_message), window);
  webkit_user_content_manager_register_script_message_handler_with_reply(window->content, "velmor", nullptr);
}

}  // namespace desktop
