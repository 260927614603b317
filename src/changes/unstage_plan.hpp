// Putting a long list of paths' index entries back to HEAD in one update-index run, worked
// out from git's own listings of the index and of HEAD (pure: no process, no file). A plan is
// a plain value, built once per unstaging.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace git::staging {

struct UnstagePlan {
  // `by_git`: a path this plan cannot take as it is (a folder, a conflict, a name neither the
  // index nor HEAD holds before the first commit); git's own pathspec command must run.
  bool by_git = false;
  // The input of `update-index -z --index-info`: HEAD's entries for the paths the index holds
  // otherwise, and a removal (mode 0) for each path HEAD lacks. Empty when nothing changes.
  std::string entries;
};

// The plan for `paths`, given `index` (the output of `ls-files -z --stage`), `head` (the
// output of `ls-tree -r -z --full-tree HEAD`, empty without a commit) and whether there is a
// commit. `is_folder` tells whether a path neither listing names is a folder on disk; it is
// asked of those paths only. Removals come first, the last path first: each leaves the end of
// the index, where taking an entry out moves no others.
UnstagePlan plan_unstage(const std::vector<std::string>& paths, std::string_view index, std::string_view head,
                         bool committed, const std::function<bool(std::string_view)>& is_folder);

}  // namespace git::staging
