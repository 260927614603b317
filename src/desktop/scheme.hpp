// The application's own pages in the web view: the embedded interface files served under the
// "velmor" scheme ("velmor://localhost/index.html"), requests posted to its invoke address
// handed to the host, and the one web context, with one persistent website-data store, that
// every window shares.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace desktop {

inline constexpr std::string_view app_scheme = "velmor";

// Answers one request to the invoke address (main thread; it finishes the request itself).
using PostedHandler = std::function<void(WebKitURISchemeRequest*)>;

// A web context serving the scheme, keeping the website data under `data` and `cache`
// ("webview" inside each), or nothing on disk when either is unknown. Lives until the
// process ends.
WebKitWebContext* make_web_context(const std::optional<std::filesystem::path>& data,
                                   const std::optional<std::filesystem::path>& cache, PostedHandler posted);

}  // namespace desktop
