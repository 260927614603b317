// The stack through `gh stack`: reading the current branch's stack (with its pull requests),
// the names of its unmerged layers, and registering, submitting and merging it. Nothing is
// kept: every call runs the tool afresh in the repository.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/runtime.hpp"
#include "git/runner.hpp"
#include "stacks/stack.hpp"

namespace stacks {

// The stack of the branch checked out in `root`, joined with the open pull requests. None
// when gh is missing, the tool refuses (no stack here) or prints nothing; an error when gh
// cannot be run or its document is unreadable. A failing listing of the requests only
// leaves every layer without its request.
runtime::Task<git::Result<std::optional<github::stack::StackStatus>>> stack_status(std::filesystem::path root);

// The stack as the tool reports it; none for every kind of trouble.
runtime::Task<std::optional<github::stack::Stack>> read_stack_quietly(std::filesystem::path root);

// The names of the stack's layers that have not merged, as the tool reports them; empty
// when there is no stack or it cannot be read.
runtime::Task<std::unordered_set<std::string>> stacked_branch_names(std::filesystem::path root);

// "Merged the stack", "... and removed its branch", "... and removed its <n> branches".
std::string merged_stack_message(std::uint64_t removed);

// `gh stack init <branches...>`, bottom first. Registration rebases every layer, so each
// commit hash changes and every layer's checks run again.
runtime::Task<git::Result<std::string>> register_stack(std::filesystem::path root, std::vector<std::string> branches);

// `gh stack submit --auto`: --auto skips the editor the tool would open, which has nowhere
// to appear when the caller is a window.
runtime::Task<git::Result<std::string>> submit_stack(std::filesystem::path root);

// `gh stack merge`, then the removal of the layers whose pull requests are confirmed merged.
runtime::Task<git::Result<std::string>> merge_stack(std::filesystem::path root);

// One run of `gh <args>` in `root` as a command's answer: the trimmed output on exit 0,
// else what the tool said (never an empty text); "gh is not installed" without gh.
runtime::Task<git::Result<std::string>> run_stack_tool(std::filesystem::path root, std::vector<std::string> args);

}  // namespace stacks
