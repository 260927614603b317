// The reads behind the history: a page of the log of a revision.
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>

#include "base/later_work.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"
#include "history/log.hpp"

namespace git::history {

runtime::Task<Result<std::vector<Commit>>> read_log(const Repository& repo, std::vector<std::string> args) {
  auto output = co_await repo.git_allowing_failure(std::move(args));
  if (!output) co_return std::unexpected(output.error());
  if (output->code != 0) co_return std::vector<Commit>{};
  co_return parse_log(text::lossy(output->stdout_));
}

namespace {

// A page asked with --skip walks every commit before it, for every page: paging through a long
// history walked it again and again. So the order of a revision's commits is kept once walked,
// while the revision names the same commit, and a page is then its commits named to git, which
// shows them without a walk. Only a revision that is one commit is kept, in a repository that is
// not shallow (deepening one changes its history under the same commit).
struct WalkedOrder {
  std::string root;
  std::string revision;
  std::string tip;
  // in log order from the tip, as rev-list wrote them: each id and a line feed, all one length
  std::string hashes;
  std::size_t line = 0;
  bool ended = false;  // the walk reached the end of the history

  std::size_t count() const { return line == 0 ? 0 : hashes.size() / line; }
};

class WalkedOrders {
 public:
  std::shared_ptr<const WalkedOrder> find(const std::string& root, const std::string& revision) {
    const std::lock_guard lock(mutex_);
    for (const auto& order : orders_) {
      if (order->root == root && order->revision == revision) return order;
    }
    return nullptr;
  }

  // Whether a walk of the revision may start: false while one is under way.
  bool begin_walk(const std::string& root, const std::string& revision) {
    const std::lock_guard lock(mutex_);
    return walking_.insert(root + '\n' + revision).second;
  }

  void end_walk(const std::string& root, const std::string& revision) {
    const std::lock_guard lock(mutex_);
    walking_.erase(root + '\n' + revision);
  }

  void keep(std::shared_ptr<const WalkedOrder> order) {
    const std::lock_guard lock(mutex_);
    std::erase_if(orders_, [&](const auto& kept) { return kept->root == order->root && kept->revision == order->revision; });
    orders_.insert(orders_.begin(), std::move(order));
    // a few histories open at once: those of the windows' repositories
    if (orders_.size() > 4) orders_.pop_back();
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<const WalkedOrder>> orders_;
  std::set<std::string> walking_;
};

WalkedOrders& walked_orders() {
  static WalkedOrders orders;
  return orders;
}

// Past this many commits a history pages by --skip: its order alone would take tens of megabytes.
constexpr std::size_t kLongestOrder = std::size_t{1} << 18;

// The commit `revision` names, or none when it names no single commit (a range, nothing at all)
// or the repository is shallow.
runtime::Task<Result<std::optional<std::string>>> tip_of(const Repository& repo, const std::string& revision) {
  std::vector<std::string> args{"rev-parse",  "--is-shallow-repository", "--verify", "--quiet",
                                "--end-of-options", revision + "^{commit}"};
  auto out = co_await repo.git_allowing_failure(std::move(args));
  if (!out) co_return std::unexpected(out.error());
  const auto lines = text::split_lines(out->stdout_);
  if (out->code != 0 || lines.size() != 2 || lines[0] != "false") co_return std::nullopt;
  co_return std::string(lines[1]);
}

// The commits named, in the order given, as the log shows them.
runtime::Task<Result<std::vector<Commit>>> named(const Repository& repo, std::vector<std::string> hashes) {
  if (hashes.empty()) co_return std::vector<Commit>{};
  auto args = log_arguments();
  args.push_back("--no-walk=unsorted");
  args.insert(args.end(), std::make_move_iterator(hashes.begin()), std::make_move_iterator(hashes.end()));
  args.push_back("--");
  co_return co_await read_log(repo, std::move(args));
}

std::vector<std::string> page_of(const WalkedOrder& order, std::uint32_t limit, std::uint32_t skip) {
  std::vector<std::string> page;
  for (std::size_t i = skip; i < std::min<std::size_t>(std::size_t{skip} + limit, order.count()); ++i) {
    page.push_back(order.hashes.substr(i * order.line, order.line - 1));
  }
  return page;
}

// The page from the order kept for `revision`, when it is still that revision's and reaches the
// page: the commits are shown while the revision is checked, and the check decides.
runtime::Task<std::optional<Result<std::vector<Commit>>>> kept_page(const Repository& repo, const std::string& revision,
                                                                     std::uint32_t limit, std::uint32_t skip) {
  const auto order = walked_orders().find(repo.path.string(), revision);
  if (!order || (order->count() < std::size_t{skip} + limit && !order->ended)) co_return std::nullopt;
  auto page = page_of(*order, limit, skip);
  // past the end of a walk that ended, the log itself answers (with nothing)
  if (page.empty()) co_return std::nullopt;
  std::optional<Result<std::optional<std::string>>> tip;
  std::optional<Result<std::vector<Commit>>> commits;
  std::vector<runtime::Task<void>> reads;
  reads.push_back(runtime::into(tip_of(repo, revision), tip));
  reads.push_back(runtime::into(named(repo, std::move(page)), commits));
  co_await runtime::run_all(std::move(reads));
  if (!*tip || !**tip || ***tip != order->tip) co_return std::nullopt;
  co_return std::move(*commits);
}

// Walks the revision's order far enough for the page it was asked for and as far again, and
// keeps it for the pages after it. A walk per revision at a time: a page asked meanwhile is
// read with --skip.
runtime::Task<void> walk_order(Repository repo, std::string revision, std::size_t wanted) {
  auto& orders = walked_orders();
  const auto tip = co_await tip_of(repo, revision);
  if (!tip || !*tip) co_return;
  // an order of the same commit is walked on twice as far, so that paging on walks each
  // commit a few times at most
  const auto kept = orders.find(repo.path.string(), revision);
  const bool current = kept && kept->tip == **tip;
  if (current && (kept->ended || kept->count() >= wanted)) co_return;
  const std::size_t reached = current ? kept->count() : 0;
  const std::size_t count = std::min(kLongestOrder, std::max({2 * wanted, wanted + 1000, 2 * reached}));
  std::vector<std::string> args{"rev-list", "--max-count=" + std::to_string(count), **tip, "--"};
  auto out = co_await repo.git_allowing_failure(std::move(args));
  if (!out || out->code != 0) co_return;
  auto order = std::make_shared<WalkedOrder>();
  order->root = repo.path.string();
  order->revision = std::move(revision);
  order->tip = std::move(**tip);
  order->hashes = std::move(out->stdout_);
  order->line = order->hashes.find('\n') + 1;
  // an answer not of whole lines of one length is not kept
  if (order->line == 0 || order->hashes.size() % order->line != 0) co_return;
  order->ended = order->count() < count;
  orders.keep(std::move(order));
}

// Starts the walk for a page the kept order does not reach, unless one is under way for the
// revision or the page lies past the longest order kept.
void walk_for_later_pages(const Repository& repo, const std::string& revision, std::size_t wanted) {
  if (wanted > kLongestOrder || !later_work::wanted()) return;
  if (!walked_orders().begin_walk(repo.path.string(), revision)) return;
  runtime::spawn([](Repository repo, std::string revision, std::size_t wanted) -> runtime::Task<void> {
    struct Ended {
      std::string root, revision;
      ~Ended() { walked_orders().end_walk(root, revision); }
    } ended{repo.path.string(), revision};
    co_await walk_order(std::move(repo), std::move(revision), wanted);
  }(repo, revision, wanted));
}

}  // namespace

runtime::Task<Result<std::vector<Commit>>> log(const Repository& repo, std::optional<std::string> revision,
                                               std::uint32_t limit, std::uint32_t skip) {
  // The first page is read as it is: it walks nothing before it, and a view opens on it. A
  // later page the kept order does not reach is read with --skip too, which walks no further
  // than the page, and the order is walked for the pages after it once the page is read:
  // waiting for that walk, which reaches past the page, made a first jump deep into a history
  // take up to twice what git log takes, and walking it beside the page's read still cost the
  // read a fifth more, the two git runs walking the same history at once.
  const std::string name = revision.value_or("HEAD");
  const bool later_page = skip > 0 && limit > 0;
  if (later_page) {
    if (auto page = co_await kept_page(repo, name, limit, skip)) co_return std::move(*page);
  }
  auto args = log_arguments();
  args.push_back("--max-count=" + std::to_string(limit));
  args.push_back("--skip=" + std::to_string(skip));
  // After --end-of-options a revision such as "--output=<file>" is only a revision, and
  // the closing "--" keeps one that is also a file name from being read as a path.
  args.push_back("--end-of-options");
  args.push_back(name);
  args.push_back("--");
  auto page = co_await read_log(repo, std::move(args));
  if (later_page) walk_for_later_pages(repo, name, std::size_t{skip} + limit);
  co_return page;
}

}  // namespace git::history
