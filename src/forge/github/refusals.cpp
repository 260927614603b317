#include "forge/github/refusals.hpp"

#include "base/text.hpp"
#include "forge/remote.hpp"
#include "git/runner.hpp"

namespace github::refusals {
namespace {

void remove_all(std::string& text, std::string_view piece) {
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) {
    text.erase(at, piece.size());
  }
}

}  // namespace

std::string readable_failure(std::string_view said) {
  // A token in an address gh echoes never reaches the interface.
  const std::string masked = git::runner::mask_url_credentials(said);
  const std::string_view trimmed = text::trim(masked);
  if (trimmed.empty()) return "gh failed without saying why.";
  // It suggests `gh auth login`, but the fix is a remote on a host gh knows.
  if (forge::remote::is_unknown_host_complaint(trimmed)) return std::string(forge::remote::unknown_host_text);
  const std::string lowered = text::ascii_lower(trimmed);
  if (lowered.find("gh auth login") != std::string::npos || lowered.find("not logged in") != std::string::npos ||
      lowered.find("authentication token") != std::string::npos) {
    return "gh is not authenticated: " + std::string(trimmed);
  }
  std::string sentence(trimmed);
  remove_all(sentence, "failed to create review: ");
  remove_all(sentence, "GraphQL: ");
  remove_all(sentence, "gh: ");
  // "... (HTTP 422)", "... (createPullRequestReview)": the status, not the reason.
  if (sentence.ends_with(')')) {
    if (const std::size_t open = sentence.rfind('('); open != std::string::npos) sentence.erase(open);
  }
  return std::string(text::trim(sentence));
}

std::string refused_while(std::string_view action, std::string_view said) {
  return "Could not " + std::string(action) + ": " + readable_failure(said);
}

}  // namespace github::refusals
