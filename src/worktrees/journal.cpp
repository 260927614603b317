/*
 * Turns a layout change under way into bytes and back, and keeps those bytes as one file in the
 * common git folder. encode_journal lays out the plan's kind, the plan, the staged work, the stage
 * and the relinks as a flat run of length-prefixed fields. decode_journal must read them in
 * exactly that order, since the fields carry no names. Reading is strict about damage: a bad
 * length, an unknown kind or stage, or leftover bytes give no journal rather than part of one.
 */
#include "worktrees/journal.hpp"

#include <charconv>
#include <system_error>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"

namespace git::layout {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileName = "velmor-layout-change";
constexpr std::string_view kConversion = "conversion 1";
constexpr std::string_view kFlattening = "flattening 1";
// The most a journal holds: its paths and the staged changes carried across as a patch.
constexpr std::size_t kJournalLimit = std::size_t{1} << 30;

// Each field is its length in decimal, a line feed, then its bytes: paths and git's
// output may hold any byte.
void put(std::string& out, std::string_view field) {
  // The length counts bytes, so "moving" is stored as 6, a line feed and the word, and an empty
  // field as 0 and a line feed. No escaping is needed, because a reader never searches the field
  // itself for a delimiter.
  out += std::to_string(field.size());
  out += '\n';
  out += field;
}

// A cursor over the bytes not yet read. Failure is sticky: after the first bad field take()
// returns empty text without moving on, so callers can read a whole run of fields and test
// `failed` once at the end.
struct Reader {
  std::string_view rest;
  bool failed = false;

  std::string take() {
    const std::size_t end = rest.find('\n');
    std::size_t size = 0;
    if (failed || end == std::string_view::npos) return fail();
    const auto [at, error] = std::from_chars(rest.data(), rest.data() + end, size);
    // The number must fill everything up to the line feed, so "6x" is refused. The size is
    // compared with what remains after the line feed by subtraction, which cannot wrap because
    // `end` lies inside `rest`; adding a huge size to `end` could.
    if (error != std::errc() || at != rest.data() + end || size > rest.size() - end - 1) return fail();
    std::string field(rest.substr(end + 1, size));
    rest.remove_prefix(end + 1 + size);
    return field;
  }
  std::size_t count() {
    const std::string text = take();
    std::size_t value = 0;
    const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A list's entries take at least one byte apiece, so a count above the bytes left cannot be
    // genuine and is refused before a loop starts on it. After a failed take() the text is empty,
    // which from_chars rejects too.
    if (error != std::errc() || at != text.data() + text.size() || value > rest.size()) fail();
    return failed ? 0 : value;
  }
  std::string fail() {
    failed = true;
    return {};
  }
};

void put_move(std::string& out, const PlannedMove& move) {
  for (const std::string* field : {&move.from, &move.to, &move.name, &move.branch}) put(out, *field);
}

// Mirrors put_move field for field; a changed order in one must be made in the other.
PlannedMove take_move(Reader& in) {
  PlannedMove move;
  move.from = in.take();
  move.to = in.take();
  move.name = in.take();
  move.branch = in.take();
  return move;
}

fs::path journal_path(const fs::path& common) { return common / std::string(kFileName); }

}  // namespace

// The plan's refusal is not written, so a plan read back carries none.
std::string encode_journal(const ChangeJournal& journal) {
  std::string out;
  if (const auto* conversion = std::get_if<LayoutConversion>(&journal.plan)) {
    put(out, kConversion);
    put_move(out, conversion->main);
    put(out, std::to_string(conversion->strays.size()));
    for (const PlannedMove& stray : conversion->strays) put_move(out, stray);
  } else {
    const Flattening& flattening = std::get<Flattening>(journal.plan);
    put(out, kFlattening);
    for (const std::string* field : {&flattening.from, &flattening.to, &flattening.branch}) put(out, *field);
    put(out, std::to_string(flattening.others.size()));
    for (const RetiredCheckout& other : flattening.others) {
      put(out, other.path);
      put(out, other.name);
    }
  }
  put(out, journal.staged.patch);
  put(out, journal.staged.unmerged);
  put(out, journal.restaged ? "restaged" : "moving");
  put(out, std::to_string(journal.relinks.size()));
  for (const Relink& relink : journal.relinks) {
    for (const std::string* field : {&relink.key, &relink.from, &relink.to}) put(out, *field);
  }
  return out;
}

// Fields are gathered first and judged at the end, except the kind, which decides what follows.
// The loops also stop on `failed`, so a truncated list does not keep adding empty entries.
std::optional<ChangeJournal> decode_journal(std::string_view bytes) {
  Reader in{bytes};
  ChangeJournal journal;
  const std::string kind = in.take();
  if (kind == kConversion) {
    LayoutConversion conversion;
    conversion.main = take_move(in);
    for (std::size_t n = in.count(); n > 0 && !in.failed; --n) conversion.strays.push_back(take_move(in));
    journal.plan = std::move(conversion);
  } else if (kind == kFlattening) {
    Flattening flattening;
    flattening.from = in.take();
    flattening.to = in.take();
    flattening.branch = in.take();
    for (std::size_t n = in.count(); n > 0 && !in.failed; --n) {
      RetiredCheckout other;
      other.path = in.take();
      other.name = in.take();
      flattening.others.push_back(std::move(other));
    }
    journal.plan = std::move(flattening);
  } else {
    return std::nullopt;
  }
  journal.staged.patch = in.take();
  journal.staged.unmerged = in.take();
  const std::string stage = in.take();
  // A journal written before relinks were kept ends here.
  for (std::size_t n = in.rest.empty() ? 0 : in.count(); n > 0 && !in.failed; --n) {
    Relink relink;
    relink.key = in.take();
    relink.from = in.take();
    relink.to = in.take();
    journal.relinks.push_back(std::move(relink));
  }
  // Leftover bytes count as damage just like missing ones. The stage is checked here because an
  // unreadable one comes back as empty text, which matches neither word.
  if (in.failed || !in.rest.empty() || (stage != "restaged" && stage != "moving")) return std::nullopt;
  journal.restaged = stage == "restaged";
  return journal;
}

// A missing, unreadable, oversized or malformed file all look the same to the caller: no journal.
std::optional<ChangeJournal> read_journal(const fs::path& common) {
  auto bytes = files::read_regular_file(journal_path(common), kJournalLimit);
  if (!bytes) return std::nullopt;
  return decode_journal(*bytes);
}

Result<void> write_journal(const fs::path& common, const ChangeJournal& journal) {
  const fs::path path = journal_path(common);
  if (auto error = files::write_atomically(path, encode_journal(journal), 0600)) {
    return std::unexpected(
        GitError(GitError::Io{error, "could not write " + text::path_text(path) + ": " + files::error_text(error)}));
  }
  return {};
}

Result<void> remove_journal(const fs::path& common) {
  const fs::path path = journal_path(common);
  std::error_code error;
  // Removing a name that does not exist sets no error, which is what makes a second removal
  // succeed.
  fs::remove(path, error);
  if (error) {
    return std::unexpected(
        GitError(GitError::Io{error, "could not remove " + text::path_text(path) + ": " + files::error_text(error)}));
  }
  return {};
}

}  // namespace git::layout
