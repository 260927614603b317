// The order of a web view's input: scripts of arrivals, page answers and time, against the
// events handed on, dropped and the probes asked, in that order.
#include "desktop/input_order.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace desktop {
namespace {

using namespace std::chrono_literals;
using Order = InputOrder<int>;

constexpr auto kBound = 10s;

// Runs a script of steps, each a letter and a number:
//   k<id> key, p<id> press, d<id> double press, m<id> move, o<id> release, enter or leave;
//   a<n> the page answers probe n (a alone: the last one asked); w<ms> time passes; t the
//   timer fires; r the page is replaced.
// The log: h<id> handed on, x<id> dropped, ?<n> asked, | an answer came.
std::string run(const std::string& script) {
  std::ostringstream log;
  std::uint64_t last = 0;
  auto now = Order::Clock::time_point{};
  Order order({.hand_on = [&](int& id) { log << "h" << id << " "; },
               .keep = [](int&) {},
               .drop = [&](int& id) { log << "x" << id << " "; },
               .ask = [&](std::uint64_t n) { log << "?" << n << " "; last = n; }},
              kBound);
  std::istringstream steps(script);
  for (std::string step; steps >> step;) {
    char what = step[0];
    std::string rest = step.substr(1);
    long n = rest.empty() ? -1 : std::stol(rest);
    switch (what) {
      case 'k': order.arrive(n, InputKind::key, now); break;
      case 'p': order.arrive(n, InputKind::press, now); break;
      case 'd': order.arrive(n, InputKind::repeat_press, now); break;
      case 'm': order.arrive(n, InputKind::motion, now); break;
      case 'o': order.arrive(n, InputKind::other_pointer, now); break;
      case 'a':
        log << "| ";
        order.answered(n < 0 ? last : n, now);
        break;
      case 'w': now += std::chrono::milliseconds(n); break;
      case 't':
        if (order.deadline() && *order.deadline() <= now) order.tick(now);
        break;
      case 'r': order.reset(); break;
      default: ADD_FAILURE() << "unknown step " << step;
    }
  }
  std::string text = log.str();
  if (!text.empty()) text.pop_back();
  return text;
}

struct Case {
  const char* name;
  const char* script;
  const char* log;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Script : public testing::TestWithParam<Case> {};

TEST_P(Script, HandsOnInOrder) { EXPECT_EQ(run(GetParam().script), GetParam().log); }

INSTANTIATE_TEST_SUITE_P(
    InputOrder, Script,
    testing::Values(
        // an idle page answers before the next event comes: nothing waits
        Case{"idle_page", "k1 a k2 a p3 a o4 a", "h1 ?1 | h2 ?2 | h3 ?3 | h4 ?4 |"},
        // the reported fault: a click, then keys, then a click and keys, while the page works
        Case{"busy_page_click_and_keys", "p1 o2 k3 k4 p5 o6 k7 a a a a a a a",
             "h1 ?1 | h2 ?2 | h3 ?3 | h4 ?4 | h5 ?5 | h6 ?6 | h7 ?7 |"},
        Case{"keys_then_click_wait", "k1 k2 p3 k4", "h1 ?1"},
        // an answer to an earlier probe says nothing about what went on after it
        Case{"stale_answer", "k1 k2 a1 a1 k3 a2", "h1 ?1 | h2 ?2 | | h3 ?3"},
        Case{"held_moves_keep_the_last", "k1 m2 m3 m4 p5 m6 a a a a", "h1 ?1 x2 x3 | h4 ?2 | h5 ?3 | h6 ?4 |"},
        Case{"moves_apart_both_kept", "k1 m2 o3 m4 a a a", "h1 ?1 | h2 ?2 | h3 ?3 | h4 ?4"},
        // WebKit never sends the press that its double press follows
        Case{"held_double_click", "k1 p2 o3 p4 d5 o6 a a a a", "h1 ?1 | h2 ?2 | h3 ?3 | x4 h5 ?4 | h6 ?5"},
        Case{"double_click_as_it_comes", "p1 a d2 a", "h1 ?1 | h2 ?2 |"},
        // a page that never answers: at the bound everything held goes on, and later events
        // at once; its late answer asks again for what went on meanwhile
        Case{"bound_passes", "k1 p2 k3 w10000 t k4 a1 k5 a", "h1 ?1 h2 h3 h4 | ?2 | h5 ?3"},
        Case{"late_answer_asks_again", "k1 p2 w10000 t a1 k3 a2", "h1 ?1 h2 | ?2 | h3 ?3"},
        // the bound runs from the first held event, and again from each answer
        Case{"bound_from_first_hold", "k1 w9000 p2 w9999 t w1 t", "h1 ?1 h2"},
        Case{"bound_again_after_answer", "k1 p2 k3 w9000 a w9999 t k4 a w10000 t",
             "h1 ?1 | h2 ?2 | h3 ?3 h4"},
        // a new page: what was held goes on, and the old page's answers are not awaited
        Case{"page_replaced", "k1 p2 k3 r a1 k4 a3", "h1 ?1 h2 h3 ?3 | | h4 ?4"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Random arrivals, answers, silences and new pages: every event is handed on or dropped once,
// the handed ones in the order they came; while the page answers, one is on its way at a time;
// dropped are only superseded moves and presses their double press follows.
TEST(InputOrder, NeverReordersLosesOrRepeatsAnEvent) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 random(seed);
    std::vector<int> handed, dropped;
    std::vector<InputKind> kinds;
    std::uint64_t last = 0;
    int in_flight = 0;
    bool silent = false;  // the bound passed: events may go on at once
    auto now = Order::Clock::time_point{};
    {
      Order order({.hand_on = [&](int& id) { handed.push_back(id); ++in_flight; },
                   .keep = [](int&) {},
                   .drop = [&](int& id) { dropped.push_back(id); },
                   .ask = [&](std::uint64_t n) { last = n; }},
                  kBound);
      const InputKind all[] = {InputKind::key, InputKind::press, InputKind::repeat_press, InputKind::motion,
                               InputKind::other_pointer};
      for (int step = 0; step < 300; ++step) {
        switch (random() % 8) {
          case 0:
          case 1:
          case 2: {
            InputKind kind = all[random() % 5];
            kinds.push_back(kind);
            order.arrive(static_cast<int>(kinds.size()) - 1, kind, now);
            break;
          }
          case 3:
          case 4:
            in_flight = 0;
            silent = false;
            order.answered(last, now);
            break;
          case 5:
            now += std::chrono::milliseconds(random() % 4000);
            if (order.deadline() && *order.deadline() <= now) {
              order.tick(now);
              silent = true;
            }
            break;
          case 6:
            order.answered(last - 1, now);  // an old probe's answer
            break;
          case 7:
            if (random() % 10 == 0) {
              order.reset();
              in_flight = 0;
              silent = true;
            }
            break;
        }
        if (!silent) {
          ASSERT_LE(in_flight, 1) << "seed " << seed << " step " << step;
        }
      }
      order.reset();
    }
    ASSERT_EQ(handed.size() + dropped.size(), kinds.size()) << "seed " << seed;
    std::vector<bool> seen(kinds.size());
    for (int id : dropped) {
      ASSERT_FALSE(seen[id]) << "seed " << seed;
      seen[id] = true;
      bool superseded_move = kinds[id] == InputKind::motion;
      bool press_before_double = kinds[id] == InputKind::press && id + 1 < static_cast<int>(kinds.size()) &&
                                 kinds[id + 1] == InputKind::repeat_press;
      ASSERT_TRUE(superseded_move || press_before_double) << "seed " << seed << " dropped " << id;
    }
    for (std::size_t i = 0; i < handed.size(); ++i) {
      ASSERT_FALSE(seen[handed[i]]) << "seed " << seed;
      seen[handed[i]] = true;
      if (i) {
        ASSERT_LT(handed[i - 1], handed[i]) << "seed " << seed;
      }
    }
  }
}

}  // namespace
}  // namespace desktop
