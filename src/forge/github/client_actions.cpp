// The client's operations that act on one pull request or on the repository's settings, and
// the review and its threads: one gh run each, exit code and output read as data.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "forge/github/client.hpp"
#include "forge/github/parse.hpp"
#include "forge/github/refusals.hpp"
#include "forge/github/temporary_json.hpp"
#include "forge/tool_run.hpp"

namespace github::client {
namespace {

using git::GitError;
using git::Output;
using git::Result;
using git::runner::GitRunner;
using std::filesystem::path;

// The keys asked for here are the ones pull_request_from looks up. Without headRefName and
// baseRefName the parse fails; the others have fallbacks. latestReviews is not requested, so a
// pull request read this way carries no review marks.
constexpr std::string_view elsewhere_fields =
    "number,title,headRefName,baseRefName,isDraft,headRefOid,author,url,statusCheckRollup,mergeable,"
    "mergeStateStatus,reviewDecision";

// gh's complaint made readable; what it printed on standard output is no reason.
GitError refused(const Output& output) { return GitError::message(refusals::readable_failure(output.stderr_)); }

// Shared by the operations that have nothing to read back: success is exit code 0 and standard
// output is dropped. The parameters are taken by value so the coroutine frame owns them, because
// callers build the argument list in place and return the task without awaiting it.
runtime::Task<Result<void>> run_expecting_success(GitRunner gh, path root, std::vector<std::string> args) {
  auto output = co_await forge::tool::run(gh, args, std::move(root));
  if (!output) co_return std::unexpected(std::move(output.error()));
  // A missing output means the run itself could not be carried out. A gh that ran and refused
  // still delivers an Output, so the exit code needs its own check.
  if (output->code != 0) co_return std::unexpected(refused(*output));
  co_return Result<void>{};
}

runtime::Task<Result<void>> allow_merge_commits(GitRunner gh, path root) {
  // gh fills {owner} and {repo} from the repository it is run in, so `root` decides which
  // repository is changed. -F sends true as a JSON boolean, where -f would send the text "true".
  std::vector<std::string> args{"api", "-X", "PATCH", "repos/{owner}/{repo}", "-F", "allow_merge_commit=true"};
  auto output = co_await forge::tool::run(gh, args, std::move(root));
  if (!output) co_return std::unexpected(std::move(output.error()));
  if (output->code != 0) {
    // The refusal is worded around the attempted action, which the plain refused() does not
    // mention.
    const std::string refusal = refusals::refused_while("turn merge commits on for this repository", output->stderr_);
    co_return std::unexpected(GitError::message(refusal));
  }
  co_return Result<void>{};
}

runtime::Task<Result<PullRequest>> read_elsewhere(GitRunner gh, path root, std::string repository,
                                                  std::uint64_t number) {
  // --repo names the repository outright, so the one at `root` does not decide which pull request
  // is read.
  std::vector<std::string> args{"pr",     "view", std::to_string(number), "--repo", std::move(repository),
                                "--json", std::string(elsewhere_fields)};
  auto output = co_await forge::tool::run(gh, args, std::move(root));
  if (!output) co_return std::unexpected(std::move(output.error()));
  if (output->code != 0) co_return std::unexpected(refused(*output));
  // `gh pr view --json` prints a single object. The brackets make it a list of one, so the list
  // parser and its field rules serve here too.
  auto requests = parse_pull_requests("[" + text::lossy(output->stdout_) + "]");
  if (!requests) co_return std::unexpected(std::move(requests.error()));
  // Blank output becomes "[]" and ends here, which keeps front() from being called on an empty
  // vector.
  if (requests->empty()) co_return std::unexpected(GitError::unexpected("no such pull request"));
  co_return std::move(requests->front());
}

// "https://<host>/<owner>/<name>/pull/<n>" -> "owner/name".
std::optional<std::string> repository_of_url(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  const std::size_t path_start = url.find('/', scheme + 3);
  // The last match is taken because a repository may itself be called "pull": in
  // ".../octo/pull/pull/7" the first match would cut the result down to "octo".
  const std::size_t pull = url.rfind("/pull/");
  // The order test also protects the length below: with "/pull/" at or before the path's first
  // slash, the unsigned subtraction would wrap around.
  if (path_start == std::string_view::npos || pull == std::string_view::npos || pull <= path_start) return std::nullopt;
  std::string_view repository = url.substr(path_start + 1, pull - path_start - 1);
  // Exactly one slash means an owner and a name; a shorter or deeper path gives none.
  if (std::count(repository.begin(), repository.end(), '/') != 1) return std::nullopt;
  return std::string(repository);
}

runtime::Task<Result<std::optional<std::string>>> read_repository(GitRunner gh, path root, std::uint64_t number) {
  // --jq prints the bare address instead of a JSON object, so no JSON parsing is needed.
  std::vector<std::string> args{"pr", "view", std::to_string(number), "--json", "url", "--jq", ".url"};
  auto output = co_await forge::tool::run(gh, args, std::move(root));
  if (!output) co_return std::unexpected(std::move(output.error()));
  // gh's refusal is an answer here, "not known", and not an error. Only a run that could not be
  // carried out is passed on as one.
  if (output->code != 0) co_return std::nullopt;
  // A line break after the number does no harm, since repository_of_url ignores whatever follows
  // "/pull/".
  co_return repository_of_url(output->text());
}

runtime::Task<Result<void>> send_review(GitRunner gh, path root, std::uint64_t number,
                                        review::ReviewDecision decision, std::string body,
                                        std::vector<review::PendingComment> comments) {
  // The review travels as a JSON file named by --input, so its text and comments never become
  // command-line arguments.
  auto file = TemporaryJson::holding(review::review_payload(decision, body, comments));
  if (!file) co_return std::unexpected(std::move(file.error()));
  std::vector<std::string> args{"api",     "--method",   "POST",
                                "repos/{owner}/{repo}/pulls/" + std::to_string(number) + "/reviews",
                                "--input", file->path()};
  // Awaiting here keeps `file` alive in this frame until gh has finished reading from its path.
  co_return co_await run_expecting_success(std::move(gh), std::move(root), std::move(args));
}

runtime::Task<Result<std::vector<threads::ReviewThread>>> read_threads(GitRunner gh, path root, std::uint64_t number) {
  // -F fills in the {owner} and {repo} placeholders and sends the number as an integer. The query
  // goes with -f, which passes it on as plain text without such conversions.
  std::vector<std::string> args{"api", "graphql", "-F", "owner={owner}", "-F", "name={repo}",
                                "-F",  "number=" + std::to_string(number),
                                "-f",  "query=" + std::string(threads::threads_query)};
  auto output = co_await forge::tool::run(gh, args, std::move(root));
  if (!output) co_return std::unexpected(std::move(output.error()));
  // Unlike the mutations below, a non-zero exit settles the matter here even when gh printed
  // something on standard output.
  if (output->code != 0) co_return std::unexpected(refused(*output));
  co_return threads::parse_threads(text::lossy(output->stdout_));
}

// A mutation's answer: GitHub's words on standard output win over the exit code; only a
// silent failure is read from standard error.
template <class Parse>
auto mutation_outcome(const Output& output, Parse parse) -> decltype(parse(std::string_view())) {
  // With exit code 1 and a JSON error document on standard output, `parse` gets the document and
  // words the error. With exit code 1 and only blanks there, standard error is used. Exit code 0
  // goes to `parse` even when the output is empty.
  if (output.code != 0 && text::trim(text::lossy(output.stdout_)).empty()) return std::unexpected(refused(output));
  return parse(text::lossy(output.stdout_));
}

// The reply is sent as a GraphQL request with variables, so quotes and line breaks in `body` are
// escaped by the JSON writer and cannot alter the query.
runtime::Task<Result<std::string>> send_reply(GitRunner gh, path root, std::string thread, std::string body) {
  nlohmann::ordered_json request = nlohmann::ordered_json::object();
  request["query"] = threads::reply_mutation;
  // The nested pairs become a JSON object, not an array. The keys have to match the variable names
  // used by reply_mutation.
  request["variables"] = {{"body", std::move(body)}, {"thread", std::move(thread)}};
  auto file = TemporaryJson::holding(request);
  if (!file) co_return std::unexpected(std::move(file.error()));
  std::vector<std::string> args{"api", "graphql", "--input", file->path()};
  auto output = co_await forge::tool::run(gh, args, std::move(root));
  if (!output) co_return std::unexpected(std::move(output.error()));
  // The exit code is left to mutation_outcome on purpose; checking it here first would hide the
  // reason GitHub gives on standard output.
  co_return mutation_outcome(*output, threads::parse_reply);
}

// Resolving and reopening differ only in the mutation sent; both take the same thread variable and
// share one parser.
runtime::Task<Result<bool>> send_resolution(GitRunner gh, path root, std::string thread, bool resolved) {
  // -f: the id goes as a plain string; -F would read a file named after an "@".
  std::vector<std::string> args{
      "api", "graphql", "-f",
      "query=" + std::string(resolved ? threads::resolve_mutation : threads::reopen_mutation), "-f",
      "thread=" + thread};
  auto output = co_await forge::tool::run(gh, args, std::move(root));
  if (!output) co_return std::unexpected(std::move(output.error()));
  co_return mutation_outcome(*output, threads::parse_resolution);
}

}  // namespace

// Like the other member functions below, this is a plain function that starts a helper coroutine.
// `gh` and `root` are copied into the helper's parameters, so the task does not refer back to this
// client.
runtime::Task<Result<void>> GitHubClient::set_pull_request_draft(std::uint64_t number, bool draft) const {
  std::vector<std::string> args{"pr", "ready", std::to_string(number)};
  if (draft) args.emplace_back("--undo");
  return run_expecting_success(gh, root, std::move(args));
}

runtime::Task<Result<void>> GitHubClient::checkout_pull_request(std::uint64_t number) const {
  return run_expecting_success(gh, root, {"pr", "checkout", std::to_string(number)});
}

runtime::Task<Result<PullRequest>> GitHubClient::pull_request_elsewhere(std::string repository,
                                                                        std::uint64_t number) const {
  return read_elsewhere(gh, root, std::move(repository), number);
}

runtime::Task<Result<std::optional<std::string>>> GitHubClient::pull_request_repository(std::uint64_t number) const {
  return read_repository(gh, root, number);
}

runtime::Task<Result<void>> GitHubClient::enable_merge_commits() const {
  return allow_merge_commits(gh, root);
}

runtime::Task<Result<void>> GitHubClient::review(std::uint64_t number, review::ReviewDecision decision,
                                                 std::string body, std::vector<review::PendingComment> comments) const {
  return send_review(gh, root, number, decision, std::move(body), std::move(comments));
}

runtime::Task<Result<std::vector<threads::ReviewThread>>> GitHubClient::review_threads(std::uint64_t number) const {
  return read_threads(gh, root, number);
}

runtime::Task<Result<std::string>> GitHubClient::reply_to_thread(std::string thread, std::string body) const {
  return send_reply(gh, root, std::move(thread), std::move(body));
}

runtime::Task<Result<bool>> GitHubClient::set_thread_resolved(std::string thread, bool resolved) const {
  return send_resolution(gh, root, std::move(thread), resolved);
}

}  // namespace github::client
