#!/usr/bin/env python3
"""scripts/check-coroutines: the tree passes; each form g++ 12 compiles wrong is flagged where the
backend could write it, and the forms the backend writes instead pass. The compiler's own table
(tests/base/coroutine_temporaries_test.cpp) is read too: what it shows destroyed twice, or
crashing, the check must flag, and nothing else there."""
import pathlib
import re
import runpy
import subprocess
import unittest

root = pathlib.Path(__file__).resolve().parents[2]
script = root / "scripts" / "check-coroutines"
check = runpy.run_path(str(script))["check"]

# What the snippets call: aggregates, and coroutines taking them or classes that construct.
PRELUDE = """
namespace runner { struct Options { int limit = 0; std::string input; }; }
using runner::Options;
struct Plain { std::string name; };
runtime::Task<int> run(std::vector<std::string> args, runner::Options options);
runtime::Task<int> take(std::string text);
runtime::Task<int> count(int number);
runtime::Task<int> pointed(const int* number);
runtime::Task<bool> ready();
runtime::Task<int> limited(int number, Options options = {});
runtime::Task<int> named(int number, Plain plain = Plain{});
runtime::Task<int> work(std::function<void()> job);
"""

# (name, source after the prelude, the reason's words when it must be flagged or None)
FORMS = [
    # a ?: choosing a class value
    ("a string chosen as an argument", "runtime::Task<int> f(bool flag, std::string a, std::string b) {\n"
     "  co_return co_await take(flag ? a : b);\n}", "?:"),
    ("an optional chosen in a condition", "runtime::Task<int> f(bool flag, std::optional<int> a) {\n"
     "  int n = 0;\n  if (co_await pointed(flag ? a : std::nullopt)) n = 1;\n  co_return n;\n}", "?:"),
    ("a ?: on the statement's third line", "runtime::Task<int> f(bool flag, std::string a) {\n  auto n = co_await\n"
     "      take(\n          flag ? a : a + \"x\");\n  co_return n;\n}", "?:"),
    ("a number chosen", "runtime::Task<int> f(bool flag) { co_return co_await count(flag ? 1 : 2); }", None),
    ("an address chosen", "runtime::Task<int> f(std::optional<int> n) {\n"
     "  co_return co_await pointed(n ? &*n : nullptr);\n}", None),
    ("a string chosen in a named local first", "template <typename T = int>\n"
     "runtime::Task<int> f(bool flag, std::string a) {\n"
     "  std::string chosen = flag ? a : std::string();\n  co_return co_await take(std::move(chosen));\n}", None),
    ("a ?: in a lambda's body, in an awaiting statement",
     "runtime::Task<void> f(bool flag, std::string& out) {\n"
     "  co_await work([&] { out = flag ? std::string(\"a\") : out; });\n}", None),
    ("a ?: in a directive before an awaiting statement", "runtime::Task<int> f(bool flag, std::string a) {\n"
     "#define CHOSEN(a, b) flag ? a : b\n  co_return co_await take(std::move(a));\n}", None),
    ("a ?: only in a comment and a string", "runtime::Task<int> f() {\n"
     "  co_return co_await take(\"a ? b : c\");  // a ? b : c\n}", None),
    # aggregates made in the statement
    ("an aggregate temporary with designators", "runtime::Task<int> f(std::vector<std::string> args) {\n"
     "  co_return co_await run(std::move(args), runner::Options{.limit = 1});\n}", "aggregate Options"),
    ("an aggregate from parentheses", "runtime::Task<int> f(std::vector<std::string> args) {\n"
     "  co_return co_await run(std::move(args), Options(1, \"x\"));\n}", "aggregate Options"),
    ("bare braces for an aggregate parameter", "runtime::Task<int> f(std::vector<std::string> args) {\n"
     "  co_return co_await run(std::move(args), {});\n}", "braced list"),
    ("braces for a function the check cannot see", "runtime::Task<int> f() {\n"
     "  co_return co_await elsewhere({1, 2});\n}", "braced list"),
    ("an aggregate local initialised by an await", "runtime::Task<int> f() {\n"
     "  Options options{co_await count(1)};\n  co_return options.limit;\n}", "aggregate Options"),
    ("an aggregate local = braces with an await", "runtime::Task<int> f() {\n"
     "  Options options = {co_await count(1)};\n  co_return options.limit;\n}", "aggregate Options"),
    ("an aggregate answered with an await in it", "runtime::Task<Options> f() {\n"
     "  co_return Options{co_await count(1)};\n}", "aggregate Options"),
    ("an aggregate default left out", "runtime::Task<int> f() { co_return co_await limited(1); }", "leaves out"),
    ("an aggregate default given by name", "runtime::Task<int> f() { co_return co_await named(1); }", "leaves out"),
    ("an aggregate in a named local first", "runtime::Task<int> f(std::vector<std::string> args) {\n"
     "  runner::Options options{.limit = 1};\n  co_return co_await run(std::move(args), std::move(options));\n}",
     None),
    ("braces for a parameter of a constructed class", "runtime::Task<int> f(Options options) {\n"
     "  co_return co_await run({}, std::move(options));\n}", None),
    ("constructed temporaries", "runtime::Task<int> f() {\n"
     "  co_return co_await take(std::string{\"x\"}) + co_await work(std::function<void()>{});\n}", None),
    ("the default passed", "runtime::Task<int> f(Options options) {\n"
     "  co_return co_await limited(1, std::move(options));\n}", None),
    # lambdas
    ("a lambda copying a local", "runtime::Task<void> f(std::string name) {\n"
     "  co_await work([name] { (void)name; });\n}", "lambda copying name"),
    ("a lambda copying all it uses", "runtime::Task<void> f(std::string name) {\n"
     "  co_await work([=] { (void)name; });\n}", "lambda copying ="),
    ("a lambda copying one beside references", "runtime::Task<void> f(std::string name, int& n) {\n"
     "  co_await work([&, name] { n = name.size(); });\n}", "lambda copying name"),
    ("a lambda with a moved capture", "runtime::Task<void> f(std::string name) {\n"
     "  co_await work([kept = std::move(name)] { (void)kept; });\n}", "lambda copying kept"),
    ("lambdas capturing by reference and this", "struct S { int n; runtime::Task<void> f(std::string name) {\n"
     "  co_await work([&] { (void)name; });\n  co_await work([&name] { (void)name; });\n"
     "  co_await work([this] { (void)n; });\n} };", None),
    ("a lambda copying, in a statement that does not await", "runtime::Task<void> f(std::string name) {\n"
     "  auto job = [name] { (void)name; };\n  co_await work(std::move(job));\n}", None),
    # a function awaiting in a condition
    ("an if in a function naming no variable", "runtime::Task<int> f() {\n"
     "  if (co_await ready()) co_return 1;\n  co_return 0;\n}", "condition"),
    ("a switch in a function naming no variable", "runtime::Task<int> f() {\n"
     "  switch (co_await count(1)) {\n    case 1: co_return 1;\n    default: break;\n  }\n  co_return 0;\n}",
     "condition"),
    ("a while in a function naming no variable", "runtime::Task<int> f(bool go) {\n"
     "  while (co_await ready()) go = !go;\n  co_return go;\n}", "condition"),
    ("a do-while in a function naming no variable", "runtime::Task<int> f(bool go) {\n"
     "  do go = !go;\n  while (co_await ready());\n  co_return go;\n}", "condition"),
    ("a for's condition in a function naming no variable", "runtime::Task<int> f(bool go) {\n"
     "  for (; co_await ready();) go = !go;\n  co_return go;\n}", "condition"),
    ("a for naming its counter", "runtime::Task<int> f(bool go) {\n"
     "  for (int i = 0; co_await ready(); ++i) go = !go;\n  co_return go;\n}", None),
    ("an if beside a variable", "runtime::Task<int> f() {\n  const int none = 0;\n"
     "  if (co_await ready()) co_return 1;\n  co_return none;\n}", None),
    ("an if with an init-statement", "runtime::Task<int> f() {\n"
     "  if (auto yes = co_await ready(); yes) co_return 1;\n  co_return 0;\n}", None),
    ("an if in a lambda", "auto f = []() -> runtime::Task<int> {\n"
     "  if (co_await ready()) co_return 1;\n  co_return 0;\n};", None),
]


def flagged(source):
    return check({"snippet": PRELUDE + source})["snippet"]


class CheckCoroutines(unittest.TestCase):
    def test_the_tree_passes(self):
        done = subprocess.run([str(script)], capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stdout), (0, ""))

    def test_each_faulty_form_is_flagged_and_each_safe_form_passes(self):
        first = PRELUDE.count("\n") + 1
        for name, source, reason in FORMS:
            with self.subTest(name):
                found = flagged(source)
                if reason is None:
                    self.assertEqual(found, [])
                    continue
                self.assertEqual(len(found), 1, found)
                line, said = found[0]
                self.assertIn(reason, said)
                # on the line of the form itself, not the statement's first
                marker = {"?:": "?", "condition": "co_await"}.get(reason)
                if marker:
                    self.assertIn(marker, source.splitlines()[line - first])

    def test_what_the_compiler_table_shows_faulty_is_flagged(self):
        path = root / "tests" / "base" / "coroutine_temporaries_test.cpp"
        text = path.read_text()
        lines = text.splitlines()
        hits = {line for line, _ in check({path: text})[path]}
        spans = {}
        for row in re.finditer(r'\{"([^"]+)",\s*(.*?),\s*(true|false)\},', text, re.S):
            start = text.count("\n", 0, row.start()) + 1
            end = text.count("\n", 0, row.end()) + 1
            if re.fullmatch(r"\w+", row.group(2)):  # a function named in the row: its definition
                start = next(i for i, l in enumerate(lines, 1) if re.match(rf"\S.* {row.group(2)}\(", l))
                end = next(i for i in range(start, len(lines) + 1) if lines[i - 1] == "}")
            spans[row.group(1)] = (range(start, end + 1), row.group(3) == "true")
        self.assertGreaterEqual(len(spans), 20)
        for name, (span, affected) in spans.items():
            with self.subTest(name):
                self.assertEqual(any(line in span for line in hits), affected)
        self.assertEqual({line for line in hits if not any(line in s for s, _ in spans.values())}, set())


if __name__ == "__main__":
    unittest.main()
