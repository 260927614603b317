// One version of a file as a diff reads it: from a revision or the index (`git show`), or
// from the working tree in the form git would store it. Each read asks afresh and keeps nothing.
#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "changes/blob_texts.hpp"
#include "changes/diff.hpp"
#include "git/repository.hpp"
#include "git/tree_files.hpp"
#include "changes/status.hpp"

namespace git::diff {

// One version of a file as its bytes, from which the lines are cut (text::split_lines:
// without their '\n'; a '\r' before it stays). Lines are compared as these bytes; only
// the texts that go into an answer are decoded.
struct SideText {
  std::string text;  // the bytes, unless `stored` holds them
  std::shared_ptr<const StoredText> stored;
  bool is_binary = false;  // a NUL among the first 8000 bytes
  bool present = false;    // git (or the disk) holds this version at all

  std::string_view bytes() const { return stored ? std::string_view(stored->bytes) : std::string_view(text); }
  // Not empty and without a final '\n'.
  bool lacks_final_newline() const { return !is_binary && !bytes().empty() && bytes().back() != '\n'; }
};

// text::split_lines, each line a string of its own.
std::vector<std::string> owned_lines(std::string_view text);

// What the object store holds at one name (`<revision>:<path>`, `:<path>` for the index).
struct Blob {
  enum class Kind : unsigned char {
    text,     // a blob: `text` holds it, with its id
    missing,  // nothing: no such revision or entry
    other,    // not a blob, or a name git's batch input cannot carry: ask `git show` instead
    too_large,  // a blob larger than the limit read: never read
  };
  Kind kind = Kind::other;
  std::shared_ptr<const StoredText> text;
};

// The blob at each name, from `git cat-file --batch`: the names and their bytes come together
// (a few names from a run each, side by side; more from one run). An object larger than `limit`
// is judged by the size git gives before its bytes, and never read: the run ends there and the
// names after it are read by another. A text BlobTexts keeps is used rather than a copy of it;
// each text read is kept. A name whose text was long (a megabyte) when last read is asked for
// its id first, and not read again while its id names a text kept.
runtime::Task<Result<std::vector<Blob>>> read_blobs(const Repository& repo, std::vector<std::string> names,
                                                    std::size_t limit = tree_files::kTextLimit);

// `git show <revision>:<path>` of each (revision, path), read as read_blobs reads them where it
// can; a version git cannot show is an empty, non-binary side. A version larger than
// tree_files::kTextLimit is never read: it answers "<path> is too large to <purpose> …".
runtime::Task<Result<std::vector<SideText>>> revision_texts(const Repository& repo,
                                                            std::vector<std::pair<std::string, std::string>> versions,
                                                            std::string_view purpose = "show its diff");
runtime::Task<Result<SideText>> revision_text(const Repository& repo, const std::string& revision,
                                              const std::string& path);

// The working-tree file, in the form git would store it (line ends converted as the
// attributes and configuration ask; see stored_form). An error only for a file too large
// to show: a missing or unreadable file, or anything but a regular file, has no lines. Nothing outside the root is read: a path through a
// symbolic-linked folder has no lines, and a symbolic link itself reads as its target
// text, as git records it.
runtime::Task<Result<SideText>> working_text(const Repository& repo, const std::string& path, bool test_binary);

// The working-tree file's own bytes, or nothing when there are none to read inside the
// root; an error only for a file too large to show.
Result<std::optional<std::string>> working_bytes(const std::filesystem::path& root, const std::string& path);

}  // namespace git::diff
