// Reading HEAD's reflog and asking which of its commits no ref reaches any more.
#include <algorithm>

#include "history/reflog.hpp"

namespace git::reflog {

runtime::Task<Result<std::set<std::string>>> commits_no_ref_reaches(const Repository& repo,
                                                                    std::vector<std::string> hashes) {
  // The hashes go on standard input: a long reflog would pass the system's limit on the
  // length of a command line.
  std::string input;
  for (const auto& hash : hashes) input += hash + "\n";
  runner::RunOptions options;
  options.input = std::move(input);
  // --all: a commit that a remote branch, a tag, a stash or another worktree's HEAD still
  // holds is not lost, as after amending a commit that was pushed.
  std::vector<std::string> args{"rev-list", "--no-walk", "--stdin", "--not", "--all"};
  auto output = co_await repo.git_allowing_failure(std::move(args), std::move(options));
  if (!output) co_return std::unexpected(output.error());
  if (output->code != 0) co_return std::set<std::string>{};
  auto lines = output->lines();
  co_return std::set<std::string>(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

runtime::Task<Result<std::vector<ReflogEntry>>> reflog(const Repository& repo, std::uint32_t limit) {
  // The two free texts (the reflog's message and the commit's subject) are parted by a NUL,
  // which neither can hold, so no character in them can move a field.
  // --no-show-signature: a user's log.showSignature would put signature lines among the
  // entries and shift every position after them.
  std::vector<std::string> args{"reflog", "--no-show-signature", "--date=iso-strict",
                                "--format=%H\x1f%h\x1f%gd\x1f%gs%x00%s", "--max-count=" + std::to_string(limit)};
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  if (output->code != 0) co_return std::vector<ReflogEntry>{};
  auto entries = parse_reflog(output->lines());
  if (entries.empty()) co_return entries;

  std::vector<std::string> hashes;
  for (const auto& entry : entries) hashes.push_back(entry.hash);
  std::sort(hashes.begin(), hashes.end());
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
  auto lost = co_await commits_no_ref_reaches(repo, std::move(hashes));
  if (!lost) co_return std::unexpected(lost.error());
  for (auto& entry : entries) entry.is_lost = lost->contains(entry.hash);
  co_return entries;
}

}  // namespace git::reflog
