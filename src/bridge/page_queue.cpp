/*
 * Holds messages for slow pages within a byte limit. PageQueue::push adds an entry and calls
 * drop_one until the total fits or one entry is left; take and take_messages empty the queue from
 * the front. Outbox keeps one such queue per page behind a mutex, with a flag that lets one sender
 * at a time drain it: push says when to start, and next must then be called until it returns an
 * empty batch.
 */
#include "bridge/page_queue.hpp"

#include <algorithm>

#include "bridge/messages.hpp"

namespace bridge {
namespace {

// Reuses the line's event, listener and handler, so the count reaches the page by the same route
// as the output it replaces.
std::string left_out_message(const OutputLine& line, std::size_t count) {
  Json payload = Json::object();
  payload["run"] = line.run;
  payload["text"] = left_out_text(count);
  payload["isError"] = false;
  return event_message(line.event, line.listener, line.handler, payload);
}

bool same_stream(const OutputLine& a, const OutputLine& b) { return a.listener == b.listener && a.run == b.run; }

}  // namespace

std::string left_out_text(std::size_t count) { return "… " + std::to_string(count) + " lines left out"; }

// The total in bytes_ is kept by adding and subtracting this value, so an entry must be weighed
// before its text or line is changed or moved away.
std::size_t PageQueue::weight(const Entry& entry) {
  return sizeof(Entry) + entry.text.size() + (entry.line ? entry.line->event.size() + entry.line->run.size() : 0);
}

void PageQueue::push(PageMessage message) {
  Entry entry{std::move(message.text), std::move(message.line), 0};
  bytes_ += weight(entry);
  entries_.push_back(std::move(entry));
  while (bytes_ > limit_ && entries_.size() > 1) drop_one();
}

void PageQueue::drop_one() {
  const auto line = std::ranges::find_if(entries_, [](const Entry& e) { return e.line && e.left_out == 0; });
  // Never the message just added: a queue of one is within any sensible bound.
  if (line == entries_.end() || line == entries_.end() - 1) {
    bytes_ -= weight(entries_.front());
    entries_.pop_front();
    return;
  }
  // The run's stand-in, if one already went before this line, counts it; else the line
  // becomes the stand-in for itself.
  const auto stand_in = std::find_if(entries_.begin(), line, [&](const Entry& e) {
    // An entry with left_out above 0 was once an output line and still has its `line`, so the
    // dereference holds.
    return e.left_out > 0 && same_stream(*e.line, *line->line);
  });
  if (stand_in == line) {
    bytes_ -= weight(*line);
    line->left_out = 1;
    line->text = left_out_message(*line->line, 1);
    bytes_ += weight(*line);
    return;
  }
  bytes_ -= weight(*stand_in) + weight(*line);
  stand_in->text = left_out_message(*stand_in->line, ++stand_in->left_out);
  bytes_ += weight(*stand_in);
  entries_.erase(line);
}

std::vector<std::string> PageQueue::take(std::size_t max_bytes) {
  std::vector<std::string> out;
  std::size_t taken = 0;
  // With a limit of 100, texts of 60 and 50 bytes go out in two batches, since 110 is too much; a
  // first text of 150 still goes alone.
  while (!entries_.empty() && (out.empty() || taken + entries_.front().text.size() <= max_bytes)) {
    taken += entries_.front().text.size();
    bytes_ -= weight(entries_.front());
    out.push_back(std::move(entries_.front().text));
    entries_.pop_front();
  }
  return out;
}

std::vector<PageMessage> PageQueue::take_messages() {
  std::vector<PageMessage> out;
  out.reserve(entries_.size());
  for (auto& entry : entries_) {
    // Without its line the entry is an ordinary message, so another queue cannot count it as a
    // single line and lose its number.
    if (entry.left_out > 0) entry.line.reset();
    out.push_back({std::move(entry.text), std::move(entry.line)});
  }
  entries_.clear();
  bytes_ = 0;
  return out;
}

bool Outbox::push(const std::string& page, PageMessage message) {
  std::lock_guard lock(mutex_);
  Slot& slot = slots_.try_emplace(page, limit_).first->second;
  slot.queue.push(std::move(message));
  if (slot.sending) return false;
  slot.sending = true;
  return true;
}

std::vector<std::string> Outbox::next(const std::string& page, std::size_t max_bytes) {
  std::lock_guard lock(mutex_);
  const auto found = slots_.find(page);
  if (found == slots_.end()) return {};
  auto batch = found->second.queue.take(max_bytes);
  // An empty batch clears the flag, and the next push then returns true and starts a new round.
  found->second.sending = !batch.empty();
  return batch;
}

void Outbox::forget(const std::string& page) {
  std::lock_guard lock(mutex_);
  slots_.erase(page);
}

std::size_t Outbox::bytes(const std::string& page) const {
  std::lock_guard lock(mutex_);
  const auto found = slots_.find(page);
  return found == slots_.end() ? 0 : found->second.queue.bytes();
}

}  // namespace bridge
