/*
 * Builds the branch list by joining three sources on the branch name: git's overview rows with
 * their branch details, the forge's open and finished changes, and the stack's branch names. The
 * order in branch_listing matters: the overview is read first, then the forge if one is given,
 * then the unpushed counts are worked out, and only then are the rows joined, because the keep
 * reason is judged from the finished details. The one state that outlives a call is the installed
 * stack reader, which a higher layer may replace.
 */
#include "branches/listing.hpp"

#include <atomic>
#include <nlohmann/json.hpp>

#include "branches/guard.hpp"
#include "branches/unpushed.hpp"
#include "forge/changes.hpp"

namespace git::listing {
namespace {

// The limit of each forge read.
constexpr std::uint32_t change_limit = 100;

// The default reader, so that stacked_branch_names can call through the pointer without a null
// check.
runtime::Task<std::unordered_set<std::string>> no_stack(const Repository&) { co_return std::unordered_set<std::string>{}; }

// Atomic, so a read during an install sees either the old pointer or the new one, whole.
std::atomic<StackReader> installed_stack_reader{no_stack};

}  // namespace

// A null reader puts the default back, which keeps the pointer callable.
void install_stack_reader(StackReader reader) { installed_stack_reader.store(reader ? reader : no_stack); }

runtime::Task<std::unordered_set<std::string>> stacked_branch_names(const Repository& repo) {
  co_return co_await installed_stack_reader.load()(repo);
}

runtime::Task<ForgeFacts> forge_facts(const Repository& repo, forge::Forge forge) {
  ForgeFacts facts;
  for (const auto& change : co_await forge::changes::open_changes(repo.path, forge, change_limit)) {
    // The forge's order is kept because join takes the first change of a name.
    facts.open.push_back({change.number, change.head_ref_name, std::string(github::client::wire_name(change.check_state))});
  }
  auto finished = co_await forge::changes::finished_changes(repo.path, forge, change_limit);
  facts.merged.insert(finished.merged.begin(), finished.merged.end());
  facts.closed.insert(finished.closed.begin(), finished.closed.end());
  facts.merged_heads = std::move(finished.merged_heads);
  facts.stacked = co_await stacked_branch_names(repo);
  co_return facts;
}

std::vector<BranchListing> join(std::vector<git::overview::BranchOverviewRow> rows, const ForgeFacts& facts,
                                const std::vector<github::pruning::BranchDetail>& details, std::string_view trunk) {
  // First match wins, as in the lists' own order.
  std::unordered_map<std::string_view, const OpenChange*> open_of;
  // try_emplace keeps the first entry: if changes 12 and 9 both come from "feat/a", in that order,
  // the row shows 12. The maps hold pointers into facts and details, so neither may change during
  // the join.
  for (const OpenChange& change : facts.open) open_of.try_emplace(change.head_branch, &change);
  std::unordered_map<std::string_view, const github::pruning::BranchDetail*> detail_of;
  for (const auto& detail : details) detail_of.try_emplace(detail.name, &detail);

  std::vector<BranchListing> entries;
  entries.reserve(rows.size());
  for (auto& row : rows) {
    BranchListing entry;
    if (const auto open = open_of.find(row.name); open != open_of.end()) {
      entry.pull_request = open->second->number;
      entry.check_state = open->second->check_state;
    }
    if (const auto merged = facts.merged.find(row.name); merged != facts.merged.end()) {
      entry.finished_pull_request = merged->second;
      entry.was_merged = true;
    } else if (const auto closed = facts.closed.find(row.name); closed != facts.closed.end()) {
      entry.finished_pull_request = closed->second;
    }
    // A branch only on the remote has no detail, and so no reason to keep.
    if (const auto detail = detail_of.find(row.name); detail != detail_of.end()) {
      entry.keep_because = github::pruning::reason_to_keep(*detail->second, trunk, facts.stacked);
    }
    // Moved last, because the lookups above still read row.name.
    entry.branch = std::move(row);
    entries.push_back(std::move(entry));
  }
  return entries;
}

runtime::Task<Result<std::vector<BranchListing>>> branch_listing(const Repository& repo,
                                                                 std::optional<std::string> trunk,
                                                                 std::optional<forge::Forge> forge) {
  // An empty trunk counts as none, here and below, so that read_overview detects one instead of
  // trying to resolve "".
  if (trunk && !trunk->empty()) {
    if (auto refused = git::branches::refuse_option_like(*trunk, "The trunk"); !refused) {
      co_return std::unexpected(std::move(refused.error()));
    }
  }
  // A named value: g++ 12 destroys a conditional's temporary twice when it is a coroutine's argument.
  std::optional<std::string> given;
  if (trunk && !trunk->empty()) given = std::move(*trunk);
  auto read = co_await git::overview::read_overview(repo, std::move(given));
  if (!read) co_return std::unexpected(std::move(read.error()));
  ForgeFacts facts;
  // Without a forge the facts stay empty, the stack's names included, since forge_facts is what
  // reads them.
  if (forge) facts = co_await forge_facts(repo, *forge);
  // The same counts the prune review keeps branches for. Should git refuse the walk, the
  // list still shows, with git's own ahead counts.
  (void)co_await git::branches::count_unpushed(repo, read->details, read->trunk, facts.merged, facts.merged_heads,
                                               read->walked ? &*read->walked : nullptr);
  co_return join(std::move(read->rows), facts, read->details, read->trunk);
}

void to_json(nlohmann::ordered_json& out, const BranchListing& entry) {
  out = nlohmann::ordered_json::object();
  git::overview::write_row(out, entry.branch);
  // An absent value is written as null rather than left out, so the key is there in every entry.
  out["pullRequest"] = entry.pull_request ? nlohmann::ordered_json(*entry.pull_request) : nullptr;
  out["checkState"] = entry.check_state ? nlohmann::ordered_json(*entry.check_state) : nullptr;
  out["finishedPullRequest"] =
      entry.finished_pull_request ? nlohmann::ordered_json(*entry.finished_pull_request) : nullptr;
  out["wasMerged"] = entry.was_merged;
  out["keepBecause"] = entry.keep_because ? nlohmann::ordered_json(*entry.keep_because) : nullptr;
}

}  // namespace git::listing
