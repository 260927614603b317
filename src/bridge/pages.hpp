// Which pages a window may show: the application's own (under its scheme, or the development
// server while developing) and nothing else, with the texts for a window that will not open.
// Pure functions of the addresses they are given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bridge {

// Where a window may go: the application's own pages and, while developing, the
// development server. Everything else is another site.
bool is_app_address(std::string_view uri, std::string_view app_scheme, std::string_view dev_url);

// The address of one of the application's pages ("merge.html?x" ->
// "velmor://localhost/merge.html?x", or under the development server); none for anything that
// would leave the application (another scheme, another host).
std::optional<std::string> page_address(std::string_view url, std::string_view app_scheme, std::string_view dev_url);

// Why a window did not open.
inline constexpr std::string_view foreign_page_text = "a window can only show the application's own pages";
std::string window_exists_text(std::string_view label);

}  // namespace bridge
