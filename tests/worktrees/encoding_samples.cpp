#include "support/encoding_samples.hpp"

#include "worktrees/checks.hpp"
#include "worktrees/commands.hpp"
#include "worktrees/hook_files.hpp"
#include "worktrees/layout.hpp"
#include "worktrees/list.hpp"
#include "worktrees/setup_run.hpp"

namespace encoding_samples {

std::vector<Sample> worktrees() {
  using Json = nlohmann::ordered_json;
  using git::status::ChangeKind;
  namespace layout = git::layout;
  commands::WorktreeChanges changes{"/work/app", "main", {}, std::nullopt};
  changes.statuses.push_back({"a.txt", std::nullopt, ChangeKind::Untracked, ChangeKind::Untracked, std::nullopt});
  layout::WorktreeLayout converting{false, "/work/app.worktrees", "app",
                                    layout::LayoutConversion{{"/work/app", "/work/app.worktrees/main", "main", "main"},
                                                             {{"/work/other", "/work/app.worktrees/topic", "topic", "topic"}},
                                                             std::nullopt},
                                    std::nullopt, ""};
  layout::WorktreeLayout flattening{true, "/work/app.worktrees", "app", std::nullopt,
                                    layout::Flattening{"/work/app.worktrees/main", "/work/app", "main",
                                                       {{"/work/app.worktrees/topic", "topic"}}, "a checkout is locked"},
                                    ""};
  return {
      {"worktree changes", "WorktreeChanges", Json(changes)},
      {"unreadable worktree", "WorktreeChanges",
       Json(commands::WorktreeChanges{"/work/gone", std::nullopt, {}, "not a git repository"})},
      {"worktree", "Worktree",
       Json(git::worktrees::Worktree{"/work/app", "main", "abc", true, true, "moving", false, false})},
      {"detached worktree", "Worktree",
       Json(git::worktrees::Worktree{"/work/b", std::nullopt, "abc", false, false, std::nullopt, false, true})},
      {"layout to convert", "WorktreeLayout", Json(converting)},
      {"layout to flatten", "WorktreeLayout", Json(flattening)},
      {"detected commands", "DetectedCommands",
       Json(git::setup::DetectedCommands{"script/worktree-add {branch}", std::nullopt})},
      {"ignored files", "IgnoredFiles", Json(layout::IgnoredFiles{7, {".env", "build/a.o"}})},
      {"setup succeeded", "SetupOutcome", Json(git::setup::SetupOutcome{true, 0})},
      {"setup failed", "SetupOutcome", Json(git::setup::SetupOutcome{false, -1})},
  };
}

}  // namespace encoding_samples
