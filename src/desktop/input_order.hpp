// The order in which a web view's input reaches its page. WebKit hands the page its mouse
// events and its key events from two queues, each waiting for the page to take its last event,
// so on a busy page a click overtakes keys typed before it and a key overtakes a click made
// before it. This keeps one event on its way at a time: after each event handed on the page is
// asked to answer, and events that come meanwhile wait, in order, until it has. A page that
// does not answer within `bound` gets everything held, and later events at once, until it
// answers again. Pure: the caller hands events on, asks and keeps the time. One per web view.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace desktop {

// What the order needs to know of an input event.
enum class InputKind {
  key,           // a key pressed or released
  press,         // a pointer button pressed
  repeat_press,  // the second or third press of a double or triple click, which follows its press
  motion,        // the pointer moved: only the last of a run of held moves matters
  other_pointer, // a button released, the pointer entering or leaving
};

template <class Event>
class InputOrder {
 public:
  using Clock = std::chrono::steady_clock;

  struct Edges {
    std::function<void(Event&)> hand_on;           // to the view, now
    std::function<void(Event&)> keep;              // held: it must outlive its dispatch
    std::function<void(Event&)> drop;              // never handed on (a superseded move)
    std::function<void(std::uint64_t probe)> ask;  // the page calls `answered(probe)` once it has run all before
  };

  InputOrder(Edges edges, Clock::duration bound) : edges_(std::move(edges)), bound_(bound) {}
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;
  ~InputOrder() {
    for (auto& held : held_) edges_.drop(held.event);
  }

  // An event has come from the display server.
  void arrive(Event event, InputKind kind, Clock::time_point now) {
    if (unanswered_) {
      handed_since_probe_ = true;
      edges_.hand_on(event);
      return;
    }
    if (!asked_ && held_.empty()) {
      hand_on(event);
      return;
    }
    if (held_.empty()) deadline_ = now + bound_;
    edges_.keep(event);
    if (kind == InputKind::motion && !held_.empty() && held_.back().kind == InputKind::motion) {
      std::swap(held_.back().event, event);
      edges_.drop(event);
      return;
    }
    held_.push_back({std::move(event), kind});
  }

  // The page's answer to `probe`; an answer to an earlier probe says nothing of later events.
  void answered(std::uint64_t probe, Clock::time_point now) {
    if (!asked_ || probe != probe_) return;
    asked_ = false;
    unanswered_ = false;
    if (std::exchange(handed_since_probe_, false)) ask();
    next(now);
  }

  // Called at `deadline()`: a page that has not answered by then gets everything held.
  void tick(Clock::time_point now) {
    if (!deadline_ || now < *deadline_) return;
    unanswered_ = true;
    if (!held_.empty()) handed_since_probe_ = true;
    flush();
  }

  // The page is gone or replaced: what is held goes on, and no earlier answer is awaited.
  void reset() {
    asked_ = false;
    unanswered_ = false;
    handed_since_probe_ = false;
    ++probe_;
    bool any = !held_.empty();
    flush();
    if (any) ask();
  }

  // When `tick` must be called, while events are held.
  std::optional<Clock::time_point> deadline() const { return deadline_; }
  bool holding() const { return !held_.empty(); }

 private:
  struct Held {
    Event event;
    InputKind kind;
    bool skip = false;
  };

  void ask() {
    asked_ = true;
    edges_.ask(++probe_);
  }

  void hand_on(Event& event) {
    edges_.hand_on(event);
    ask();
  }

  // Takes the first held event. A press followed by its double press is never sent by WebKit
  // (it looks ahead in GTK's queue, where the held one no longer is): it is marked to drop.
  Held take() {
    Held held = std::move(held_.front());
    held_.pop_front();
    if (held.kind == InputKind::press && !held_.empty() && held_.front().kind == InputKind::repeat_press)
      held.skip = true;
    return held;
  }

  // Hands on everything held, without waiting.
  void flush() {
    deadline_.reset();
    while (!held_.empty()) {
      Held held = take();
      if (held.skip) edges_.drop(held.event);
      else edges_.hand_on(held.event);
    }
  }

  // Hands on the first held event that goes on, if the page has taken everything before it.
  void next(Clock::time_point now) {
    while (!asked_ && !held_.empty()) {
      Held held = take();
      if (held.skip) {
        edges_.drop(held.event);
        continue;
      }
      hand_on(held.event);
    }
    deadline_ = held_.empty() ? std::nullopt : std::optional(now + bound_);
  }

  Edges edges_;
  Clock::duration bound_;
  std::deque<Held> held_;
  std::uint64_t probe_ = 0;
  bool asked_ = false;               // a probe is out: the page may not have run all handed on
  bool unanswered_ = false;          // the bound passed without an answer: events go on at once
  bool handed_since_probe_ = false;  // events went on at once after the outstanding probe
  std::optional<Clock::time_point> deadline_;
};

}  // namespace desktop
