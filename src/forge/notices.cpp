/*
 * Decides which changes in a repository are worth announcing, and remembers them on disk. A caller
 * reads the stored entry with read_seen, passes it to notices_since with the open changes, stores
 * the returned state with write_seen, and hands each notice to announce. The stored file is one
 * JSON object keyed by root, and it is parsed in full for every read and every write. The
 * installed announcer is the one piece of shared state in memory, guarded by its own mutex.
 */
#include "forge/notices.hpp"

#include <array>
#include <charconv>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/files.hpp"

namespace forge::notices {
namespace {

using Json = nlohmann::ordered_json;
using Seens = std::map<std::string, Seen, std::less<>>;

// What was seen of every repository's requests: a few hundred bytes a request.
constexpr std::size_t kSeenLimit = std::size_t{16} << 20;

// wire_name indexes this by the enumerator's value, so the order must match NoticeKind.
constexpr std::array<std::string_view, 3> kind_names{"opened", "checksFailed", "reviewed"};

std::mutex announcer_mutex;
Announcer installed_announcer;

// A change number written as a decimal key; anything else makes the file unreadable.
std::uint64_t number_key(const std::string& key) {
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), number);
  // The end check refuses keys with a tail, such as "12x"; a minus sign or a number too large for
  // 64 bits sets error. Throwing one of the JSON library's own exceptions lets the catch in
  // read_all_seen treat a bad key like any other damage.
  if (key.empty() || error != std::errc() || end != key.data() + key.size()) {
    throw Json::other_error::create(501, "not a change number: " + key, nullptr);
  }
  return number;
}

// at throws on a missing field and get on a wrong type; read_all_seen catches both, so one bad
// request makes the whole file unreadable.
SeenRequest seen_request_from(const Json& in) {
  SeenRequest request;
  request.check_state = in.at("check_state").get<CheckState>();
  request.is_draft = in.at("is_draft").get<bool>();
  request.reviews = in.at("reviews").get<std::vector<ReviewMark>>();
  return request;
}

// The whole file as a map from root to what was seen; none when any part of it is unreadable.
std::optional<Seens> read_all_seen(const std::filesystem::path& file) {
  auto text = files::read_regular_file(file, kSeenLimit);
  if (!text) return std::nullopt;
  try {
    const Json document = Json::parse(*text);
    if (!document.is_object()) return std::nullopt;
    Seens all;
    for (const auto& [root, entry] : document.items()) {
      Seen seen;
      const Json& requests = entry.at("requests");
      if (!requests.is_object()) return std::nullopt;
      for (const auto& [key, value] : requests.items()) {
        seen.requests.insert_or_assign(number_key(key), seen_request_from(value));
      }
      all.insert_or_assign(root, std::move(seen));
    }
    return all;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

Json seen_json(const Seen& seen) {
  Json requests = Json::object();
  for (const auto& [number, request] : seen.requests) {
    Json reviews = Json::array();
    for (const ReviewMark& mark : request.reviews) reviews.push_back(mark);
    // JSON object keys are text, so change 12 is stored under "12", which number_key turns back.
    requests[std::to_string(number)] = Json{
        {"check_state", request.check_state}, {"is_draft", request.is_draft}, {"reviews", std::move(reviews)}};
  }
  return Json{{"requests", std::move(requests)}};
}

// Author and submission time together identify a review, so a second review by the same person
// counts as new.
bool holds_mark(const SeenRequest& seen, const ReviewMark& mark) {
  for (const ReviewMark& old : seen.reviews) {
    if (old.author == mark.author && old.submitted_at == mark.submitted_at) return true;
  }
  return false;
}

}  // namespace

std::string_view wire_name(NoticeKind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

void to_json(Json& out, const Notice& notice) {
  out = Json::object();
  out["kind"] = wire_name(notice.kind);
  out["number"] = notice.number;
  out["title"] = notice.title;
  out["author"] = notice.author;
}

std::optional<Seen> read_seen(const std::filesystem::path& file, std::string_view root) {
  auto all = read_all_seen(file);
  if (!all) return std::nullopt;
  auto found = all->find(root);
  if (found == all->end()) return std::nullopt;
  return std::move(found->second);
}

void write_seen(const std::filesystem::path& file, std::string_view root, const Seen& seen) {
  // Reads every repository's entry first, because the file is rewritten whole and the others must
  // be carried over.
  Seens all = read_all_seen(file).value_or(Seens{});
  all.insert_or_assign(std::string(root), seen);
  Json document = Json::object();
  for (const auto& [key, entry] : all) document[key] = seen_json(entry);
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  // A root that is not UTF-8 is written with replacement characters rather than not at all.
  const std::string text = document.dump(-1, ' ', false, Json::error_handler_t::replace);
  (void)files::write_atomically_via(file, file.parent_path(), text);
}

std::pair<std::vector<Notice>, Seen> notices_since(const std::optional<Seen>& previous,
                                                   const std::vector<PullRequest>& open, std::string_view me) {
  // Built from the open changes alone, so a change that has closed is forgotten, and one that
  // reopens later counts as first seen.
  Seen next;
  for (const PullRequest& change : open) {
    next.requests.insert_or_assign(change.number, SeenRequest{change.check_state, change.is_draft, change.reviews});
  }
  std::vector<Notice> notices;
  // No earlier entry differs from an earlier entry with no changes: the first only sets the
  // baseline in next, while after the second an open change by someone else is announced.
  if (!previous) return {std::move(notices), std::move(next)};

  for (const PullRequest& change : open) {
    const auto found = previous->requests.find(change.number);
    const SeenRequest* seen = found == previous->requests.end() ? nullptr : &found->second;
    const bool mine = !me.empty() && change.author == me;
    // A change by someone else counts as opened when it is first seen, or when it leaves draft.
    if ((!seen || seen->is_draft) && !me.empty() && !mine && !change.is_draft) {
      notices.push_back({NoticeKind::Opened, change.number, change.title, change.author});
    }
    // What follows needs an earlier state to compare with and concerns the user's own changes. One
    // first seen with failing checks raises nothing, now or at later reads, until it leaves
    // Failing and fails again.
    if (!seen || !mine) continue;
    // Only the step into Failing counts: Pending to Failing announces once, Failing to Failing
    // stays quiet, and a rerun that fails after being seen as Pending announces again.
    if (change.check_state == CheckState::Failing && seen->check_state != CheckState::Failing) {
      notices.push_back({NoticeKind::ChecksFailed, change.number, change.title, change.author});
    }
    for (const ReviewMark& mark : change.reviews) {
      // Skips the user's own reviews and those already held from the previous read.
      if (mark.author == me || holds_mark(*seen, mark)) continue;
      notices.push_back({NoticeKind::Reviewed, change.number, change.title, mark.author});
    }
  }
  return {std::move(notices), std::move(next)};
}

std::pair<std::string, std::string> wording(const Notice& notice) {
  // Change 12 titled "Fix build" gives "#12 Fix build".
  std::string body = "#" + std::to_string(notice.number) + " " + notice.title;
  switch (notice.kind) {
    case NoticeKind::Opened:
      return {notice.author + " opened a change", std::move(body)};
    case NoticeKind::ChecksFailed:
      return {"Checks failed", std::move(body)};
    case NoticeKind::Reviewed:
      return {notice.author + " reviewed your change", std::move(body)};
  }
  // Reached only by a kind outside the enumerators, which gets an empty heading.
  return {{}, std::move(body)};
}

void set_announcer(Announcer announcer) {
  std::lock_guard lock(announcer_mutex);
  installed_announcer = std::move(announcer);
}

Announcer announcer() {
  std::lock_guard lock(announcer_mutex);
  // Hands out a copy, so announce runs it with the mutex released and an announcer may itself call
  // set_announcer without deadlock.
  return installed_announcer;
}

void announce(const Notice& notice, std::function<void()> clicked) {
  const Announcer show = announcer();
  // Calling an empty std::function would throw, so with none installed the notice is dropped here.
  if (!show) return;
  auto [heading, body] = wording(notice);
  show(heading, body, std::move(clicked));
}

}  // namespace forge::notices
