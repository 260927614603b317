#include "changes/blob_texts.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace git::diff {

std::shared_ptr<const StoredText> stored_text_of(std::string id, std::string bytes) {
  auto text = std::make_shared<StoredText>();
  text->id = std::move(id);
  text->bytes = std::move(bytes);
  // cut once the bytes are in place: a short text moved would leave views of its old home
  text->lines = text::split_lines(text->bytes);
  return text;
}

std::shared_ptr<const StoredText> BlobTexts::find(std::string_view id) {
  const std::lock_guard lock(mutex_);
  const auto found = std::find_if(texts_.begin(), texts_.end(), [&](const auto& text) { return text->id == id; });
  if (found == texts_.end()) return nullptr;
  std::rotate(texts_.begin(), found, found + 1);
  return texts_.front();
}

void BlobTexts::keep(std::shared_ptr<const StoredText> text) {
  if (text->id.empty() || text->bytes.size() > bytes_) return;
  const std::lock_guard lock(mutex_);
  std::erase_if(texts_, [&](const auto& kept) { return kept->id == text->id; });
  texts_.insert(texts_.begin(), std::move(text));
  std::size_t count = 0, total = 0;
  std::erase_if(texts_, [&](const auto& kept) {
    total += kept->bytes.size();
    return ++count > kept_ || total > bytes_;
  });
}

BlobTexts& BlobTexts::shared() {
  // Both sides of the last few diffs: a few long files, tens of megabytes at most.
  static BlobTexts texts(6, std::size_t{128} << 20);
  return texts;
}

}  // namespace git::diff
