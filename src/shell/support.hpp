// Support details and support requests: the named facts a support request attaches (shown to
// the person before anything is sent) and the request itself, posted to the maker's web site.
// Nothing is kept between calls; a request that was not filed is gone.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

struct SupportDetail {
  std::string name;
  std::string value;
  bool operator==(const SupportDetail&) const = default;
};

// What the installation says about itself, gathered by the caller.
struct Facts {
  std::string app_version;
  std::string platform;
  std::optional<std::string> git_version;
  bool gh = false;
  bool glab = false;
};

// The facts in the order a person reads them; the git line only when git answered.
std::vector<SupportDetail> gather(const Facts& facts);

// The system's name and version from the text of /etc/os-release: "Debian GNU/Linux 12".
// Without a name the answer is "Linux".
std::string platform_from_os_release(std::string_view text);

// Reads /etc/os-release (or the file named) and answers platform_from_os_release of it.
std::string platform(const char* os_release = "/etc/os-release");

// The body of a support request, compact JSON: the facts as one object sorted by name (a later
// fact of the same name wins), the sender or null when it is absent or only white space, and
// the message unchanged.
std::string request_body(const std::string& message, const std::optional<std::string>& from,
                         const std::vector<SupportDetail>& details);

// The whole exchange's limit.
inline constexpr std::chrono::seconds kLimit{15};

// Posts the request to `base` + "/api/support" and answers whether the site filed it. Every
// failure (no connection, the limit, an answer that is not the expected JSON) answers false.
// Blocks for at most `limit`.
bool send(const std::string& base, const std::string& message, const std::optional<std::string>& from,
          const std::vector<SupportDetail>& details, std::chrono::milliseconds limit = kLimit);

// The site's base address without a trailing slash: `configured`, unless the environment's
// VELMOR_SITE_URL names another (tests point it at a local server).
std::string site_base(std::string_view configured);

}  // namespace support
