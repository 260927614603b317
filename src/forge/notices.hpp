// What the forge poll announces: the notices raised by comparing the open changes with what
// was seen at the previous read, the file that keeps what was seen between runs (one entry
// per repository ever watched), the heading and body of each notice, and the seam through
// which a notice reaches the desktop. The comparison and the wording are pure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "forge/github/pull_request.hpp"

namespace forge::notices {

using github::client::CheckState;
using github::client::PullRequest;
using github::client::ReviewMark;

enum class NoticeKind { Opened, ChecksFailed, Reviewed };

// One announcement. `author` is the change's author, or the reviewer for `Reviewed`.
struct Notice {
  NoticeKind kind = NoticeKind::Opened;
  std::uint64_t number = 0;
  std::string title;
  std::string author;
  bool operator==(const Notice&) const = default;
};

std::string_view wire_name(NoticeKind kind);
void to_json(nlohmann::ordered_json& out, const Notice& notice);

// What was last seen of one change.
struct SeenRequest {
  CheckState check_state = CheckState::None;
  bool is_draft = false;
  std::vector<ReviewMark> reviews;
  bool operator==(const SeenRequest&) const = default;
};

// What was last seen of one repository, by change number.
struct Seen {
  std::map<std::uint64_t, SeenRequest> requests;
  bool operator==(const Seen&) const = default;
};

// The entry for `root` in the notices file; none when there is none or the file cannot be
// read whole (missing, damaged, truncated, a field missing or of another kind).
std::optional<Seen> read_seen(const std::filesystem::path& file, std::string_view root);

// Puts `seen` under `root` and replaces the file atomically, so a crash or a full disk
// leaves the old file whole. An unreadable file is started afresh. Failures are ignored:
// the next poll simply compares with the older entry.
void write_seen(const std::filesystem::path& file, std::string_view root, const Seen& seen);

// The notices the open changes raise against what was seen (none at first sight), and what
// to keep as seen now. `me` is the user's login; empty means unknown, and then nothing is
// announced.
std::pair<std::vector<Notice>, Seen> notices_since(const std::optional<Seen>& previous,
                                                   const std::vector<PullRequest>& open, std::string_view me);

// The heading and body of a notice's desktop notification.
std::pair<std::string, std::string> wording(const Notice& notice);

// Shows a desktop notification and calls `clicked` (on any thread) when the user clicks the
// notification itself. Must return at once and stay silent when it cannot show anything.
using Announcer =
    std::function<void(const std::string& heading, const std::string& body, std::function<void()> clicked)>;

// The announcer in use; until the application installs one, notices are dropped.
void set_announcer(Announcer announcer);
Announcer announcer();

// Hands the notice's wording to the announcer.
void announce(const Notice& notice, std::function<void()> clicked);

}  // namespace forge::notices
