/*
 * Decides by text comparison alone whether an address belongs to the application, and turns a
 * relative page path into a full address under the development server or, if none is given, the
 * application's scheme.
 */
#include "bridge/pages.hpp"

namespace bridge {

std::optional<std::string> page_address(std::string_view url, std::string_view app_scheme, std::string_view dev_url) {
  // Only a path of the application: no scheme, no host.
  if (url.starts_with("//") || url.starts_with("\\")) return std::nullopt;
  auto colon = url.find(':');
  // A colon before any `/`, `?` or `#` marks a scheme, so `mailto:x` is refused while
  // `a.html?t=1:2` passes. With none of the three present, npos is larger than any position and
  // the colon still counts.
  if (colon != std::string_view::npos && colon < url.find_first_of("/?#")) return std::nullopt;
  while (url.starts_with('/')) url.remove_prefix(1);
  if (!dev_url.empty()) {
    std::string base(dev_url);
    if (!base.ends_with('/')) base += '/';
    return base + std::string(url);
  }
  return std::string(app_scheme) + "://localhost/" + std::string(url);
}

std::string window_exists_text(std::string_view label) {
  return "a window with label `" + std::string(label) + "` already exists";
}

bool is_app_address(std::string_view uri, std::string_view app_scheme, std::string_view dev_url) {
  if (!app_scheme.empty() && uri.starts_with(app_scheme) && uri.substr(app_scheme.size()).starts_with("://"))
    return true;
  if (dev_url.empty()) return false;
  auto base = dev_url;
  if (base.ends_with('/')) base.remove_suffix(1);
  // The prefix must end at the end of the address or at a slash; otherwise a base ending in `:80`
  // would also match port 8080.
  return uri.starts_with(base) && (uri.size() == base.size() || uri[base.size()] == '/');
}

}  // namespace bridge
