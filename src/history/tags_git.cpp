// The git runs of the tag commands. Names and remotes come from the interface: one that
// begins with '-' is refused, so that git never reads it as an option, and a name pushed
// to a remote must be a valid tag name, so that it cannot widen into another refspec.
#include "base/excerpt.hpp"
#include "git/arguments.hpp"
#include "history/tags.hpp"

namespace git::tags {
namespace {

std::optional<GitError> refuse_option_like(const std::string& value, std::string_view what) {
  if (!arguments::looks_like_an_option(value)) return std::nullopt;
  return GitError::message("\"" + text::excerpt(value) + "\" is not " + std::string(what));
}

// A name such as "v1:refs/heads/main" or "*" would make `refs/tags/<name>` push or delete
// other refs, or every tag: git's own check of ref names refuses both.
runtime::Task<Result<void>> check_tag_name(const Repository& repo, const std::string& name) {
  if (auto refused = refuse_option_like(name, "a tag name")) co_return std::unexpected(*refused);
  std::vector<std::string> args{"check-ref-format", "refs/tags/" + name};
  auto checked = co_await repo.git_allowing_failure(std::move(args));
  if (!checked) co_return std::unexpected(checked.error());
  if (checked->code != 0) co_return std::unexpected(GitError::message("\"" + text::excerpt(name) + "\" is not a tag name"));
  co_return Result<void>{};
}

Result<std::string> remote_or_origin(std::optional<std::string> remote) {
  std::string chosen = remote ? std::move(*remote) : std::string("origin");
  if (auto refused = refuse_option_like(chosen, "a remote")) return std::unexpected(*refused);
  return chosen;
}

Result<void> done(Result<Output> output) {
  if (!output) return std::unexpected(output.error());
  return {};
}

}  // namespace

runtime::Task<Result<void>> create_tag(const Repository& repo, std::string name, std::optional<std::string> message,
                                       std::optional<std::string> at_revision) {
  if (auto refused = refuse_option_like(name, "a tag name")) co_return std::unexpected(*refused);
  std::vector<std::string> args{"tag"};
  if (message && !message->empty()) {
    args.push_back("--annotate");
    args.push_back("--message");
    args.push_back(std::move(*message));
  }
  // The revision stays after --end-of-options, where "--delete" is only a revision.
  args.push_back("--end-of-options");
  args.push_back(std::move(name));
  args.push_back(at_revision ? std::move(*at_revision) : std::string("HEAD"));
  co_return done(co_await repo.git(std::move(args)));
}

runtime::Task<Result<void>> delete_tag(const Repository& repo, std::string name) {
  if (auto refused = refuse_option_like(name, "a tag name")) co_return std::unexpected(*refused);
  std::vector<std::string> args{"tag", "--delete", "--end-of-options", std::move(name)};
  co_return done(co_await repo.git(std::move(args)));
}

runtime::Task<Result<std::vector<std::string>>> remote_tags(const Repository& repo,
                                                            std::optional<std::string> remote) {
  auto chosen = remote_or_origin(std::move(remote));
  if (!chosen) co_return std::unexpected(chosen.error());
  std::vector<std::string> args{"ls-remote", "--tags", std::move(*chosen)};
  auto output = co_await repo.git(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  co_return parse_remote_tag_names(output->lines());
}

runtime::Task<Result<void>> push_tag(const Repository& repo, std::string name, std::optional<std::string> remote) {
  auto chosen = remote_or_origin(std::move(remote));
  if (!chosen) co_return std::unexpected(chosen.error());
  if (auto checked = co_await check_tag_name(repo, name); !checked) co_return checked;
  std::vector<std::string> args{"push", std::move(*chosen), "refs/tags/" + name};
  co_return done(co_await repo.git(std::move(args)));
}

runtime::Task<Result<void>> delete_remote_tag(const Repository& repo, std::string name,
                                              std::optional<std::string> remote) {
  auto chosen = remote_or_origin(std::move(remote));
  if (!chosen) co_return std::unexpected(chosen.error());
  if (auto checked = co_await check_tag_name(repo, name); !checked) co_return checked;
  std::vector<std::string> args{"push", std::move(*chosen), "--delete", "refs/tags/" + name};
  co_return done(co_await repo.git(std::move(args)));
}

}  // namespace git::tags
