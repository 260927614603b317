/*
 * Builds the record of constants that the shell starts from, and looks windows up in it. `build`
 * first checks the version and the development address, so a bad constant gives an error text and
 * no partly filled record. The updater's endpoint and key may come from the environment, which is
 * read only while `build` runs; later changes to it have no effect on a finished context.
 */
#include "app/context.hpp"

#include <charconv>
#include <cstdlib>

namespace context {
namespace {

// The build's project version, the one version every part of the application shows.
constexpr std::string_view kVersion = VELMOR_VERSION;
constexpr std::string_view kDevUrl = "http://localhost:5173/";

// The environment's value of `name` when it is set and not empty (tests point the updater
// at a local server with a key pair of their own), else `configured`.
std::string configured_or_env(const char* name, std::string_view configured) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string(configured);
}

// Accepts plain decimal digits filling the whole text: "0" and "12" pass; "", "01", "-1", "1x" and
// values too large for `unsigned` fail.
bool parse_number(std::string_view text, unsigned& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Puts back the '-' and '+' that `parse_semver` strips, so a parsed version gives its original
// text again.
std::string SemVer::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // The build part comes off first because it may itself contain a '-'. "1.2.3-rc.1+a-b" gives
  // build "a-b", then pre "rc.1", then the numbers 1, 2 and 3; splitting at '-' first would
  // misread "1.2.3+a-b".
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (version.build.empty()) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(text.substr(dash + 1));
    if (version.pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, first), version.major) ||
      !parse_number(text.substr(first + 1, second - first - 1), version.minor) ||
      !parse_number(text.substr(second + 1), version.patch))
    return std::nullopt;
  return version;
}

std::expected<AppContext, std::string> build() {
  auto version = parse_semver(kVersion);
  if (!version) return std::unexpected("the application version does not parse");
  if (!kDevUrl.starts_with("http://")) return std::unexpected("the development address does not parse");

  AppContext context;
  context.product_name = "Velmor";
  context.version = *version;
  context.identifier = "app.velmor.Velmor";
  context.description = "A macOS git client whose reason for existing is the three-way merge tool.";
  context.package_name = "velmor";
  context.authors = "The Velmor developers";
  context.dev_url = std::string(kDevUrl);
  context.site = VELMOR_SITE_URL;

  WindowConfig main;
  main.label = "main";
  main.create = false;  // the setup step builds it, with the remembered theme's background
  main.url = "index.html";
  main.title = context.product_name;
  main.width = 1440;
  main.height = 900;
  main.min_width = 820;
  main.min_height = 560;
  main.traffic_light_position = Position{19, 24};
  // `main` is moved from here, so its fields must be set above this line.
  context.windows.push_back(std::move(main));

  context.updater.endpoints = {configured_or_env("VELMOR_UPDATE_ENDPOINT", VELMOR_UPDATE_ENDPOINT)};
  context.updater.pubkey = configured_or_env("VELMOR_UPDATE_PUBKEY", VELMOR_UPDATE_PUBKEY);
  context.updater.windows_install_mode = "passive";
  return context;
}

// The result points into `context.windows`: it is valid only while that context lives and its
// vector is not changed. With duplicate labels the first window wins.
const WindowConfig* find_window(const AppContext& context, std::string_view label) {
  for (const auto& window : context.windows)
    if (window.label == label) return &window;
  return nullptr;
}

}  // namespace context
