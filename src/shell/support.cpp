/*
 * Collects the facts for a support request, writes them as JSON and posts them to the site.
 * platform reads the system's release file and leaves the parsing to platform_from_os_release,
 * which works on text alone; gather puts the facts in reading order. send builds its body with
 * request_body, makes one blocking POST and boils the outcome down to a bool, so a caller learns
 * whether the request was filed but not why it was not.
 */
#include "shell/support.hpp"

#include <cstdlib>
#include <map>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/http.hpp"

namespace support {
namespace {

using Json = nlohmann::ordered_json;

// Text of white space only gives an empty view; past that check a last non-blank character must
// exist, so the second search cannot fail.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// One value of an os-release line, its quotes and backslash escapes undone.
std::string unquoted(std::string_view value) {
  value = trimmed(value);
  // Strips one pair of quotes, and only when both ends match; the length check keeps a lone quote
  // from counting as both ends.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash is dropped and the character after it kept as it is, so \$ becomes $. One at the
    // very end has nothing to escape and stays.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

}  // namespace

std::vector<SupportDetail> gather(const Facts& facts) {
  std::vector<SupportDetail> details;
  details.push_back({"Velmor", facts.app_version});
  details.push_back({"Platform", facts.platform});
  if (facts.git_version) details.push_back({"git", *facts.git_version});
  std::string tools = facts.gh && facts.glab ? "gh, glab" : facts.gh ? "gh" : facts.glab ? "glab" : "neither installed";
  details.push_back({"Forge tools", tools});
  return details;
}

// Lines that are blank, comments or without an equals sign are skipped, and a repeated key keeps
// its last value. A version without a name is not used.
std::string platform_from_os_release(std::string_view text) {
  std::string name, version;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    auto equals = line.find('=');
    if (line.empty() || line.front() == '#' || equals == std::string_view::npos) continue;
    auto key = line.substr(0, equals);
    if (key == "NAME") name = unquoted(line.substr(equals + 1));
    else if (key == "VERSION_ID") version = unquoted(line.substr(equals + 1));
  }
  if (name.empty()) return "Linux";
  return version.empty() ? name : name + " " + version;
}

std::string platform(const char* os_release) {
  auto text = files::read_regular_file(os_release, 64 * 1024);
  return platform_from_os_release(text ? std::string_view(*text) : std::string_view());
}

std::string request_body(const std::string& message, const std::optional<std::string>& from,
                         const std::vector<SupportDetail>& details) {
  // The map does the sorting, since ordered_json keeps keys in the order they are inserted.
  std::map<std::string, std::string> facts;
  for (const auto& detail : details) facts.insert_or_assign(detail.name, detail.value);
  Json diagnostics = Json::object();
  for (const auto& [name, value] : facts) diagnostics[name] = value;
  Json body = Json::object();
  body["diagnostics"] = std::move(diagnostics);
  // The white space test only decides between text and null; an address that passes is sent
  // untrimmed.
  body["from"] = from && !trimmed(*from).empty() ? Json(*from) : Json(nullptr);
  body["message"] = message;
  // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
  // would throw on them.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool send(const std::string& base, const std::string& message, const std::optional<std::string>& from,
          const std::vector<SupportDetail>& details, std::chrono::milliseconds limit) {
  http::Request request;
  request.method = "POST";
  request.url = base + "/api/support";
  request.headers = {"Accept: application/json", "Content-Type: application/json"};
  request.body = request_body(message, from, details);
  request.limit = limit;
  auto answer = http::perform(request);
  if (!answer) return false;
  // The status is not consulted: an error page whose body says filed still filed it.
  auto body = Json::parse(answer->body, nullptr, false);
  // Parsing runs with exceptions off, so malformed text gives a discarded value, which is not an
  // object and ends here.
  if (!body.is_object()) return false;
  auto filed = body.find("filed");
  // Only the JSON boolean true counts; "true" as a string or the number 1 answers false.
  return filed != body.end() && filed->is_boolean() && filed->get<bool>();
}

std::string site_base(std::string_view configured) {
  std::string base(configured);
  // A variable that is set but empty is treated as unset. The slashes are stripped afterwards, so
  // an override loses its trailing ones too.
  if (const char* override_url = std::getenv("VELMOR_SITE_URL"); override_url && *override_url) base = override_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace support
