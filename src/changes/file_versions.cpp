#include "changes/file_versions.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <system_error>

#include "base/files.hpp"
#include "base/text.hpp"
#include "changes/stored_form.hpp"
#include "git/tree_files.hpp"

namespace git::diff {

namespace fs = std::filesystem;

std::vector<std::string> owned_lines(std::string_view text) {
  const auto views = text::split_lines(text);
  return {views.begin(), views.end()};
}

namespace {

bool is_object_id(std::string_view word) {
  return (word.size() == 40 || word.size() == 64) &&
         std::all_of(word.begin(), word.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One answer line of `git cat-file --batch-check`: "<id> blob <size>" for a blob, "<name> missing"
// for nothing there. Every name holds a ':', so a name never reads as an id. A blob past the
// limit is only named: its size alone decides, before a byte of it is read.
Blob::Kind checked_kind(std::string_view line, std::string& id) {
  const std::size_t space = line.find(' ');
  if (space != std::string_view::npos && is_object_id(line.substr(0, space)) &&
      line.substr(space + 1).starts_with("blob ")) {
    id = line.substr(0, space);
    const std::string_view digits = line.substr(space + 1 + 5);
    std::uint64_t size = 0;
    const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (error != std::errc{} || last != digits.data() + digits.size()) return Blob::Kind::other;
    return size > tree_files::kTextLimit ? Blob::Kind::too_large : Blob::Kind::text;
  }
  return line.ends_with(" missing") ? Blob::Kind::missing : Blob::Kind::other;
}

// `git cat-file --batch` of `ids`: each "<id> blob <size>", its bytes and a line feed. An object
// gone meanwhile, or an answer not of that form, leaves the rest unread.
std::vector<std::shared_ptr<const StoredText>> batch_texts(std::string_view out, const std::vector<std::string>& ids) {
  std::vector<std::shared_ptr<const StoredText>> texts;
  std::size_t at = 0;
  for (const auto& id : ids) {
    const std::size_t end = out.find('\n', at);
    if (end == std::string_view::npos) break;
    const std::string_view header = out.substr(at, end - at);
    const std::string expected = id + " blob ";
    if (!header.starts_with(expected)) break;
    std::size_t size = 0;
    const auto digits = header.substr(expected.size());
    const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (error != std::errc{} || last != digits.data() + digits.size() || out.size() - end - 1 < size + 1) break;
    texts.push_back(stored_text_of(id, std::string(out.substr(end + 1, size))));
    at = end + 1 + size + 1;
  }
  return texts;
}

GitError too_large(const std::string& path, std::string_view purpose) {
  return tree_files::read_failure({files::ReadFailure::Kind::too_large, {}}, path, purpose, tree_files::kTextLimit);
}

// `git show <revision>:<path>`: any object, shown as git shows it, and no more of it than
// the limit.
runtime::Task<Result<SideText>> shown_text(const Repository& repo, const std::string& revision,
                                           const std::string& path, std::string_view purpose) {
  std::vector<std::string> args{"show", "--end-of-options", revision + ":" + path};
  runner::RunOptions options;
  options.enough = [](std::string_view read) { return read.size() > tree_files::kTextLimit; };
  auto output = co_await repo.git_allowing_failure(std::move(args), std::move(options));
  if (!output) co_return std::unexpected(output.error());
  if (output->stopped) co_return std::unexpected(too_large(path, purpose));
  // The version may simply not exist (an added or deleted file, no commit yet, no index
  // entry): that side is empty, not an error.
  if (output->code != 0) co_return SideText{};
  const bool binary = text::looks_binary(output->stdout_);
  co_return SideText{std::move(output->stdout_), nullptr, binary, true};
}

}  // namespace

runtime::Task<Result<std::vector<Blob>>> read_blobs(const Repository& repo, std::vector<std::string> names) {
  std::vector<Blob> blobs(names.size());
  std::string asked;
  std::vector<std::size_t> batched;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // the batch input is a name per line, and git drops a carriage return before the feed
    if (names[i].find_first_of("\r\n") != std::string::npos) continue;
    asked += names[i] + '\n';
    batched.push_back(i);
  }
  if (batched.empty()) co_return blobs;
  runner::RunOptions options;
  options.input = std::move(asked);
  // A store git cannot read leaves every name to git show, which reads it as no version.
  std::vector<std::string> check{"cat-file", "--batch-check"};
  auto checked = co_await repo.git_allowing_failure(std::move(check), std::move(options));
  if (!checked) co_return std::unexpected(checked.error());
  if (checked->code != 0) co_return blobs;
  const auto lines = text::split_lines(checked->stdout_);
  if (lines.size() != batched.size()) co_return blobs;

  auto& kept = BlobTexts::shared();
  std::vector<std::string> unread;
  std::vector<std::string> ids(names.size());
  for (std::size_t k = 0; k < batched.size(); ++k) {
    Blob& blob = blobs[batched[k]];
    std::string& id = ids[batched[k]];
    blob.kind = checked_kind(lines[k], id);
    if (blob.kind != Blob::Kind::text) continue;
    blob.text = kept.find(id);
    if (!blob.text && std::find(unread.begin(), unread.end(), id) == unread.end()) unread.push_back(id);
  }
  std::vector<std::shared_ptr<const StoredText>> read;
  if (!unread.empty()) {
    std::string input;
    for (const auto& id : unread) input += id + '\n';
    runner::RunOptions read_options;
    read_options.input = std::move(input);
    std::vector<std::string> batch{"cat-file", "--batch"};
    auto out = co_await repo.git_allowing_failure(std::move(batch), std::move(read_options));
    if (!out) co_return std::unexpected(out.error());
    if (out->code == 0) read = batch_texts(out->stdout_, unread);
  }
  for (const auto& text : read) kept.keep(text);
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    Blob& blob = blobs[i];
    if (blob.kind != Blob::Kind::text || blob.text) continue;
    const auto found = std::find_if(read.begin(), read.end(), [&](const auto& text) { return text->id == ids[i]; });
    // gone from the store since it was named: git show reads what is there now
    if (found == read.end()) {
      blob.kind = Blob::Kind::other;
      continue;
    }
    blob.text = *found;
  }
  co_return blobs;
}

runtime::Task<Result<std::vector<SideText>>> revision_texts(const Repository& repo,
                                                            std::vector<std::pair<std::string, std::string>> versions,
                                                            std::string_view purpose) {
  std::vector<std::string> names;
  for (const auto& [revision, path] : versions) names.push_back(revision + ":" + path);
  auto blobs = co_await read_blobs(repo, std::move(names));
  if (!blobs) co_return std::unexpected(blobs.error());
  std::vector<SideText> sides(versions.size());
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const Blob& blob = (*blobs)[i];
    if (blob.kind == Blob::Kind::missing) continue;
    if (blob.kind == Blob::Kind::too_large) co_return std::unexpected(too_large(versions[i].second, purpose));
    if (blob.kind == Blob::Kind::text) {
      sides[i] = SideText{{}, blob.text, text::looks_binary(blob.text->bytes), true};
      continue;
    }
    auto shown = co_await shown_text(repo, versions[i].first, versions[i].second, purpose);
    if (!shown) co_return std::unexpected(shown.error());
    sides[i] = std::move(*shown);
  }
  co_return sides;
}

runtime::Task<Result<SideText>> revision_text(const Repository& repo, const std::string& revision,
                                              const std::string& path) {
  std::vector<std::pair<std::string, std::string>> versions{{revision, path}};
  auto sides = co_await revision_texts(repo, std::move(versions));
  if (!sides) co_return std::unexpected(sides.error());
  co_return std::move(sides->front());
}

// The bytes git would record for the working-tree file, or nothing when there are none
// to read inside the root; an error only for a file too large to show.
Result<std::optional<std::string>> working_bytes(const fs::path& root, const std::string& path) {
  using None = std::optional<std::string>;
  std::error_code error;
  fs::path at = root;
  const fs::path relative(path);
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    if (part->empty() || *part == ".") continue;
    at /= *part;
    const auto status = fs::symlink_status(at, error);
    if (error) return None{};
    if (!fs::is_symlink(status)) continue;
    // git never looks through a linked folder, and a link's content is its target text.
    if (std::next(part) != relative.end()) return None{};
    auto target = fs::read_symlink(at, error);
    if (error) return None{};
    return None{target.string()};
  }
  // Anything but a plain file (a folder, a pipe that would block the read) has no text;
  // the check is made on the opened file, so a name swapped meanwhile changes nothing.
  auto bytes = files::read_regular_file(at, tree_files::kTextLimit, false);
  if (bytes) return None{std::move(*bytes)};
  if (bytes.error().kind == files::ReadFailure::Kind::too_large) {
    return std::unexpected(tree_files::read_failure(bytes.error(), path, "show its diff", tree_files::kTextLimit));
  }
  return None{};
}

runtime::Task<Result<SideText>> working_text(const Repository& repo, const std::string& path, bool test_binary) {
  SideText side;
  auto bytes = working_bytes(repo.path, path);
  if (!bytes) co_return std::unexpected(bytes.error());
  if (!*bytes) co_return side;
  side.present = true;
  if (test_binary) side.is_binary = text::looks_binary(**bytes);
  // Without the test the other side is binary already, and these lines are never shown.
  if (side.is_binary || !test_binary) {
    side.text = std::move(**bytes);
    co_return side;
  }
  // Without a CRLF the stored form is the bytes themselves: no copy of a long file is made.
  if ((**bytes).find("\r\n") == std::string::npos) {
    side.text = std::move(**bytes);
    co_return side;
  }
  // A git that cannot be asked leaves the file's own bytes: still a diff, if a noisy one.
  auto stored = co_await stored_form(repo, path, **bytes);
  side.text = stored ? std::move(stored->bytes) : std::move(**bytes);
  co_return side;
}

}  // namespace git::diff
