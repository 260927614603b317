// The documentation of the commands that work on a repository (its state, changes, merges,
// history, branches and worktrees) whose text runs beyond the catalogue's summary sentence,
// or that have a text where the catalogue has no summary. The first line is the summary; the
// paragraphs after it say why. The typed description lays each line out with its leading space.
#include "commands/named_types.hpp"

namespace commands::description {

namespace {

// Each row pairs a command's name with its text, and the row order matters only if a name occurs
// twice, when the earlier row hides the later. Adjacent literals are joined with nothing between
// them, so each line but the last must end in its own `\n`: without it, "a mark beside" followed
// by "each name" would read "besideeach". A `\n` alone on a line makes the blank line between
// paragraphs. The name is plain text to the compiler, so after a command is renamed an unchanged
// row still builds, but a lookup by the new name no longer finds it.
constexpr CommandText kDocumentation[] = {
    {"pending_work",
     "What is pending in each of these repositories.\n"
     "\n"
     "One question for the whole list rather than one command per row: the answer is a mark beside\n"
     "each name, and a redrawn list wants a single request. A path that cannot be read is left out\n"
     "rather than failing the whole answer, while a folder that is simply not there any more gets an\n"
     "entry that says so — a row with nothing on it would make a vanished repository look clean."},
    {"repository_owners",
     "Who owns each of these repositories.\n"
     "\n"
     "The same shape as `pending_work` and asked the same way, but kept apart: pending work is read\n"
     "again on every window focus, while a repository's owner changes about once in its life."},
    {"conflict_shape",
     "Which shape a conflict has, without building the merge.\n"
     "\n"
     "The shape decides where a conflict is shown: three versions of text open the merge window,\n"
     "while a binary file, or one that only one side still has, needs two buttons rather than three\n"
     "panes and stays in the main pane. `merge_view` would answer the same question, but for a text\n"
     "conflict it would do the whole three-way merge only to throw it away."},
    {"reopen_conflicts",
     "Puts resolved files back to the conflicts they were.\n"
     "\n"
     "Destructive: the resolved contents are replaced by the conflicts. The interface asks before\n"
     "calling this."},
    {"resolve_whole_file",
     "Resolves a conflict the panes cannot show, by taking one side whole.\n"
     "\n"
     "It serves a file that is not text, where there are no lines to choose between, and a file one\n"
     "side deleted, where taking that side means the file goes — an empty document would not say\n"
     "that, since an empty file is still a file."},
    {"branch_choices",
     "The local branches, where a new branch can start from, and the default remote branch.\n"
     "\n"
     "`trunk` is the repository's configured default branch, when it has one. Asking the remote is\n"
     "right by default, but a repository can be wrong about it — a fork whose remote default points\n"
     "at the upstream's trunk, a long-lived release branch that work starts from — so the setting\n"
     "overrides the guess, never what git reports exists."},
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
    {"integrate_branch",
     "Brings another branch's work into this one, the way the caller chose.\n"
     "\n"
     "A conflict comes back as `conflicted` rather than an error — the merge tool handles it and\n"
     "the banner offers the way out."},
    {"clone_repository",
     "Clones a repository into a folder that does not exist yet.\n"
     "\n"
     "Answers the new repository's root, which the interface adds to its list and opens."},
    {"folder_name_for_url",
     "The folder name `git clone` would choose for the address.\n"
     "\n"
     "Offered as the default, so that it is visible and editable before anything is written."},
    {"cherry_pick",
     "Applies one commit's changes onto the current branch.\n"
     "\n"
     "A conflict is the outcome `conflicted`, not an error."},
    {"reset_to_commit",
     "Moves the current branch to another commit.\n"
     "\n"
     "`hard` throws away everything since: it is the only irreversible mode and the only one the\n"
     "interface confirms."},
    {"squash_commits",
     "Combines a contiguous run of commits into one, oldest first.\n"
     "\n"
     "Every message is kept, joined, because what the squashed commits said would otherwise be lost\n"
     "for good."},
    {"reorder_commit",
     "Moves one commit one place through the history.\n"
     "\n"
     "`later` is the direction the history list reads, towards newer commits. It rewrites every\n"
     "commit it passes, which is why it is offered on unpushed work only."},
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
    {"branch_listing",
     "Every branch, with everything needed to decide whether to keep it.\n"
     "\n"
     "One list rather than the prune review's two, because it must include the branches that are\n"
     "fine."},
    {"delete_branch_everywhere",
     "Deletes a branch wherever it was asked for.\n"
     "\n"
     "The two places are separate arguments because they are separate acts: locally git refuses to\n"
     "delete unmerged work, and on the remote there is no such guard and everyone else sees it go."},
    {"commit_history",
     "Commits reachable from `revision`, newest first, or from HEAD when nothing is named.\n"
     "\n"
     "The revision is what lets the history tab read a branch that is not checked out: any ref git\n"
     "accepts, including `origin/feat/thing` for a branch that exists only on the remote."},
    {"fetch_quietly",
     "Fetches on a timer, and says whether anything arrived.\n"
     "\n"
     "Separate from `fetch` because the answer is the point: the fetch is one cheap round trip, and\n"
     "what a poll cannot afford is everything a client does afterwards — a status read, an\n"
     "ahead/behind count, and three `gh` calls on the branches tab against an API with an hourly\n"
     "limit. Nothing moved means none of that has to happen."},
    {"repositories_in",
     "The repositories somebody meant by the folder they chose.\n"
     "\n"
     "A folder that is a checkout answers itself, even when more checkouts lie inside it; otherwise\n"
     "the answer is the work trees found below it, which is what a folder holding several worktrees\n"
     "of one repository is."},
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
    {"search_history",
     "The commits that put a string there or took it away, newest first.\n"
     "\n"
     "The question blame cannot answer: blame shows the last change to a line that is still there,\n"
     "and a line somebody deleted has nothing left to blame."},
    {"forget_resolution",
     "Forgets a remembered resolution and puts the conflict back in the file.\n"
     "\n"
     "Destructive — whatever was replayed into the file goes — so the interface asks first."},
    {"push",
     "Pushes, and says what it had to do.\n"
     "\n"
     "The ordinary push takes in remote work rather than handing back git's advice about\n"
     "fast-forwards. A force-with-lease push does not: there, a rejection means the remote moved\n"
     "under a branch we are rewriting, and quietly rebasing on top of it is how someone else's\n"
     "commits get flattened."},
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
    {"ignore_path",
     "Adds a pattern to the repository's `.gitignore`, creating it if there is none.\n"
     "\n"
     "Appends rather than rewrites, and skips a line that is already there — a `.gitignore` with\n"
     "the same rule three times is a file somebody has to read later."},
    {"set_git_identity",
     "Sets this repository's committer.\n"
     "\n"
     "Empty values clear this repository's setting, handing the question back to the global\n"
     "configuration rather than committing as nobody."},
    {"blame",
     "Who last touched each line of a file.\n"
     "\n"
     "`revision` is null for the working copy. A path git cannot attribute — binary, or\n"
     "never committed — comes back empty rather than as an error."},
    {"worktrees",
     "Every worktree of the repository, the main one first.\n"
     "\n"
     "Only the list. Everything else the worktrees pane shows — the uncommitted files, the\n"
     "commits, a diff — comes from the commands that already exist, called with the\n"
     "worktree's path as the root, because that is what a worktree is to git."},
    {"create_worktree",
     "Makes a worktree at `path` with `branch` checked out in it.\n"
     "\n"
     "git's refusals come back as written: git names the worktree already holding a branch, and that\n"
     "is the answer."},
    {"remove_worktree",
     "Removes a worktree, leaving its branch alone.\n"
     "\n"
     "With `force` it deletes uncommitted and untracked files for good, so the interface names them\n"
     "first, from `uncommitted_in_worktree`."},
    {"uncommitted_in_worktree",
     "What a worktree holds that is not committed anywhere — what forcing its removal would destroy."},
    {"ignored_in_worktree",
     "Which ignored files removing a worktree deletes.\n"
     "\n"
     "git removes them with the worktree, forced or not, and they are often what is not anywhere\n"
     "else (an environment file, a local database), so the confirmation names them: how many, and\n"
     "the first few."},
    {"run_worktree_setup",
     "Runs a repository's own worktree setup command, streaming what it says.\n"
     "\n"
     "Each line is a `worktree-setup` event and the end a `worktree-setup-finished` event, both tagged\n"
     "with `run`, so a window with two runs can tell them apart. Events rather than an answer,\n"
     "because setup commands install dependencies and can run for minutes. It runs the repository's\n"
     "own script, the same trust git extends to its hooks, and adds no privilege."},
    {"run_worktree_hook",
     "Runs the after-creation hook in a worktree that has just been made.\n"
     "\n"
     "It streams like `run_worktree_setup`. `stored` is the app's own copy of the hook and\n"
     "`published` the file the repository keeps, when it has one; the file is what runs, read at the\n"
     "moment of running, since an editor may have changed it a second ago."},
    {"published_worktree_hook",
     "The text of the hook this repository publishes.\n"
     "\n"
     "`null` means the app's own copy is what runs. The file is read when asked rather than watched."},
    {"publish_worktree_hook",
     "Writes the hook into the repository, returning where it went.\n"
     "\n"
     "It writes inside the working tree, so the hook arrives as an untracked file: publishing it\n"
     "means committing it, and the next clone gets it."},
    {"delete_worktree_hook",
     "Deletes a repository's hook file, handing the question back to the app's own copy.\n"
     "\n"
     "A file that is already gone counts as deleted, and a path that is not inside the repository is\n"
     "refused, which is why this is a command of its own."},
    {"branches_without_a_worktree",
     "Local branches no worktree has checked out — what a new worktree may be given."},
    {"worktree_urls",
     "The local URL of each worktree that has one, by path.\n"
     "\n"
     "The addresses live in git configuration rather than in the app's storage, so that a shell or a\n"
     "script can set one too: `git config velmor.<path>.localurl <url>` is the whole interface."},
    {"worktree_layout",
     "Where this repository keeps its worktrees, and whether it is laid out for them yet.\n"
     "\n"
     "The app has one layout — bare at `<name>/.git`, checkouts under `<name>/worktrees/` — and a\n"
     "plain clone is converted the first time a worktree is wanted. This is what the New Worktree\n"
     "dialog asks first: the answer is either \"here is where the new one goes\" or \"here is what\n"
     "converting would move, and why it cannot run right now\"."},
    {"worktree_folder_name",
     "What a checkout's folder is called, and so the address it is served at.\n"
     "\n"
     "A command rather than a second copy of the rule in the interface, so that the name the dialog\n"
     "shows while somebody types a branch is the name the conversion writes. It runs no git and\n"
     "touches no file."},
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
    {"set_worktree_url",
     "Sets the local URL of one worktree.\n"
     "\n"
     "An empty URL forgets it."},
    {"create_tag",
     "A message makes the tag annotated.\n"
     "\n"
     "`atRevision` defaults to `HEAD`, so that a tag can be put on an older commit from the history\n"
     "view."},
    {"remote_tags",
     "Which tags the remote already has.\n"
     "\n"
     "A network call, so the interface asks for it after the local list is on screen."},
    {"push_tag",
     "A plain push does not carry tags, so pushing one is its own action."},
    {"create_stash",
     "Stashes the working copy.\n"
     "\n"
     "False when there was nothing to stash, which git reports by succeeding and saying so — worth\n"
     "passing on so the interface does not claim it stashed something."},
    {"apply_stash",
     "Restores a stash.\n"
     "\n"
     "With `keep` the entry stays in the list. A stash that cannot apply cleanly is an outcome for\n"
     "the merge tool, not an error."},
    {"drop_stash",
     "Deletes a stash entry.\n"
     "\n"
     "The only stash operation that loses work, so the interface asks first."},
    {"rename_stash",
     "Gives a stash a different message.\n"
     "\n"
     "The entry moves to the top of the stack, which git leaves no way around: see `rename_stash`."},
    {"stash_contents",
     "What is in a stash: the two revisions its changes sit between, and the files that differ.\n"
     "\n"
     "Hands back revisions rather than a diff, so the file's own diff comes from `file_diff_between` —\n"
     "the same command the review pane uses, drawn by the same viewer."},
};

}  // namespace

// Looks through the table above first and the one from `app_command_texts` second, and stops at
// the first row with that name, so a text here takes precedence over one for the same command
// there. For "push" it passes the rows before it and returns the text that opens "Pushes, and says
// what it had to do."; for "file_diff", which has no row above, it goes on to the second table.
// The result is a view, not a copy: for a row above it points into a string literal, which lasts
// as long as the process.
std::string_view command_documentation(std::string_view command) {
  // The explicit span around `kDocumentation` is needed: a braced list in a range `for` must have
  // one element type, and an array beside a span would not compile. The loop variable's declared
  // type does not help with that deduction. The list is built before the first pass, so
  // `app_command_texts` is called on every lookup, even when the first table has the answer.
  // Copying a span copies a pointer and a length, never the rows.
  for (const std::span<const CommandText> table : {std::span<const CommandText>(kDocumentation), app_command_texts()}) {
    for (const auto& entry : table) {
      // The whole name must match, case included. Many names begin with another command's name, so
      // a prefix test would answer with the wrong text: "fetch" must not take the row of
      // "fetch_quietly", nor "push" that of "push_tag".
      if (entry.command == command) return entry.text;
    }
  }
  // An empty view means that neither table has a row for the name. That is an ordinary answer for
  // a command whose catalogue summary says enough, and a misspelt or unknown name gets the same
  // one, so a caller cannot tell the two apart from this result.
  return {};
}

}  // namespace commands::description
