// The remote-address readers: no crash on any text, hosts come back in lower case, owners
// and project paths are never empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "forge/remote.hpp"
#include "base/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url = text::lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto host = forge::remote::host_of(url)) {
    if (host->empty()) std::abort();
    for (char c : *host) {
      if (c >= 'A' && c <= 'Z') std::abort();
    }
  }
  if (const auto owner = forge::remote::owner_of(url)) {
    if (owner->empty() || owner->front() == '/') std::abort();
  }
  if (const auto project = forge::remote::project_path_of(url)) {
    if (project->find('/') == std::string::npos || project->ends_with(".git")) std::abort();
  }
  (void)forge::remote::forge_of(url);
  (void)forge::remote::looks_like_an_authentication_problem(url);
  return 0;
}
