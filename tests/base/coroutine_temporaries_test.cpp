// Which temporaries g++ 12 destroys twice when they are made in a statement that awaits: the
// members of an aggregate initialised there (with braces, with parentheses, or by a `= {}`
// default argument of an aggregate type), a lambda's copied captures, and a class value chosen
// by `?:`. A temporary made by a constructor is destroyed once, however it is passed. The
// backend keeps the affected forms out of its awaiting statements (a named local first, or an
// overload that builds the default in a plain function); the table holds what it relies on,
// and fails when a compiler moves a form to the other side.
// Also a function (not a lambda) whose body names no variable at all and awaits in a condition
// (`if`, `switch`, `while`, `do` ... `while`, `for`): its frame is laid out wrong, and the first
// call crashes. Every such function of the backend names a variable, or awaits in an
// init-statement. scripts/check-coroutines holds src/ to all of this.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "base/runtime.hpp"

namespace {

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
constexpr bool kFaultyCompiler = true;
#else
constexpr bool kFaultyCompiler = false;
#endif

// Every object alive, so that a second destruction (or one of an object never made) shows.
struct Ledger {
  std::mutex mutex;
  std::set<const void*> alive;
  int made = 0;
  int ended = 0;
  int unknown = 0;  // destructions of objects not alive
} ledger;

struct Counted {
  Counted() { note(); }
  Counted(const Counted&) { note(); }
  Counted(Counted&&) noexcept { note(); }
  ~Counted() {
    std::lock_guard lock(ledger.mutex);
    ++ledger.ended;
    if (!ledger.alive.erase(this)) ++ledger.unknown;
  }
  void note() {
    std::lock_guard lock(ledger.mutex);
    ++ledger.made;
    ledger.alive.insert(this);
  }
  runtime::Task<int> member() const;
};

struct Aggregate {
  int number = 0;
  Counted counted;
};

struct WithConstructor {
  explicit WithConstructor(Counted counted) : counted(std::move(counted)) {}
  Counted counted;
};

runtime::Task<void> suspend() { co_await runtime::sleep_for(std::chrono::milliseconds(0)); }
runtime::Task<int> Counted::member() const {
  co_await suspend();
  co_return 1;
}
runtime::Task<int> by_value(Counted) {
  co_await suspend();
  co_return 1;
}
runtime::Task<int> by_reference(const Counted&) {
  co_await suspend();
  co_return 1;
}
runtime::Task<int> aggregate(Aggregate) {
  co_await suspend();
  co_return 1;
}
runtime::Task<int> constructed(WithConstructor) {
  co_await suspend();
  co_return 1;
}
runtime::Task<int> function(std::function<int()> call) {
  co_await suspend();
  co_return call();
}
runtime::Task<int> defaulted(int number, Aggregate = {}) {
  co_await suspend();
  co_return number;
}
// The safe shape of a defaulted aggregate: the default is built where nothing awaits.
runtime::Task<int> overloaded(int number, Aggregate) {
  co_await suspend();
  co_return number;
}
runtime::Task<int> overloaded(int number) { return overloaded(number, Aggregate{}); }

Aggregate made_aggregate() { return Aggregate{1, Counted{}}; }

TEST(CoroutineTemporaries, EachIsDestroyedOnceExceptTheFormsTheCompilerGetsWrong) {
  const struct {
    const char* name;
    std::function<runtime::Task<void>(bool)> form;
    bool affected;  // destroyed twice by g++ 12
  } cases[] = {
      {"a constructed temporary by value", [](bool) -> runtime::Task<void> { co_await by_value(Counted{}); }, false},
      {"a constructed temporary by reference", [](bool) -> runtime::Task<void> { co_await by_reference(Counted{}); },
       false},
      {"a member call on a constructed temporary", [](bool) -> runtime::Task<void> { co_await Counted{}.member(); },
       false},
      {"a class with a constructor, from braces",
       [](bool) -> runtime::Task<void> { co_await constructed(WithConstructor{Counted{}}); }, false},
      {"an aggregate answered by a function", [](bool) -> runtime::Task<void> { co_await aggregate(made_aggregate()); },
       false},
      {"an aggregate in a named local",
       [](bool) -> runtime::Task<void> {
         Aggregate local{1, Counted{}};
         co_await aggregate(std::move(local));
       },
       false},
      {"a defaulted aggregate built by an overload", [](bool) -> runtime::Task<void> { co_await overloaded(1); }, false},
      {"a lambda capturing by reference",
       [](bool) -> runtime::Task<void> {
         Counted local;
         co_await function([&local] { return 1; });
       },
       false},
      {"a value chosen by ?: into a named local",
       [](bool flag) -> runtime::Task<void> {
         auto chosen = flag ? Counted{} : Counted{};
         co_await by_value(std::move(chosen));
       },
       false},
      {"an aggregate temporary", [](bool) -> runtime::Task<void> { co_await aggregate(Aggregate{1, Counted{}}); }, true},
      {"an aggregate temporary from bare braces",
       [](bool) -> runtime::Task<void> { co_await aggregate({1, Counted{}}); }, true},
      {"an aggregate temporary from parentheses",
       [](bool) -> runtime::Task<void> { co_await aggregate(Aggregate(1, Counted{})); }, true},
      {"an aggregate default argument", [](bool) -> runtime::Task<void> { co_await defaulted(1); }, true},
      {"an aggregate local initialised by an await",
       [](bool) -> runtime::Task<void> { Aggregate local{co_await defaulted(1, made_aggregate()), Counted{}}; }, true},
      {"a lambda capturing a copy",
       [](bool) -> runtime::Task<void> {
         Counted local;
         co_await function([local] { return 1; });
       },
       true},
      {"a value chosen by ?: as an argument",
       [](bool flag) -> runtime::Task<void> { co_await by_value(flag ? Counted{} : Counted{}); }, true},
  };
  for (const auto& c : cases) {
    for (const bool flag : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (flag ? " (true)" : " (false)"));
      {
        std::lock_guard lock(ledger.mutex);
        ledger.alive.clear();
        ledger.made = ledger.ended = ledger.unknown = 0;
      }
      runtime::block_on(c.form(flag));
      std::lock_guard lock(ledger.mutex);
      const bool once = ledger.unknown == 0 && ledger.made == ledger.ended && ledger.alive.empty();
      EXPECT_EQ(once, !(c.affected && kFaultyCompiler))
          << "made " << ledger.made << ", destroyed " << ledger.ended << ", of which " << ledger.unknown
          << " not alive";
    }
  }
}

runtime::Task<bool> answer(bool value) { co_return value; }
runtime::Task<int> condition_alone(bool value) {
  if (co_await answer(value)) co_return 1;
  co_return 0;
}
runtime::Task<int> switch_alone(bool value) {
  switch (co_await answer(value)) {
    case true: co_return 1;
    default: break;
  }
  co_return 0;
}
runtime::Task<int> while_alone(bool value) {
  while (co_await answer(value)) co_return 1;
  co_return 0;
}
runtime::Task<int> do_while_alone(bool value) {
  do {
  } while (co_await answer(false));
  co_return value ? 1 : 0;
}
runtime::Task<int> for_alone(bool value) {
  for (; co_await answer(value);) co_return 1;
  co_return 0;
}
runtime::Task<int> condition_beside_a_variable(bool value) {
  const int none = 0;
  if (co_await answer(value)) co_return 1;
  co_return none;
}
runtime::Task<int> condition_with_init_statement(bool value) {
  if (auto yes = co_await answer(value); yes) co_return 1;
  co_return 0;
}

TEST(CoroutineConditions, AnAwaitInAConditionCrashesOnlyAFunctionThatNamesNoVariable) {
  const struct {
    const char* name;
    runtime::Task<int> (*form)(bool);
    bool affected;  // crashes under g++ 12
  } cases[] = {
      {"an if", condition_alone, true},
      {"a switch", switch_alone, true},
      {"a while", while_alone, true},
      {"a do-while", do_while_alone, true},
      {"a for", for_alone, true},
      {"an if beside a named variable", condition_beside_a_variable, false},
      {"an if with an init-statement", condition_with_init_statement, false},
      {"an if in a lambda",
       [](bool value) -> runtime::Task<int> {
         return [](bool value) -> runtime::Task<int> {
           if (co_await answer(value)) co_return 1;
           co_return 0;
         }(value);
       },
       false},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.affected && kFaultyCompiler) {
      EXPECT_DEATH((void)runtime::block_on(c.form(true)), "");
    } else {
      EXPECT_EQ(runtime::block_on(c.form(true)), 1);
      EXPECT_EQ(runtime::block_on(c.form(false)), 0);
    }
  }
}

}  // namespace
