// What a host holds for one page that has not taken it yet: the messages in order, within a
// fixed size. A page that reads slowly while a run prints without end would otherwise make
// the host hold every line; past the bound the oldest lines of a run's output are left out,
// and one line in their place says how many. Lives as long as its page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bridge {

// An event that is one line of a run's output: its payload holds the texts "run" and "text".
struct OutputLine {
  std::string event;
  std::string run;
  std::uint32_t listener = 0;
  std::uint32_t handler = 0;
};

// One message for a page: the JSON text it receives and, for an output line, what says so.
struct PageMessage {
  std::string text;
  std::optional<OutputLine> line;
};

class PageQueue {
 public:
  // The most a page's queue holds, in bytes of messages and their bookkeeping.
  static constexpr std::size_t kDefaultLimit = std::size_t{4} << 20;

  explicit PageQueue(std::size_t limit = kDefaultLimit) : limit_(limit) {}

  // Adds a message at the end. Over the bound, the oldest output lines go first; if none is
  // left to go, the oldest messages of any kind.
  void push(PageMessage message);

  // Takes the oldest messages, together at most `max_bytes` (but always one when any wait).
  std::vector<std::string> take(std::size_t max_bytes = SIZE_MAX);

  // Takes every message as it waits, to be queued again elsewhere: an output line stays one,
  // a line standing for those left out becomes a message of its own.
  std::vector<PageMessage> take_messages();

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  struct Entry {
    std::string text;
    std::optional<OutputLine> line;
    std::size_t left_out = 0;  // a line standing for this many left out before it
  };
  static std::size_t weight(const Entry& entry);
  void drop_one();

  std::deque<Entry> entries_;
  std::size_t bytes_ = 0;
  std::size_t limit_;
};

// The queues of a host that sends each page one batch at a time and the next only when the
// page has taken the last (the desktop window evaluates a batch in its page and is told when
// it is done), so a busy page holds the host to its queue's bound. Safe from any thread.
class Outbox {
 public:
  explicit Outbox(std::size_t limit = PageQueue::kDefaultLimit) : limit_(limit) {}

  // Queues a message; true when the caller is to start sending to the page (nothing is on
  // its way to it now).
  bool push(const std::string& page, PageMessage message);

  // The next batch for a page whose sending has started or whose last batch was taken; an
  // empty batch ends the sending.
  std::vector<std::string> next(const std::string& page, std::size_t max_bytes);

  // Frees what is held for a page that has gone.
  void forget(const std::string& page);

  // What is held for a page, in bytes.
  std::size_t bytes(const std::string& page) const;

 private:
  struct Slot {
    explicit Slot(std::size_t limit) : queue(limit) {}
    PageQueue queue;
    bool sending = false;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Slot, std::less<>> slots_;
  std::size_t limit_;
};

// The text of the line that stands for `count` lines left out.
std::string left_out_text(std::size_t count);

}  // namespace bridge
