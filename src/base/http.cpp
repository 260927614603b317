/*
 * Runs one blocking exchange on a curl handle made for that call and freed at its end. perform()
 * turns the Request into curl options and hands control to curl, which calls on_body() for the
 * pieces of the answer as they arrive. A Transfer on perform()'s stack carries the request, the
 * growing answer and the flags between the two. A failed transfer comes back as text, while an
 * HTTP error status such as 404 counts as an answer and is left to the caller.
 */
#include "base/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "base/late_library.hpp"

// libcurl and the TLS and authentication libraries under it are loaded by the first
// exchange, not by every start of the program.
#define VELMOR_CURL(name) LATE_FUNCTION("libcurl.so.4", name)
#undef curl_easy_setopt
#undef curl_easy_getinfo
// A macro's name is not replaced again inside its own expansion, so the lookup still sees the real
// function's name and declared type. These must come after curl's header, whose declarations they
// would otherwise rewrite.
#define curl_global_init VELMOR_CURL(curl_global_init)
#define curl_easy_init VELMOR_CURL(curl_easy_init)
#define curl_easy_cleanup VELMOR_CURL(curl_easy_cleanup)
#define curl_easy_setopt VELMOR_CURL(curl_easy_setopt)
#define curl_easy_getinfo VELMOR_CURL(curl_easy_getinfo)
#define curl_easy_perform VELMOR_CURL(curl_easy_perform)
#define curl_easy_strerror VELMOR_CURL(curl_easy_strerror)
#define curl_slist_append VELMOR_CURL(curl_slist_append)
#define curl_slist_free_all VELMOR_CURL(curl_slist_free_all)

namespace http {
namespace {

// If the library cannot be loaded, the exception leaves the flag unset and the next exchange tries
// again.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  const Request* request = nullptr;
  Response response;
  bool length_told = false;
  bool stopped = false;
  CURL* curl = nullptr;
};

// Called for each piece of the body and once more after the transfer, since an empty answer may
// never reach on_body(); the flag keeps on_length to one call. A size the server did not announce
// stays negative and becomes nullopt.
void tell_length(Transfer& transfer) {
  if (transfer.length_told) return;
  transfer.length_told = true;
  if (!transfer.request->on_length) return;
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  transfer.request->on_length(length >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(length))
                                          : std::nullopt);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  tell_length(transfer);
  if (!transfer.request->on_data) {
    transfer.response.body.append(data, bytes);
    return bytes;
  }
  if (!transfer.request->on_data(std::string_view(data, bytes))) {
    // Lets perform() tell a stop the caller asked for from a write error of another kind.
    transfer.stopped = true;
    return 0;  // makes curl stop with a write error
  }
  return bytes;
}

std::string failure_text(CURLcode code, const char* detail) {
  std::string text = detail && *detail ? detail : curl_easy_strerror(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '.')) text.pop_back();
  return text;
}

}  // namespace

std::expected<Response, std::string> perform(const Request& request) {
  try {
    global_init();
  } catch (const late_library::MissingLibrary& missing) {
    return std::unexpected(std::string(missing.what()));
  }
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("The HTTP client could not be made"));
  Transfer transfer;
  transfer.request = &request;
  transfer.curl = curl.get();
  char detail[CURL_ERROR_SIZE] = {};

  curl_slist* headers = nullptr;
  for (const auto& header : request.headers) headers = curl_slist_append(headers, header.c_str());
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_list(headers, curl_slist_free_all);

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  // Keeps curl from using signals for its time-outs, which would disturb a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Only web addresses: a redirect must not turn into a file or another protocol.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Velmor");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  if (request.limit.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limit.count()));
  if (request.stall.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max<std::size_t>(request.stall_rate, 1)));
    // Rounded up to whole seconds, as 0 would turn the check off: 1500 ms gives 2, 1 ms gives 1.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>((request.stall.count() + 999) / 1000));
  }
  if (request.body) {
    // curl keeps this pointer without copying, so the request must outlive the transfer. The
    // explicit size lets the body hold zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  if (request.method != "GET" && request.method != "POST")
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  else if (request.method == "GET" && !request.body)
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);

  CURLcode code = curl_easy_perform(c);
  if (code == CURLE_WRITE_ERROR && transfer.stopped) return std::unexpected(std::string("The transfer was stopped"));
  if (code != CURLE_OK) return std::unexpected(failure_text(code, detail));
  tell_length(transfer);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  // The move is spelled out because a member of a local is not moved implicitly; the body would be
  // copied.
  return std::move(transfer.response);
}

}  // namespace http
