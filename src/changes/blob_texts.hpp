// Versions of files as the object store holds them, kept by object id for whoever reads the
// same version next: a line command reads the two sides of the diff the pane shows, and the file
// diff after it reads them again, each read of a long file a git run of ten milliseconds or more.
// A text is kept under the name of its own content, so it can never stand for another version;
// the few kept last stay, for the life of the process.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace git::diff {

// A file's bytes and their lines (text::split_lines, views into `bytes`), cut once.
struct StoredText {
  std::string id;  // the blob's object id; empty for a text the object store was not asked for
  std::string bytes;
  std::vector<std::string_view> lines;
};

// Takes `bytes` over and cuts its lines.
std::shared_ptr<const StoredText> stored_text_of(std::string id, std::string bytes);

class BlobTexts {
 public:
  BlobTexts(std::size_t kept, std::size_t bytes) : kept_(kept), bytes_(bytes) {}

  // The text kept under `id`, or none.
  std::shared_ptr<const StoredText> find(std::string_view id);
  // Keeps `text`, which has an id; past `kept` texts or `bytes` in all, those least lately kept
  // or found go.
  void keep(std::shared_ptr<const StoredText> text);

  static BlobTexts& shared();

 private:
  std::size_t kept_;
  std::size_t bytes_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<const StoredText>> texts_;  // most lately used first
};

}  // namespace git::diff
