// The application's own pages in the web view: the embedded interface files served under the
// "velmor" scheme ("velmor://localhost/index.html"), and the one web context, with one
// persistent website-data store, that every window shares.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace desktop {

inline constexpr std::string_view app_scheme = "velmor";

// A web context serving the scheme, keeping the website data under `data` and `cache`
// ("webview" inside each), or nothing on disk when either is unknown. Lives until the
// process ends.
WebKitWebContext* make_web_context(const std::optional<std::filesystem::path>& data,
                                   const std::optional<std::filesystem::path>& cache);

}  // namespace desktop
