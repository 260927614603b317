// Every record and enumeration of the command interface, with what it means and how it is
// written. The enumerations and records the dispatcher decodes take their variants and
// fields from the catalogue; the others are listed here in their encoders' key order, and
// a test holds every encoder to this table.
#include "commands/named_types.hpp"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <unordered_set>

#include "commands/named_type_builders.hpp"

namespace commands::description {

using namespace builders;

// Builds the whole table anew on each call. Every entry starts from record, unit_enum or tagged,
// which set camelCase and unchecked numbers, and a wrapper around it then changes one attribute:
// checked(declared_names(record(...))) gives LineRange its own key names and checked numbers, in
// either nesting order. Keys stay here in their snake_case spelling, since the renaming is only
// recorded beside them. An entry given no list, such as ResetMode, gets an empty vector from the
// default argument, so empty must not be read as a type without members where the catalogue
// supplies them.
std::vector<NamedType> named_type_table() {
  // The inner braces are positional: a field is key, type, documentation, then two flags, so
  // right_segments needs an empty documentation and a false to reach its last flag, and Failed an
  // empty third place to reach its fields. Type names inside strings are plain text the compiler
  // does not check: renaming FileStatus means changing its entry and the fields of
  // RepositorySnapshot, BranchChanges, StashContents and WorktreeChanges. Entries are not compared
  // with one another, so a second one of the same name would stand beside the first. Within a
  // record, keep fields in the order its encoder writes its keys.
  std::vector<NamedType> types{
      // Repositories, synchronisation and identity.
      record("commands", "RepositorySnapshot", "Everything the main window needs in one call.\n"
                     "\n"
                     "One request rather than five, so that separate reads cannot interleave with a change on disk.",
             {{"root", "string"},
              {"branch", "string | null"},
              {"statuses", "FileStatus[]"},
              {"is_merging", "boolean"},
              {"is_rebasing", "boolean"},
              {"stopped", "StoppedOperation | null",
               "The operation waiting on a person, if any. Supersedes the two flags above for\n"
               "anything that needs to name it — a cherry-pick and a revert stop the same way\n"
               "and neither is a merge or a rebase."},
              {"stash_count", "number",
               "How many stashes there are, and how many local branches — the numbers beside the tabs.\n"
               "\n"
               "Read here rather than by commands of their own: this call already runs on every refresh,\n"
               "and two more local reads in it are cheaper than two more requests."},
              {"branch_count", "number"},
              {"worktree_count", "number"},
              {"is_bare", "boolean",
               "Whether this root has no work tree of its own.\n"
               "\n"
               "A state rather than an error: every question about a working tree fails there, and\n"
               "reporting `git status`'s refusal on every refresh would repeat the same error for as long\n"
               "as the repository is open. What can still be answered — the branch, the counts — is."},
              {"empty_pick", "boolean",
               "A rebase stopped at a commit that has nothing left to change once replayed:\n"
               "continuing leaves that commit out, so the banner says so before anyone continues."}}),
      record("commands", "PendingWork", "What is pending in a repository, as much as a dot beside its name needs to say.",
             {{"root", "string"},
              {"has_changes", "boolean", "Anything uncommitted: staged, unstaged, or untracked."},
              {"changed_files", "number",
               "How many of them, for the row to say so rather than only that there are some.\n"
               "\n"
               "Free: the status behind `has_changes` is read in full and then tested for being empty."},
              {"has_conflicts", "boolean",
               "A conflict waiting on a person, which is a different colour of dot\n"
               "because the one repository out of several that has stopped mid-merge is the thing worth\n"
               "spotting from the sidebar."},
              {"is_missing", "boolean",
               "The folder is not where it was: moved, renamed, or on a volume that is not mounted.\n"
               "\n"
               "Reported rather than left out: left out, a repository that has gone would look exactly like\n"
               "a clean one, a row with no dot, and every question asked of it would fail silently for a\n"
               "reason nothing on screen gives."}}),
      record("commands", "RepositoryOwner", "Which organization a repository belongs to, as its remote spells it.",
             {{"root", "string"},
              {"owner", "string | null",
               "`None` when there is nothing to group by: no remote at all, or a remote whose URL carries no\n"
               "owner, such as a directory used as a remote — which is what a local clone looks like."},
              {"forge", "Forge",
               "The forge that owner lives on.\n"
               "\n"
               "A namespace reads the same whoever hosts it, so the owner's name alone cannot tell a\n"
               "self-hosted GitLab group from a GitHub organisation of the same name, and the organisation\n"
               "inbox only speaks GitHub. Without the forge the sidebar would offer an inbox for a GitLab\n"
               "group, and `gh` would answer with an invalid-search error that reads like a fault here."}}),
      record("commands", "SyncState", "The branch's state relative to its remote, for the toolbar.",
             {{"upstream", "string | null",
               "`None` when the branch has never been pushed — which is different from\n"
               "being level with a remote, and the toolbar says so."},
              {"ahead", "number"},
              {"behind", "number"}}),
      tagged("git::history", "PushOutcome", "What a push had to do to succeed.\n"
                     "\n"
                     "A push that had to take in remote work first is not the same event as a plain\n"
                     "one — the local commits come back with new hashes — so the interface is told\n"
                     "which happened rather than just \"pushed\". None of these is a failure; a failure\n"
                     "is an `Err`.", Tagging::kind_value,
             {{"Pushed", "The remote was where we left it."},
              {"TookInRemoteWorkFirst", "The remote had moved on, so its commits were rebased under ours and the\n"
               "push retried. The count is what came in.",
               "number"},
              {"NeedsResolving", "The remote had moved on and its work cannot be replayed under ours without\n"
               "a decision — the rebase was aborted, so the repository is exactly as it was\n"
               "before the push was attempted. The paths are the ones that clashed.", "string[]"}}),
      record("git::identity", "Identity", "The identity a commit in this repository will carry.",
             {{"name", "string"},
              {"email", "string"},
              {"is_local", "boolean",
               "True when set for this repository, false when inherited from the global config.\n"
               "\n"
               "Inherited is worth showing: changing the value elsewhere changes it here too, and a commit\n"
               "from this repository is attributed to whoever the machine says the user is."}}),
      unit_enum("git::identity", "IdentityScope", "Which config file an identity is read from or written to.\n"
                     "\n"
                     "The two are a hierarchy, not alternatives: git falls back from the repository's own config to\n"
                     "the global one, so the global answer is what every repository gets until one says otherwise.",
                {{"Global", "`~/.gitconfig` — who you are everywhere."},
                 {"Repository", "This repository's `.git/config` — who you are here, overriding the above."}}),

      // Windows and the desktop.
      record("app", "WindowChrome", "What the platform draws around the interface, so the interface can lay itself out around it.\n"
                     "\n"
                     "`leading` and `trailing` are the room the platform's own window controls take at each end of\n"
                     "the title row, in whole logical pixels — whole because a fractional number is described as one\n"
                     "that may be absent, and a value the interface has to unwrap is one it will forget to. The\n"
                     "header is the title bar, the window's own being hidden or absent, so it has to start past\n"
                     "them, and which end they are on is a platform fact a boolean cannot carry: macOS puts them\n"
                     "leading, Windows would put them trailing. `menu_bar` says whether the platform is showing the\n"
                     "menu, which is where the keyboard shortcuts live; where it is not, the interface runs them\n"
                     "itself, from the same list.",
             {{"leading", "number"}, {"trailing", "number"}, {"menu_bar", "boolean"}}),
      record("app", "MenuAction", "One thing the menu offers, as data.\n"
                     "\n"
                     "The menu is the list of everything this app can be asked to do — it says so at the top of\n"
                     "`install_menu` — so anything else offering the same list should be reading this one rather than\n"
                     "keeping its own. The command palette is that anything else.",
             {{"id", "string"},
              {"label", "string"},
              {"menu", "string"},
              {"bindable", "boolean", "Whether its shortcut may be changed."},
              {"shortcut", "string | null"}}),
      record("app", "MenuBinding", "One command's key, as somebody has bound it: absent means they cleared it, and a command with\n"
                     "no entry keeps whatever it ships with."),
      unit_enum("theme", "Theme", "What the interface is set to.\n"
                     "\n"
                     "`System` is a choice of its own, following the operating system's appearance, not a colour:\n"
                     "it is stored as such and never resolved to light or dark before writing, so the window keeps\n"
                     "following the system."),
      record("external_apps", "ExternalApp", "An application the app knows how to hand a path to.", {{"id", "string"}, {"name", "string"}}),
      record("support", "SupportDetail", "What the app knows about itself, as a list of pairs.\n"
                     "\n"
                     "Pairs rather than a struct with named fields, because this is read by a person in a support\n"
                     "ticket rather than by a program: the order is the order it should be read in, and adding a line\n"
                     "is adding a line."),
      record("support", "SupportOutcome", "What the server said about a request.\n"
                     "\n"
                     "Whether it was filed, and nothing else. It used to carry the issue's identifier so the window\n"
                     "could show it, and that is a number out of a private tracker: `DEV-7` tells the person how many\n"
                     "issues have ever existed as plainly as it tells them which one is theirs. The server keeps it in\n"
                     "its own log, which is the only place it is any use.", {{"filed", "boolean"}}),

      // Changes.
      checked(record("commands", "FileDiff", "A file's two versions side by side.",
                     {{"path", "string"},
                      {"rows", "SideBySideRow[]"},
                      {"collapsed", "[number, number][]", "Row ranges, start and end, with nothing worth reading."},
                      {"is_binary", "boolean", "A binary file has no rows."},
                      {"left_lacks_final_newline", "boolean"},
                      {"right_lacks_final_newline", "boolean"}})),
      record("commands", "BranchChanges", "Everything this branch has done, and where it started doing it.\n"
                     "\n"
                     "The commits on the branch *and* whatever is not committed yet, against the point it left the\n"
                     "trunk — not against the trunk's tip, or work somebody else landed since would be attributed to\n"
                     "this branch. The same rule a review follows, asked about the branch you are standing on.\n"
                     "\n"
                     "`base` comes back with the files because the interface needs it to ask for each file's diff,\n"
                     "and working it out twice is two chances to work it out differently.",
             {{"base", "string", "Where the branch left the trunk, as a revision the file diffs are asked against."},
              {"files", "FileStatus[]"},
              {"trunk", "string", "The revision the fork point was worked out against — `origin/main` where there is one."},
              {"is_in_trunk", "boolean",
               "Whether the trunk already has everything here.\n"
               "\n"
               "True for a branch that was merged and then reused: its fork point is still far behind, so\n"
               "the list below is long and every file in it is a change the trunk already contains."}}),
      record("git::diff", "SideBySideRow", "One row of a side-by-side diff.",
             {{"left", "string | null", "None where that side has no line — the gap opposite an insertion."},
              {"left_number", "number | null"},
              {"right", "string | null"},
              {"right_number", "number | null"},
              {"kind", "RowKind"},
              {"left_segments", "TextSegment[] | null",
               "Which parts of this side's line differ from the other side's, for a changed\n"
               "row. `None` for every other kind: an added line is entirely new, and marking\n"
               "words inside it would say something false about which parts are the change.",
               false, true},
              {"right_segments", "TextSegment[] | null", "", false, true}}),
      unit_enum("git::diff", "RowKind", "What a diff row shows.",
                {{"Unchanged"},
                 {"Changed", "Both sides present and different."},
                 {"Added", "Only on the new side."},
                 {"Removed", "Only on the old side."}}),
      record("git::diff", "TextSegment", "A run of a changed line's text.",
             {{"text", "string"}, {"is_emphasized", "boolean"}}),
      record("git::status", "FileStatus", "",
             {{"path", "string"},
              {"original_path", "string | null", "Set only for renames and copies: where the content came from."},
              {"index_change", "ChangeKind", "How the staged version differs from HEAD."},
              {"worktree_change", "ChangeKind", "How the working tree differs from the staged version."},
              {"conflict", "ConflictKind | null", "Some when the path is conflicted."}}),
      unit_enum("git::status", "ChangeKind", "How a file changed.",
                {{"Unmodified"}, {"Modified"}, {"Added"}, {"Deleted"}, {"Renamed"}, {"Copied"}, {"TypeChanged"},
                 {"Unmerged"}, {"Untracked"}, {"Ignored"}}),
      unit_enum("git::status", "ConflictKind", "Which sides of a conflict changed the file, and how.",
                {{"BothModified"}, {"BothAdded"}, {"BothDeleted"}, {"AddedByUs"}, {"AddedByThem"}, {"DeletedByUs"},
                 {"DeletedByThem"}}),

      // Merging.
      record("commands", "MergeView", "A conflicted file, chunked and aligned for the three-pane merge tool.",
             {{"path", "string"}, {"chunks", "MergeChunk[]"}, {"layout", "AlignedMergeLayout"}, {"shape", "ConflictShape"}}),
      record("git::merge", "MergeChunk", "A stretch of the file, with the lines it covers on each side.",
             {{"kind", "ChunkKind"},
              {"base_range", "LineRange", "Half-open ranges into the base, ours, and theirs line arrays."},
              {"ours_range", "LineRange"},
              {"theirs_range", "LineRange"}}),
      unit_enum("git::merge", "ChunkKind", "One region of a three-way merge, classified by which sides touched it.",
                {{"Unchanged", "Neither side touched this region."},
                 {"OursOnly", "Only our side changed it. Safe to apply automatically."},
                 {"TheirsOnly", "Only their side changed it. Safe to apply automatically."},
                 {"BothSame", "Both sides changed it, to the same thing. Safe to apply automatically."},
                 {"Conflict", "Both sides changed it, differently. Needs a human."}}),
      checked(declared_names(record("git::merge", "LineRange", "A half-open range of 0-based line positions.",
                                    {{"start", "number"}, {"end", "number"}}))),
      checked(record("git::merge", "AlignedMergeLayout", "The three panes, row for row, with each chunk's first row and height.",
                     {{"ours", "AlignedLine[]"},
                      {"result", "AlignedLine[]"},
                      {"theirs", "AlignedLine[]"},
                      {"chunk_starts", "number[]", "Zero-based first display row of each chunk, indexed by chunk."},
                      {"chunk_heights", "number[]", "Display rows occupied by each chunk."}})),
      checked(record("git::merge", "AlignedLine", "One display row in an aligned three-pane merge.",
                     {{"text", "string"},
                      {"line_number", "number | null", "The line's number in its own file, or None for filler."},
                      {"chunk_index", "number", "Which chunk this row belongs to."},
                      {"is_filler", "boolean", "Filler exists only to keep the three panes level."}})),
      unit_enum("git::merge", "ConflictShape", "Which shape a conflict has.",
                {{"Text", "Three versions of the same text — what the panes are for."},
                 {"Binary", "Not text. Line-by-line means nothing here, and writing lines back would corrupt it."},
                 {"DeletedByThem", "They deleted it while we changed it.\n"
                                   "Taking their side means deleting the file, which an empty document does not\n"
                                   "express: an empty file is still a file."},
                 {"DeletedByUs", "We deleted it while they changed it."},
                 {"BothDeleted"}}),
      unit_enum("git::merge", "MergeSide", "Which side a chunk was resolved to."),
      unit_enum("git::merge", "WholeFileSide", "Which side a whole file resolves to."),
      unit_enum("git::operations", "IntegrationMethod", "How another branch's work is brought in."),
      unit_enum("git::operations", "OperationOutcome", "What happened to a command that may legitimately stop for a human.",
                {{"Completed"}, {"Conflicted"}}),
      unit_enum("git::operations", "StoppedOperation", "An operation git is part-way through and waiting on a person to finish.\n"
                     "\n"
                     "Told apart by the file git leaves behind, because that is what git itself reads\n"
                     "to decide which `--continue` is valid.",
                {{"Merge"}, {"Rebase"}, {"CherryPick"}, {"Revert"}}),
      record("git::rerere", "RerereState", "What git remembers about the conflict in front of you.",
             {{"is_enabled", "boolean"}, {"replayed", "string[]"}, {"remaining", "string[]"}}),

      // History.
      record("git::history", "Commit", "One commit from the log.",
             {{"hash", "string"},
              {"short_hash", "string"},
              {"subject", "string"},
              {"body", "string"},
              {"author_name", "string"},
              {"author_email", "string"},
              {"date", "string",
               "ISO 8601, as git wrote it. Kept as text rather than parsed into a time\n"
               "type: the interface formats it in the viewer's locale, and a round trip\n"
               "through a timestamp would lose the commit's own offset."},
              {"parent_hashes", "string[]"}}),
      checked(record("git::reflog", "ReflogEntry", "One place HEAD has been.",
                     {{"position", "number",
                       "Position in the list, which is the `n` in `HEAD@{n}`. Zero is where HEAD is now."},
                      {"hash", "string"},
                      {"short_hash", "string"},
                      {"action", "string", "What git was doing: `commit`, `reset`, `rebase (finish)`, `checkout`."},
                      {"detail", "string", "The rest of what git wrote about it — `moving to HEAD~1`, or a commit's subject."},
                      {"subject", "string",
                       "The subject of the commit HEAD was on, which is not the same thing as `detail`: after a\n"
                       "reset, git's own note says where it was moving to and this says what was there."},
                      {"date", "string",
                       "ISO 8601, from the reflog's own clock rather than the commit's. A commit made in June and\n"
                       "cherry-picked today is here under today."},
                      {"is_lost", "boolean",
                       "Whether nothing but the reflog can still reach this commit.\n"
                       "\n"
                       "The reason to look: an entry still in the branch's history is a place you have been, and\n"
                       "one that is not is work that is otherwise gone."}})),
      checked(record("git::search", "SearchHit", "One line of one file that matched.",
                     {{"path", "string"},
                      {"line", "number", "One-based, as git counts and as every editor does."},
                      {"text", "string", "The line itself, as it is in the file."}})),
      checked(record("git::blame", "BlameLine", "One line of a file, with the commit that last touched it.",
                     {{"line_number", "number", "One-based line number in the file."},
                      {"text", "string"},
                      {"commit_hash", "string"},
                      {"short_hash", "string"},
                      {"author_name", "string"},
                      {"timestamp", "number",
                       "Seconds since the epoch, as git reports it. Left as a number because the\n"
                       "interface formats it, and a blame view formats the same handful of commits\n"
                       "hundreds of times."},
                      {"summary", "string"},
                      {"is_uncommitted", "boolean", "True when a line is not committed yet."}})),
      record("git::tags", "Tag", "A tag, lightweight or annotated.",
             {{"name", "string"},
              {"target_hash", "string"},
              {"message", "string", "Only annotated tags carry a message."},
              {"is_annotated", "boolean"},
              {"date", "string",
               "ISO 8601, as git wrote it.\n"
               "\n"
               "Kept as text because the interface formats it, and a round trip through a timestamp would\n"
               "lose the tag's own offset."}}),
      checked(record("git::stash", "Stash", "One entry in the stash list.",
                     {{"index", "number", "Position in the list. Zero is the most recent."},
                      {"message", "string", "The message, with git's \"WIP on <branch>:\" preamble stripped."},
                      {"branch", "string", "The branch the stash was made on."},
                      {"date", "string", "ISO 8601, as git wrote it."}})),
      checked(record("git::stash", "StashContents", "What a stash holds: the two revisions its changes sit between, and the files that differ.\n"
                     "\n"
                     "The same shape as a review's source, and for the same reason — the interface already knows how\n"
                     "to draw a diff between two revisions, so this hands over the revisions rather than the diff.",
                     {{"base", "string", "The commit the stash was made against: its first parent."},
                      {"head", "string", "The stash itself."},
                      {"files", "FileStatus[]"},
                      {"untracked", "number",
                       "How many files were swept up by `--include-untracked`.\n"
                       "\n"
                       "Counted rather than listed, because git keeps them in a commit of their own hanging off the\n"
                       "stash as a third parent — they are not in the diff between base and head at all. Saying\n"
                       "nothing about them would report a stash as holding less than it does."}})),
      unit_enum("git::operations", "ResetMode", "How far a reset rewinds."),

      // Branches.
      record("commands", "BranchChoices", "The branches to switch to and the points a new one may start from.",
             {{"branches", "Branch[]"}, {"starting_points", "string[]", "Local branches and remote-tracking ones, in that order."}, {"default_remote_branch", "string | null"}}),
      record("commands", "BranchListing", "One branch against the trunk, with what the forge knows and why it must stay.",
             {{"branch", "BranchOverviewRow", "", true},
              {"pull_request", "number | null", "Its open pull request, if it has one."},
              {"check_state", "CheckState | null"},
              {"finished_pull_request", "number | null"},
              {"was_merged", "boolean"},
              {"keep_because", "PruneRefusal | null"}}),
      record("commands", "DeletionOutcome", "Deletes branches, reporting each outcome rather than stopping at the first\n"
                     "refusal.\n"
                     "\n"
                     "git refuses to delete a branch holding unmerged work, and that refusal is the\n"
                     "safety net — so it is reported, never worked around here. Escalating to a\n"
                     "forced delete is a separate decision, made where a merged pull request proves\n"
                     "the work landed.",
             {{"branch", "string"}, {"deleted", "boolean"}, {"refusal", "string | null", "Git's refusal, when it refused."}}),
      record("commands", "PrefixChoice", "A branch-name prefix with its one-line explanation.",
             {{"name", "string"}, {"explanation", "string"}}),
      record("git::branches", "Branch", "A local branch.",
             {{"name", "string"}, {"is_current", "boolean"}, {"upstream", "string | null"}}),
      checked(record("git::overview", "BranchOverviewRow", "A branch name, where it lives, and how it stands against the trunk.",
                     {{"name", "string"},
                      {"places", "BranchPlaces"},
                      {"is_current", "boolean"},
                      {"last_commit", "number", "Seconds since the epoch."},
                      {"author", "string | null"},
                      {"ahead", "number | null"},
                      {"behind", "number | null"},
                      {"is_merged_into_trunk", "boolean"},
                      {"is_trunk", "boolean"},
                      {"is_remote_default", "boolean"}})),
      record("git::overview", "BranchPlaces", "Whether a branch exists locally and on the remote.",
             {{"local", "boolean"}, {"remote", "boolean"}}),
      record("git::remotes", "Remote", "A configured remote and where it points.",
             {{"name", "string"}, {"fetch_url", "string"}, {"push_url", "string", "Differs from `fetch_url` only when a push URL was set explicitly."}}),

      // Worktrees.
      record("commands", "WorktreeChanges", "One worktree and what is uncommitted in it.",
             {{"path", "string"},
              {"branch", "string | null", "The branch checked out there, or `None` when it is detached."},
              {"statuses", "FileStatus[]"},
              {"unreadable", "string | null",
               "Why this worktree could not be read, when it could not. A directory removed from under git\n"
               "is an ordinary thing to find in the list, and a row saying so is worth more than a row\n"
               "missing for a reason nobody can see."}}),
      record("git::worktrees", "Worktree", "One worktree of the repository, as `git worktree list` reports it.",
             {{"path", "string", "Absolute, as git printed it."},
              {"branch", "string | null", "The branch checked out there, without `refs/heads/`. `None` when detached."},
              {"head", "string"},
              {"is_main", "boolean",
               "The worktree holding `.git`, which git always lists first. It cannot be removed,\n"
               "and it is the one the repository itself means."},
              {"is_locked", "boolean"},
              {"lock_reason", "string | null",
               "Why, when git recorded a reason. `git worktree lock` without `--reason` writes the\n"
               "bare word, and that is still a lock."},
              {"is_bare", "boolean",
               "The repository itself, when it is bare.\n"
               "\n"
               "git lists it first and marks it `bare`, and it is the one entry that is not a place to\n"
               "work: no files, no index, nothing to commit. `is_main` cannot stand in for this — in an\n"
               "ordinary repository the first entry is the checkout, which is where most work happens."},
              {"is_prunable", "boolean",
               "The directory is gone from under it, so this row describes an absence rather than\n"
               "a place to look."}}),
      record("git::layout", "WorktreeLayout", "Where a repository's worktrees are kept, and what it would take to get there.",
             {{"is_enforced", "boolean",
               "Whether the repository is already bare with its checkouts beside it. When it is, there is\n"
               "nothing to convert and `conversion` is `None`."},
              {"home", "string",
               "The folder every checkout lives under: `<container>/worktrees`. Where a new one goes,\n"
               "whether or not the repository has been converted yet."},
              {"repository", "string",
               "The repository's own folder name, which every checkout's folder ends with — and so the\n"
               "second half of every address the layout serves. Answered here because the interface names\n"
               "the folder it is about to ask for, and working it out from a path twice is how the name it\n"
               "shows would come to differ from the one it makes."},
              {"conversion", "LayoutConversion | null", "What converting would do. `None` once the layout is in place."},
              {"flattening", "Flattening | null",
               "What flattening would do — the layout undone, the one remaining checkout back at the top\n"
               "level as an ordinary clone. `None` unless the layout is in place."}}),
      record("git::layout", "LayoutConversion", "Everything conversion would move, and why it cannot run when it cannot.",
             {{"main", "PlannedMove", "The repository's own checkout, which becomes `worktrees/<branch>`."},
              {"strays", "PlannedMove[]",
               "Worktrees that exist already, outside the home. They come in too, with `git worktree move`,\n"
               "so the layout afterwards is true rather than mostly true."},
              {"refusal", "string | null",
               "Said rather than failed. `Some` means pressing the button would do nothing, and the\n"
               "interface shows this in place of the button."}}),
      record("git::layout", "Flattening", "The layout undone: the last checkout moved up to be the repository again.\n"
                     "\n"
                     "Only ever one checkout. Two cannot both become the top level, and choosing one for somebody is\n"
                     "choosing which of their branches keeps its uncommitted work in place — so with more than one\n"
                     "the others are removed, their branches kept.",
             {{"from", "string", "The checkout that comes up: `<name>/worktrees/<branch>`."},
              {"to", "string", "Where it ends up: `<name>`, an ordinary clone again."},
              {"branch", "string", "The branch it is on, which the flattened repository is left on too."},
              {"others", "RetiredCheckout[]",
               "Every other checkout, removed: flattening ends with one ordinary clone and no worktrees.\n"
               "Their branches stay — a worktree is a place to work, and being done with the place is not\n"
               "being done with the work. Removing a checkout deletes its files, so the plan is refused\n"
               "while any of these holds uncommitted work, and says which."},
              {"refusal", "string | null",
               "Said rather than failed. `Some` means the button does nothing, and the interface shows this\n"
               "in place of it."}}),
      record("git::layout", "PlannedMove", "One checkout that conversion moves.",
             {{"from", "string"},
              {"to", "string"},
              {"name", "string",
               "The folder it lands in, which is also the address it is served at. Not the branch: the two\n"
               "stopped being the same thing when the folder took the repository's name as well, and\n"
               "handing this to `git worktree add` as a reference is how the conversion once asked git to\n"
               "check out a branch named after a directory."},
              {"branch", "string", "The branch checked out there, or `detached-<short hash>` for one with none."}}),
      record("git::layout", "IgnoredFiles", "The ignored files removing a checkout deletes.",
             {{"count", "number", "How many, every file inside an ignored folder counted."},
              {"first", "string[]", "The first few paths, in git's order."}}),
      record("git::layout", "RetiredCheckout", "A checkout flattening removes, named by its branch for the sentence that says so.",
             {{"path", "string"}, {"name", "string", "The branch checked out there, or `detached-<short hash>` for one with none."}}),
      record("git::setup", "DetectedCommands", "The setup command lines a repository carries, `{branch}` left in them.",
             {{"create", "string | null"}, {"remove", "string | null"}}),
      record("git::setup", "HookFacts", "What a hook is told beyond worktree, branch and repository."),
      tagged("git::setup", "SetupOutcome", "How a setup command or hook ended.", Tagging::kind_only,
             {{"Succeeded", "The process exited with status 0."},
              {"Failed", "Anything else: the exit code, or -1 when a signal ended it.", "", {{"status", "i32"}}}}),

  };
  // The forge entries go behind the whole list above, in their own order, so adding a type above
  // shifts their positions: look entries up by name rather than by index. Fields above already
  // name Forge, CheckState and PruneRefusal, which have no entry in that list, so it is not a
  // complete table before this step. Each push_back may reallocate the vector, so no reference or
  // iterator into types may be held across this line. The iterators the algorithm returns are not
  // needed and are dropped.
  std::ranges::move(forge_named_types(), std::back_inserter(types));
  // Returning the local by name moves it or builds it in place, so the entries are not copied
  // again. The caller owns its table outright: changing it does not affect what the next call
  // returns, and two callers never share entries. A reference to an entry lasts only as long as
  // the caller's own vector, so keep the vector rather than a pointer into a temporary result.
  return types;
}

namespace {

// Turns a string built at run time into a view that can be kept like one of a literal. The text is
// taken by value and stored once per distinct content, and the view points at the stored copy, so
// the caller's string may go away at once. Nothing is ever removed: the set grows with each new
// text, which suits the limited number of field names and type spellings but not text that differs
// from request to request.
std::string_view intern(std::string text) {
  // One mutex serves both users of this function, catalogue_field_name and optional_type, because
  // they share the one set below. Being a local static, it is initialised on first use, and the
  // language makes that initialisation happen once even when several threads arrive together.
  static std::mutex mutex;
  // The container matters: an unordered_set keeps each element in a node of its own, so a rehash
  // moves buckets but not the strings, and views handed out earlier stay valid. A vector of
  // strings would break them on growth, and short strings first of all, since their characters
  // usually lie inside the string object itself. The set is destroyed with the other statics at
  // exit, so no view may be read after that.
  static std::unordered_set<std::string> kept;
  // Held through the insertion and until the returned view has been formed, as locals are
  // destroyed only after the return value is initialised. Inserting changes buckets and nodes, so
  // two threads must not do it at once. Reading the characters later needs no lock, because a
  // stored string is never changed or erased while the program runs.
  std::lock_guard lock(mutex);
  // insert answers an iterator and a flag, and the iterator is right in both cases: it points at
  // the new element, or at the equal one already there. The flag is therefore ignored. The first
  // "string | null" is stored as 13 characters; a second request for it adds nothing and gets a
  // view of those same 13. Whether text was consumed by the move no longer matters, as it is not
  // used again. Still compare views by content: the literals in the table above do not pass
  // through here, so an equal text may have another address.
  return *kept.insert(std::move(text)).first;
}

}  // namespace

// An exact, case-sensitive comparison with one name: "toggle_devtools" gives true, while
// "Toggle_Devtools", an empty name or a name that is no command gives false. False therefore does
// not prove that the command exists or has a result. The name is repeated here as text, so
// renaming the command means changing this line as well; the compiler will not notice a mismatch,
// and the command would simply stop being singled out.
bool declares_no_result(std::string_view command) { return command == "toggle_devtools"; }

// The converted name is a new string that would be gone at the end of this expression, so it is
// interned before a view of it is returned. Asking again for the same key converts it again but
// yields a view of the same stored text, and two keys that convert to the same name share one
// entry. The key itself is read only during the call and need not outlive it.
std::string_view catalogue_field_name(std::string_view key) { return intern(snake_case(key)); }

// Appends the suffix the table above writes by hand, with the same spacing, so that "number"
// becomes "number | null" and matches the text of a field declared that way. The argument is not
// examined: pass the bare type, since "string | null" would come back as "string | null | null"
// and an empty type as the suffix alone. The copy into a std::string is there for the
// concatenation, and the joined text is interned because it would otherwise be destroyed before
// the caller could read the view.
std::string_view optional_type(std::string_view type) { return intern(std::string(type) + " | null"); }

}  // namespace commands::description
