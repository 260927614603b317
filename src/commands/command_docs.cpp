// The documentation of the commands whose text runs beyond the catalogue's summary sentence,
// or that have a text where the catalogue has no summary. The first line is the summary; the
// paragraphs after it say why. The typed description lays each line out with its leading space.
#include "commands/named_types.hpp"

namespace commands::description {

namespace {

struct Documentation {
  std::string_view command;
  std::string_view text;
};

constexpr Documentation kDocumentation[] = {
    {"reopen_conflicts",
     "Puts resolved files back to the conflicts they were.\n"
     "\n"
     "Destructive: the resolved contents are replaced by the conflicts. The interface asks before\n"
     "calling this."},
    {"open_changes",
     "The open changes on the repository — pull requests on GitHub, merge requests on GitLab."},
    {"create_branch",
     "Creates a branch and checks it out.\n"
     "\n"
     "Branching from a remote-tracking ref rather than a local branch is the point:\n"
     "a local `main` is often stale and often absent. Anything else as the starting\n"
     "point means a stacked branch, which is the caller's decision to make and this\n"
     "command's job only to carry out."},
    {"rename_branch",
     "Renames a branch, keeping its upstream.\n"
     "\n"
     "The remote branch is untouched: git would create a second one under the new name rather\n"
     "than rename the first, so a pushed branch stays published under its old name until someone\n"
     "decides otherwise."},
    {"file_diff_between",
     "A file's diff between any two revisions.\n"
     "\n"
     "What a review shows: the merge base against the pull request's head, so commits landed on\n"
     "the base since the branch was cut are not attributed to the author being reviewed.\n"
     "\n"
     "A revision either side may not contain the file — added and deleted files are ordinary —\n"
     "so a `show` that fails means that side is \"empty on that side\", not an error."},
    {"review_cache",
     "Somewhere local to review `owner/name` from, for a repository this machine has not cloned.\n"
     "\n"
     "The inbox lists pull requests across an organization, including repositories nobody here has.\n"
     "The diff this app shows is a local one, so reviewing one means having its objects — and a bare,\n"
     "shallow cache is the least that can be true while still being a real diff rather than a picture\n"
     "of one fetched from a forge.\n"
     "\n"
     "Returns the path to review against. It is not a repository in the sidebar and never becomes\n"
     "one: there is no working tree to have changes in, and nothing here is anybody's work."},
    {"merge_method_warning",
     "A warning about this repository's merge methods for a stack of `layerCount` layers.\n"
     "\n"
     "`null`, the answer when there is nothing to warn about, is the ordinary case: silence is the\n"
     "right output for a repository that allows merge commits."},
    {"enable_merge_commits",
     "Turns merge commits on for the repository — the setting a stack needs."},
    {"integrate_branch",
     "Brings another branch's work into this one, the way the caller chose.\n"
     "\n"
     "A conflict comes back as `conflicted` rather than an error — the merge tool handles it and\n"
     "the banner offers the way out."},
    {"abort_stopped_operation",
     "Abandons whatever operation is stopped, putting the repository back as it was.\n"
     "\n"
     "Answers which one it was, or `null` if nothing was stopped — the banner can go stale when\n"
     "the same repository is finished from a terminal, and it must not then claim to have undone\n"
     "something."},
    {"continue_stopped_operation",
     "Carries on once the conflicts are resolved and staged.\n"
     "\n"
     "Stopping again on the next commit of a rebase is `conflicted`, not an error: the operation\n"
     "is working, and the banner comes straight back."},
    {"delete_branch_everywhere",
     "Deletes a branch wherever it was asked for.\n"
     "\n"
     "The two places are separate arguments because they are separate acts: locally git refuses to\n"
     "delete unmerged work, and on the remote there is no such guard and everyone else sees it go."},
    {"worktree_changes",
     "What is uncommitted in every worktree of this repository.\n"
     "\n"
     "One command rather than a status per worktree from the interface: they are read together, on\n"
     "every refresh, and six round trips to answer one question is six chances to arrive out of order.\n"
     "The bare repository is left out — it has no files — and so is nothing but a work tree."},
    {"reflog",
     "Where HEAD has been, most recent first.\n"
     "\n"
     "The one list in the app that can name work no branch reaches any more, which is what makes it\n"
     "the answer after a reset or a rebase took the wrong argument."},
    {"forget_resolution",
     "Forgets a remembered resolution and puts the conflict back in the file.\n"
     "\n"
     "Destructive — whatever was replayed into the file goes — so the interface asks first."},
    {"discard_changes",
     "Throws away working-tree changes to the given paths.\n"
     "\n"
     "The one command here that destroys work. It takes paths and looks their statuses\n"
     "up rather than trusting a caller's idea of them, because whether a file is\n"
     "untracked decides between restoring it and deleting it — and a stale status would\n"
     "delete a file that should have been restored."},
    {"stage_lines",
     "Stages only the selected lines of a file.\n"
     "\n"
     "The indices are the ones the diff pane already has: `oldLines` into the version\n"
     "git holds, `newLines` into the version on disk. Selecting nothing is a no-op\n"
     "rather than an error, because an empty patch is not one git will accept and the\n"
     "interface should not have to know that."},
    {"discard_lines",
     "Throws away only the selected lines of a file's changes.\n"
     "\n"
     "Destructive and with nothing to undo it, so the interface confirms first — the same\n"
     "question discard asks for a whole file, about less of it."},
    {"commit_file_diff",
     "A file's diff within one commit, against its first parent.\n"
     "\n"
     "Separate from `file_diff`, which only ever compares the working tree or the index — neither is\n"
     "what a commit selected from history means. Clicking a file inside a commit's detail was falling\n"
     "through to the working-tree diff, which is wrong for any file whose working-tree state differs\n"
     "from what that commit actually changed, and empty for a file with no uncommitted changes at all.\n"
     "\n"
     "The parent is `<hash>^`; a root commit has none, so the file is diffed against nothing, which\n"
     "is exactly what a file the commit added should show: \"this commit added it\"."},
    {"branch_file_diff",
     "One file's diff from where the branch forked to what is on disk now.\n"
     "\n"
     "Not `file_diff_between`, which reads both sides out of git: the far side here is the working\n"
     "tree, so the view answers \"what has this branch done\" including the part not committed\n"
     "yet — which is the question that a list of commits cannot answer."},
    {"forge_for_repository",
     "`known` is what the interface has already established for this host, if anything."},
    {"worktrees",
     "Every worktree of the repository, the main one first.\n"
     "\n"
     "Only the list. Everything else the worktrees pane shows — the uncommitted files, the\n"
     "commits, a diff — comes from the commands that already exist, called with the\n"
     "worktree's path as the root, because that is what a worktree is to git."},
    {"uncommitted_in_worktree",
     "What a worktree holds that is not committed anywhere — what forcing its removal would destroy."},
    {"branches_without_a_worktree",
     "Local branches no worktree has checked out — what a new worktree may be given."},
    {"worktree_layout",
     "Where this repository keeps its worktrees, and whether it is laid out for them yet.\n"
     "\n"
     "The app has one layout — bare at `<name>/.git`, checkouts under `<name>/worktrees/` — and a\n"
     "plain clone is converted the first time a worktree is wanted. This is what the New Worktree\n"
     "dialog asks first: the answer is either \"here is where the new one goes\" or \"here is what\n"
     "converting would move, and why it cannot run right now\"."},
    {"convert_worktree_layout",
     "Converts a plain clone into the layout, and answers with what moved.\n"
     "\n"
     "`main.to` in the answer is where the checkout the window was on has gone; the interface\n"
     "follows it there."},
    {"flatten_worktree_layout",
     "Undoes the layout: the one remaining checkout comes back up to be an ordinary clone.\n"
     "\n"
     "`to` in the answer is where the checkout the window was on has gone; the interface follows it."},
    {"moved_checkout",
     "Where the checkout a window is on has gone, when its folder is not there any more.\n"
     "\n"
     "Asked when a refresh fails because git could not start at all — the folder was moved out from\n"
     "under the window by a layout change that did not finish. `None` when there is nowhere obvious to\n"
     "follow, and the window says so instead."},
    {"create_tag",
     "A message makes the tag annotated.\n"
     "\n"
     "`atRevision` defaults to `HEAD`, so that a tag can be put on an older commit from the history\n"
     "view."},
    {"push_tag",
     "A plain push does not carry tags, so pushing one is its own action."},
    {"create_stash",
     "Stashes the working copy. False when there was nothing to stash, which git\n"
     "reports by succeeding and saying so — worth passing on so the interface does not\n"
     "claim it stashed something."},
    {"drop_stash",
     "Deletes a stash entry. The only stash operation that loses work, so the interface\n"
     "asks first."},
    {"rename_stash",
     "Gives a stash a different message.\n"
     "\n"
     "The entry moves to the top of the stack, which git leaves no way around: see `rename_stash`."},
    {"stash_contents",
     "What is in a stash: the two revisions its changes sit between, and the files that differ.\n"
     "\n"
     "Hands back revisions rather than a diff, so the file's own diff comes from `file_diff_between` —\n"
     "the same command the review pane uses, drawn by the same viewer."},
    {"ignore_path",
     "Adds a pattern to the repository's `.gitignore`, creating it if there is none.\n"
     "\n"
     "Appends rather than rewrites, and skips a line that is already there — a `.gitignore` with\n"
     "the same rule three times is a file somebody has to read later."},
    {"push",
     "Pushes, and says what it had to do.\n"
     "\n"
     "The ordinary push takes in remote work rather than handing back git's advice about\n"
     "fast-forwards. A force-with-lease push does not: there, a rejection means the remote moved\n"
     "under a branch we are rewriting, and quietly rebasing on top of it is how someone else's\n"
     "commits get flattened."},
    {"fetch_quietly",
     "Fetches on a timer, and says whether anything arrived.\n"
     "\n"
     "Separate from `fetch` because the answer is the point: the fetch is one cheap round trip, and\n"
     "what a poll cannot afford is everything a client does afterwards — a status read, an\n"
     "ahead/behind count, and three `gh` calls on the branches tab against an API with an hourly\n"
     "limit. Nothing moved means none of that has to happen."},
    {"forge_tools",
     "Which forge tools this machine has, so a feature without its tool is not offered.\n"
     "\n"
     "Asked once on launch. It decides whether the requests tab and the inbox exist at all: this app\n"
     "is a git client before it is anything else, and somebody using it for local work should not be\n"
     "shown a tab that can only ever report nothing."},
    {"merge_chain",
     "Merges a chain up to and including one pull request.\n"
     "\n"
     "The merge method is chosen from what the repository permits rather than asked for: rebasing, or\n"
     "squashing under a stack, throws away the commits the layers above were checked against.\n"
     "\n"
     "A registered stack is merged as a whole through `gh stack merge`, all or nothing. Otherwise the\n"
     "pull requests are merged one at a time, bottom first, because the forge refuses a merge whose\n"
     "base has not landed, and the merging stops at the first refusal."},
    {"register_stack",
     "Registers a chain with `gh stack`, bottom branch first.\n"
     "\n"
     "This unlocks the all-or-nothing merge, and rewrites history: `gh stack init` adopts and rebases\n"
     "every branch, so every commit hash changes, every layer's checks run again, and local copies of\n"
     "those branches are stale afterwards. The interface says so before offering it."},
    {"merge_stack",
     "Merges the stack through `gh stack merge`.\n"
     "\n"
     "It goes through `gh stack merge`, not `gh pr merge`, which fails outright for a stacked pull\n"
     "request; merging the top layer takes everything below it along."},
    {"submit_stack",
     "Pushes every layer and creates or updates its pull request.\n"
     "\n"
     "`--auto` keeps `gh stack submit` from opening an editor, which would have nowhere to appear."},
    {"run_worktree_setup",
     "Runs a repository's own worktree setup command, streaming what it says.\n"
     "\n"
     "Each line is a `worktree-setup` event and the end a `worktree-setup-finished` event, both tagged\n"
     "with `run`."},
    {"run_worktree_hook",
     "Runs the after-creation hook in a worktree that has just been made.\n"
     "\n"
     "It streams like `run_worktree_setup`."},
    {"menu_actions",
     "Everything the menu offers, for anything else that offers the same things.\n"
     "\n"
     "The command palette is that anything else. It reads this rather than keeping its own list, so\n"
     "an action added to the menu is in the palette the same day and an action removed from it\n"
     "cannot linger there — which is the whole reason this is a command and not a copy."},
    {"set_menu_shortcuts",
     "Rebuilds the menu with the keys somebody has bound, and answers with what is in it now.\n"
     "\n"
     "The answer is the point: it is the same list `menu_actions` gives, so the palette and the key\n"
     "matcher on Linux read what was actually installed rather than what was asked for. A menu is not\n"
     "edited in place — the platform is handed a new one — so this is the only way a changed shortcut\n"
     "reaches it without a relaunch.\n"
     "\n"
     "An accelerator naming a key that does not exist is refused here rather than installed, because a\n"
     "menu accepts it and then never fires: the failure would be a shortcut that silently does\n"
     "nothing, which is exactly what somebody rebinding is trying to escape."},
};

}  // namespace

std::string_view command_documentation(std::string_view command) {
  for (const auto& entry : kDocumentation) {
    if (entry.command == command) return entry.text;
  }
  return {};
}

}  // namespace commands::description
