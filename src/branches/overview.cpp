#include "branches/overview.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "base/text.hpp"
#include "branches/details.hpp"
#include "branches/fill.hpp"

namespace git::overview {
namespace {

using git::branches::fill;
using text::unit_fields;
using text::unit_separator;

constexpr char unit = unit_separator;
constexpr std::string_view origin_prefix = "origin/";
constexpr std::string_view heads = "refs/heads/";
constexpr std::string_view remotes = "refs/remotes/";

std::optional<AheadBehind> counts_of(std::string_view field) {
  std::vector<std::uint32_t> numbers;
  std::size_t start = 0;
  while (start < field.size()) {
    while (start < field.size() && (field[start] == ' ' || field[start] == '\t')) ++start;
    std::size_t end = start;
    while (end < field.size() && field[end] != ' ' && field[end] != '\t') ++end;
    std::string_view piece = field.substr(start, end - start);
    start = end;
    if (piece.empty()) continue;
    if (piece.starts_with('+')) piece.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [stop, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (!piece.empty() && error == std::errc() && stop == piece.data() + piece.size()) numbers.push_back(value);
  }
  if (numbers.size() != 2) return std::nullopt;
  return AheadBehind{numbers[0], numbers[1]};
}

std::int64_t seconds_of(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  std::int64_t value = 0;
  const auto [stop, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || error != std::errc() || stop != field.data() + field.size()) return 0;
  return value;
}

// Whether `short_name` (or the row's name) is what `target` ("origin/main" or "main") names.
bool names(std::string_view target, std::string_view short_name, std::string_view name) {
  if (short_name == target) return true;
  return target.starts_with(origin_prefix) && target.substr(origin_prefix.size()) == name;
}

// An unknown count is smaller than any number.
std::optional<std::uint32_t> larger(std::optional<std::uint32_t> a, std::optional<std::uint32_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}


// Counts for every tip from one `rev-list --parents` walk over all branches, remote-tracking
// refs and the trunk; empty when the walk fails (a trunk or a ref that names no commit),
// which leaves the counts unknown rather than failing the overview.
// Without a trunk the walk covers the branches and remote-tracking refs, which hold the trunk
// nearly always; it then starts before the trunk is known.
runtime::Task<Result<Output>> walk_history(const Repository& repo, std::optional<std::string> trunk) {
  std::vector<std::string> args{"rev-list", "--parents", "--branches", "--remotes"};
  if (trunk) {
    // One at a time: g++ 12 destroys a braced list's temporaries twice inside a coroutine.
    args.push_back("--end-of-options");
    args.push_back(*trunk + "^{commit}");
    args.push_back("--");
  }
  co_return co_await repo.git_allowing_failure(std::move(args));
}

// Whether the walk printed this commit's line.
bool walked(const Output& walk, std::string_view id) {
  const std::string_view text = walk.stdout_;
  for (std::size_t at = text.find(id); at != std::string_view::npos; at = text.find(id, at + 1)) {
    if ((at == 0 || text[at - 1] == '\n') && (at + id.size() == text.size() || text[at + id.size()] == ' ' ||
                                               text[at + id.size()] == '\n')) {
      return true;
    }
  }
  return false;
}

// The object a listed remote-tracking ref points at, by its short name ("origin/main").
std::optional<std::string> listed_remote_ref(const std::vector<std::string>& lines, std::string_view short_name) {
  for (const std::string& line : lines) {
    const auto fields = unit_fields(line);
    if (fields.size() >= 4 && fields[0].starts_with(remotes) && fields[0].substr(remotes.size()) == short_name) {
      return std::string(fields[3]);
    }
  }
  return std::nullopt;
}

std::unordered_map<std::string, AheadBehind> walk_counts(const Output& walk, const std::string& trunk_id,
                                                         const std::vector<std::string>& lines) {
  std::vector<std::string_view> tips;
  std::unordered_set<std::string_view> seen;
  for (const std::string& line : lines) {
    const auto fields = unit_fields(line);
    if (fields.size() < 4 || fields[3].empty() || !seen.insert(fields[3]).second) continue;
    tips.push_back(fields[3]);
  }
  std::unordered_map<std::string, AheadBehind> counts;
  if (walk.code != 0) return counts;
  const auto answered = count_from_walk(walk.stdout_, trunk_id, tips);
  for (std::size_t i = 0; i < tips.size(); ++i) {
    if (answered[i]) counts.emplace(std::string(tips[i]), *answered[i]);
  }
  return counts;
}

// One ref listing for the rows and the branch details both: after the six fields of a row,
// a local branch's upstream, its tracking text and the worktree that has it checked out.
runtime::Task<Result<Output>> list_refs(const Repository& repo, std::string counts) {
  std::vector<std::string> args{"for-each-ref",
                                std::string("--format=%(refname)") + unit + counts + unit + "%(committerdate:unix)" +
                                    unit + "%(objectname)" + unit + "%(authorname)" + unit + "%(HEAD)" + unit +
                                    "%(upstream:short)" + unit + "%(upstream:track)" + unit + "%(worktreepath)",
                                "refs/heads", "refs/remotes"};
  co_return co_await repo.git(std::move(args));
}

// The local branches' lines in the shape the branch details read: ref, HEAD, upstream,
// track, date, worktree, tip.
std::vector<std::string> detail_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> details;
  for (const std::string& line : lines) {
    const auto fields = unit_fields(line);
    if (fields.size() < 9 || !fields[0].starts_with(heads)) continue;
    std::string detail;
    for (const std::size_t field : {0, 5, 6, 7, 2, 8, 3}) {
      if (!detail.empty()) detail += unit;
      detail += fields[field];
    }
    details.push_back(std::move(detail));
  }
  return details;
}

// The commits the unpushed counts leave out, as `rev-list --not --remotes <trunk>
// refs/heads/<the trunk's branch>` names them: every remote-tracking ref's, the trunk's, and the
// local branch's that a remote trunk names.
std::vector<std::string> held_tips(const std::vector<std::string>& lines, std::string_view trunk,
                                   const std::optional<std::string>& trunk_id) {
  std::vector<std::string> held;
  if (trunk_id) held.push_back(*trunk_id);
  std::string trunk_branch;
  if (const auto slash = trunk.find('/'); slash != std::string_view::npos && slash + 1 < trunk.size()) {
    trunk_branch = std::string(heads) + std::string(trunk.substr(slash + 1));
  }
  for (const std::string& line : lines) {
    const auto fields = unit_fields(line);
    if (fields.size() < 4 || fields[3].empty()) continue;
    if (fields[0].starts_with(remotes) || (!trunk_branch.empty() && fields[0] == trunk_branch)) held.emplace_back(fields[3]);
  }
  return held;
}

}  // namespace

std::optional<std::string_view> branch_name_of(std::string_view short_name) {
  if (short_name.empty()) return std::nullopt;
  if (short_name.size() >= 5 && short_name.ends_with("/HEAD")) return std::nullopt;
  if (short_name.starts_with(origin_prefix)) {
    const std::string_view rest = short_name.substr(origin_prefix.size());
    if (rest.empty()) return std::nullopt;
    return rest;
  }
  if (short_name == "origin") return std::nullopt;
  // Anything else, "origin-fix" included, is a name of its own.
  return short_name;
}

std::vector<BranchOverviewRow> parse_overview(const std::vector<std::string>& lines, std::string_view trunk,
                                              const std::optional<std::string>& remote_default,
                                              const std::unordered_map<std::string, AheadBehind>& walked) {
  std::vector<BranchOverviewRow> rows;
  std::unordered_map<std::string, std::size_t> row_of;
  for (const std::string& line : lines) {
    const auto fields = unit_fields(line);
    if (fields.size() < 4 || fields[0].empty()) continue;
    // Full ref names: git's short names are disambiguated (a local branch named "origin"
    // shortens to "heads/origin"), which would misname rows.
    const std::string_view ref = fields[0];
    std::string_view short_name;
    std::optional<std::string_view> name;
    bool is_remote = false;
    if (ref.starts_with(heads)) {
      short_name = ref.substr(heads.size());
      if (!short_name.empty()) name = short_name;
    } else if (ref.starts_with(remotes)) {
      short_name = ref.substr(remotes.size());
      name = branch_name_of(short_name);
      is_remote = short_name.starts_with(origin_prefix);
    }
    if (!name) continue;

    const bool is_trunk = names(trunk, short_name, *name);
    const bool is_remote_default = remote_default && names(*remote_default, short_name, *name);
    std::optional<AheadBehind> counts = counts_of(fields[1]);
    if (!counts) {
      const auto found = walked.find(std::string(fields[3]));
      if (found != walked.end()) counts = found->second;
    }
    const std::int64_t time = seconds_of(fields[2]);
    std::optional<std::string> author;
    if (fields.size() >= 5) {
      const std::string_view trimmed = text::trim(fields[4]);
      if (!trimmed.empty()) author = std::string(trimmed);
    }
    const bool merged = counts && counts->ahead == 0;
    const bool is_current = !is_remote && ref.starts_with(heads) && fields.size() >= 6 && fields[5] == "*";

    const auto [found, added] = row_of.try_emplace(std::string(*name), rows.size());
    if (added) {
      BranchOverviewRow row;
      row.name = std::string(*name);
      row.places = {!is_remote, is_remote};
      row.is_current = is_current;
      row.last_commit = time;
      row.author = std::move(author);
      if (counts) {
        row.ahead = counts->ahead;
        row.behind = counts->behind;
      }
      row.is_merged_into_trunk = merged;
      row.is_trunk = is_trunk;
      row.is_remote_default = is_remote_default;
      rows.push_back(std::move(row));
      continue;
    }
    BranchOverviewRow& row = rows[found->second];
    if (is_remote) row.places.remote = true;
    else row.places.local = true;
    if (time > row.last_commit) row.author = std::move(author);
    row.last_commit = std::max(row.last_commit, time);
    row.ahead = larger(row.ahead, counts ? std::optional(counts->ahead) : std::nullopt);
    row.behind = larger(row.behind, counts ? std::optional(counts->behind) : std::nullopt);
    row.is_merged_into_trunk = row.is_merged_into_trunk && merged;
    row.is_trunk = row.is_trunk || is_trunk;
    row.is_remote_default = row.is_remote_default || is_remote_default;
    row.is_current = row.is_current || is_current;
  }
  std::stable_sort(rows.begin(), rows.end(), [](const BranchOverviewRow& a, const BranchOverviewRow& b) {
    if (a.is_trunk != b.is_trunk) return a.is_trunk;
    if (a.is_remote_default != b.is_remote_default) return a.is_remote_default;
    return a.last_commit > b.last_commit;
  });
  return rows;
}

runtime::Task<Result<std::optional<std::string>>> resolve_commit(const Repository& repo, std::string ref) {
  std::vector<std::string> args{"rev-parse", "--verify", "--quiet", "--end-of-options", ref + "^{commit}"};
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(std::move(output.error()));
  if (output->code != 0 || output->text().empty()) co_return std::nullopt;
  co_return output->text();
}

namespace {

// -1 until `git version` has answered in this process, then 0 or 1.
std::atomic<int> atom_known{-1};

}  // namespace

runtime::Task<bool> ahead_behind_atom_available(const Repository& repo) {
  const int cached = atom_known.load();
  if (cached >= 0) co_return cached == 1;
  std::vector<std::string> args{"version"};
  auto version = co_await repo.git_allowing_failure(std::move(args));
  if (!version || version->code != 0) co_return false;
  const bool has = has_ahead_behind_atom(version->text());
  atom_known.store(has ? 1 : 0);
  co_return has;
}

runtime::Task<Result<std::vector<BranchOverviewRow>>> branch_overview(const Repository& repo, std::string trunk) {
  auto read = co_await read_overview(repo, std::move(trunk));
  if (!read) co_return std::unexpected(std::move(read.error()));
  co_return std::move(read->rows);
}

runtime::Task<Result<OverviewRead>> read_overview(const Repository& repo, std::optional<std::string> trunk) {
  // The atom road needs the trunk's commit before the ref listing; the walk road starts the
  // listing, the walk and the trunk detection at once.
  const bool atom = atom_known.load() == 1;
  std::optional<Result<std::optional<std::string>>> detected;
  std::optional<bool> probed;
  std::optional<Result<std::optional<std::string>>> resolved;
  std::optional<Result<Output>> listed;
  std::optional<Result<Output>> walk;
  std::vector<runtime::Task<void>> reads;
  // The walk is the longest run by far, so it starts first.
  if (!atom) {
    reads.push_back(fill(walk_history(repo, std::nullopt), walk));
    reads.push_back(fill(list_refs(repo, ""), listed));
  }
  reads.push_back(fill(git::branches::default_remote_branch(repo, "origin"), detected));
  if (atom_known.load() < 0) reads.push_back(fill(ahead_behind_atom_available(repo), probed));
  if (trunk) reads.push_back(fill(resolve_commit(repo, *trunk), resolved));
  co_await runtime::run_all(std::move(reads));
  // Without a trunk of the caller's, failing to detect one is the answer.
  if (!trunk && !*detected) co_return std::unexpected(std::move(detected->error()));
  const std::optional<std::string> remote_default = *detected ? **detected : std::nullopt;
  const std::string chosen = trunk ? *trunk : remote_default.value_or("origin/main");

  // A run that could not be started counts as a trunk that does not resolve.
  std::optional<std::string> trunk_id;
  if (resolved) {
    trunk_id = *resolved ? **resolved : std::nullopt;
  } else if (listed && *listed) {
    // The detected trunk is a remote-tracking ref, so the listing already holds its commit.
    trunk_id = listed_remote_ref((*listed)->lines(), chosen);
  }
  if (!trunk_id && !(resolved && *resolved)) {
    auto late = co_await resolve_commit(repo, chosen);
    if (late) trunk_id = *late;
  }
  if (atom) {
    std::string counts;
    if (trunk_id) counts = "%(ahead-behind:" + *trunk_id + ")";
    auto counted = co_await list_refs(repo, std::move(counts));
    listed.emplace(std::move(counted));
  }
  if (!*listed) co_return std::unexpected(std::move(listed->error()));
  const std::vector<std::string> lines = (*listed)->lines();
  std::unordered_map<std::string, AheadBehind> counts;
  if (trunk_id && walk) {
    // A trunk outside every branch's history (a tag, a commit) needs a walk of its own.
    if (!*walk || (*walk)->code != 0 || !walked(**walk, *trunk_id)) {
      auto again = co_await walk_history(repo, chosen);
      walk.emplace(std::move(again));
    }
    if (*walk) counts = walk_counts(**walk, *trunk_id, lines);
  }
  OverviewRead read{parse_overview(lines, chosen, remote_default, counts),
                    git::branches::parse_branch_details(detail_lines(lines), {}, text::path_text(repo.path)), chosen,
                    std::nullopt};
  if (walk && *walk && (*walk)->code == 0 && (!trunk_id || walked(**walk, *trunk_id))) {
    read.walked = git::branches::WalkedHistory{std::move((*walk)->stdout_), held_tips(lines, chosen, trunk_id)};
  }
  co_return read;
}

void write_row(nlohmann::ordered_json& out, const BranchOverviewRow& row) {
  out["name"] = row.name;
  out["places"] = {{"local", row.places.local}, {"remote", row.places.remote}};
  out["isCurrent"] = row.is_current;
  out["lastCommit"] = row.last_commit;
  out["author"] = row.author ? nlohmann::ordered_json(*row.author) : nullptr;
  out["ahead"] = row.ahead ? nlohmann::ordered_json(*row.ahead) : nullptr;
  out["behind"] = row.behind ? nlohmann::ordered_json(*row.behind) : nullptr;
  out["isMergedIntoTrunk"] = row.is_merged_into_trunk;
  out["isTrunk"] = row.is_trunk;
  out["isRemoteDefault"] = row.is_remote_default;
}

}  // namespace git::overview
