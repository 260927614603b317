/*
 * Builds example values of the forge types and turns them into JSON, each stored with a label and
 * the name of its type. The values are fixed, so the same list comes out on each call. Together
 * they run through the listed enumeration values and show optional fields both filled and empty.
 * Most go through the JSON conversion of their own type, while the inbox is built by the function
 * that the commands provide.
 */
#include "support/encoding_samples.hpp"

#include "forge/commands.hpp"
#include "forge/github/inbox.hpp"
#include "forge/github/merge_method.hpp"
#include "forge/github/pull_request.hpp"
#include "forge/github/review.hpp"
#include "forge/github/threads.hpp"
#include "forge/locate.hpp"

namespace encoding_samples {

std::vector<Sample> forge() {
  using Json = nlohmann::ordered_json;
  namespace client = github::client;
  using forge::detect::ForgeReason;
  using git::status::ChangeKind;
  std::vector<Sample> samples;
  const client::CheckState checks[] = {client::CheckState::Passing, client::CheckState::Failing,
                                       client::CheckState::Pending, client::CheckState::None};
  // The longest of the three lists, so it sets the number of pull requests below. A state added
  // here is sampled only if the bound of 7 in the loop grows with it.
  const client::MergeState merges[] = {client::MergeState::Clean,    client::MergeState::Conflicting,
                                       client::MergeState::Blocked,  client::MergeState::Behind,
                                       client::MergeState::Unstable, client::MergeState::Draft,
                                       client::MergeState::Unknown};
  const client::ReviewStatus reviews[] = {client::ReviewStatus::Approved, client::ReviewStatus::ChangesRequested,
                                          client::ReviewStatus::ReviewRequired, client::ReviewStatus::None};
  // The shorter lists wrap around by the remainder of 4. For i = 5 that gives Failing, Draft and
  // ChangesRequested, so seven samples cover each listed value at least once without trying every
  // combination.
  for (std::size_t i = 0; i < 7; ++i) {
    client::PullRequest request{7, "Title", "topic", "main", i % 2 == 0, "abc", "ada", "https://example.com/7",
                                checks[i % 4], merges[i], reviews[i % 4], {}};
    // Only the first request gets a review, so the list is encoded both filled and empty.
    if (i == 0) request.reviews.push_back({"bob", "2024-01-02T03:04:05Z"});
    samples.push_back({"pull request", "PullRequest", Json(request)});
  }
  for (auto reason : {ForgeReason::Host, ForgeReason::ToolAnswered, ForgeReason::Remembered, ForgeReason::Unclaimed}) {
    samples.push_back({"forge report", "ForgeReport",
                       Json(commands::ForgeReport{forge::Forge::GitLab, "GitLab", "gitlab.com", reason, "merge request", "!",
                                                  true})});
  }
  // The counterpart to the loop above: no host, empty texts and a false flag.
  samples.push_back({"forge report without a host", "ForgeReport",
                     Json(commands::ForgeReport{forge::Forge::Unknown, "", std::nullopt, ForgeReason::Unclaimed, "", "", false})});
  samples.push_back({"forge tools", "ForgeTools", Json(forge::detect::ForgeTools{true, false})});
  samples.push_back({"merge method warning", "MergeMethodWarning",
                     Json(commands::MergeMethodWarning{github::merge_policy::MergeMethod::Squash, true})});
  // An absent method has to be encoded too, next to the Squash sample before it.
  samples.push_back({"merge method warning without a method", "MergeMethodWarning",
                     Json(commands::MergeMethodWarning{std::nullopt, false})});
  samples.push_back({"merge methods", "MergeMethod[]",
                     Json(std::vector<github::merge_policy::MergeMethod>{github::merge_policy::MergeMethod::Merge,
                                                                          github::merge_policy::MergeMethod::Squash,
                                                                          github::merge_policy::MergeMethod::Rebase})});
  samples.push_back({"organisation inbox", "OrganizationInbox",
                     commands::inbox_json({{3, "Title", "org/app", "ada", "2024-01-02", "https://example.com/3", true}}, true)});
  github::review::ReviewSource source{"refs/velmor/pr/7", "abc", {}};
  // Both optional fields stay empty here.
  source.files.push_back({"a.txt", std::nullopt, ChangeKind::Added, ChangeKind::Unmodified, std::nullopt});
  samples.push_back({"review source", "ReviewSource", Json(source)});
  github::threads::ReviewThread thread{"T1", "a.txt", 4, 2, github::threads::DiffSide::Left, true, false, 3, "abc", "def", {}};
  thread.comments.push_back({"C1", "ada", "Why?", "2024-01-02", "@@ -1 +1 @@"});
  samples.push_back({"review thread", "ReviewThread", Json(thread)});
  // The opposite of the thread before it: the other side, both flags reversed, the optional fields
  // empty and no comments.
  samples.push_back({"outdated review thread", "ReviewThread",
                     Json(github::threads::ReviewThread{"T2", "b.txt", std::nullopt, std::nullopt,
                                                        github::threads::DiffSide::Right, false, true, std::nullopt,
                                                        std::nullopt, std::nullopt, {}})});
  return samples;
}

}  // namespace encoding_samples
