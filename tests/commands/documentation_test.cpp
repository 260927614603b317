// The documentation texts the typed description carries, held to the system's own words: every
// command's summary sentence, the texts given whole, and the commands that have none. Each text
// is laid out as lines that begin with one space, paragraphs apart by an empty line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/description.hpp"

namespace {

namespace description = commands::description;

// Lines joined by line feeds, each non-empty one with its leading space.
std::string laid_out(std::initializer_list<std::string_view> lines) {
  // A list of "A", "" and "B" comes out as " A\n\n B": the leading space goes on lines with text,
  // and the empty one leaves nothing but its line feed. An empty list gives an empty string. The
  // `spaced` lambda further down applies the same rule to a text that carries its own line feeds,
  // so a change to the layout has to be made in both.
  std::string out;
  // A flag rather than a test for `out` being empty, because an empty first line adds nothing to
  // `out` and must still be followed by a line feed: "" then "A" has to give "\n A", not " A".
  bool first = true;
  for (const std::string_view line : lines) {
    // The separator goes before each line but the first, so the result does not end in a line feed
    // unless the last line given is empty. The comparisons are exact, and one stray line feed at
    // the end would fail them.
    if (!first) out += '\n';
    first = false;
    // A paragraph break has to stay wholly empty. A space here would turn "\n\n" into "\n \n",
    // which no longer equals the described text. The view is copied into a string first because a
    // character cannot be added to a `string_view`.
    if (!line.empty()) out += ' ' + std::string(line);
  }
  return out;
}

// Commands are checked on the typed description itself, while the record types further down are
// checked through its JSON form. The texts are copied into the map, but the keys are views that do
// not own their characters, so the description they point into has to outlive the map. Each call
// builds a fresh map, which lets a test insert into its own by lookup without affecting another.
std::map<std::string_view, std::string> command_docs() {
  std::map<std::string_view, std::string> docs;
  // Assigning through `[]` keeps one entry per name, so a name described twice would leave the
  // later text and count once. A command without documentation still gets its entry, with an empty
  // string, and the count in `CommandsWithoutText` depends on that.
  for (const auto& command : description::get().commands) docs[command.name] = command.doc;
  return docs;
}

// A named type as the interface's generator reads it, documentation laid out.
nlohmann::ordered_json named(std::string_view name) {
  // The whole description is converted on the first call and kept for the rest of the run, since
  // the table of record texts calls this once per row. It is const, so `[]` cannot add a missing
  // key the way it does on a mutable object: "types", and "name" on each entry, have to be there
  // already.
  static const nlohmann::ordered_json all = description::to_json(description::get());
  for (const auto& type : all["types"]) {
    // Returns a copy of the first type with this name, so callers hold their own object and not a
    // reference into the shared one. The name has to match exactly, case included.
    if (type["name"] == name) return type;
  }
  // `ADD_FAILURE` records the failure and carries on. `FAIL` could not be used here, because it
  // expands to a plain `return` and this function has a value to give back.
  ADD_FAILURE() << name << " is not described";
  // An object rather than null, so the value has the same JSON kind as a type that was found,
  // though it has none of the keys. The failure above has already marked the test as failed by
  // then.
  return nlohmann::ordered_json::object();
}

// Holds the first line of each listed command's text and leaves the lines after it free to change.
// A summary therefore has to fit on one line of the documentation: one that wraps would be cut at
// the line feed and no longer match. `open_changes`, `enable_merge_commits` and
// `forge_for_repository` are not listed here, because `CommandTextsGivenWhole` holds their full
// text.
TEST(Documentation, EverySummarySentenceOpensItsCommandsText) {
  // The summaries are written bare, without the leading space, which the comparison adds. The
  // array takes its length from its rows, so a command is added by adding a row. The order of the
  // rows does not matter, since each is looked up by name.
  const struct {
    std::string_view command;
    std::string_view summary;
  } summaries[]{
      {"app_version", "The version this app was built as."},
      {"pending_work", "What is pending in each of these repositories."},
      {"repository_owners", "Who owns each of these repositories."},
      {"conflict_shape", "Which shape a conflict has, without building the merge."},
      {"reopen_conflicts", "Puts resolved files back to the conflicts they were."},
      {"resolve_whole_file", "Resolves a conflict the panes cannot show, by taking one side whole."},
      {"merge_chain", "Merges a chain up to and including one pull request."},
      {"merge_pull_request", "Merges one pull request, the way the caller chose."},
      {"set_pull_request_draft", "Takes a pull request out of draft, or puts it back."},
      {"allowed_merge_methods", "Which merge methods this repository permits, in the order they are offered."},
      {"register_stack", "Registers a chain with `gh stack`, bottom branch first."},
      {"create_change_in_browser", "Opens the forge's own page for starting a change, with the branches filled in."},
      {"forge_tools", "Which forge tools this machine has, so a feature without its tool is not offered."},
      {"support_details", "Everything a support request will attach, so the window can show it before anybody sends it."},
      {"send_support_request", "Sends a support request."},
      {"stack_status", "The stack for the current branch, joined with its pull requests."},
      {"branch_name_preview", "The name a prefix and description would produce, for showing as it is typed."},
      {"create_branch", "Creates a branch and checks it out."},
      {"rename_branch", "Renames a branch, keeping its upstream."},
      {"publish_branch", "Pushes a branch that has never been pushed, and sets it to track what it created."},
      {"file_diff_between", "A file's diff between any two revisions."},
      {"read_pull_request", "Everything needed to review a pull request, computed locally."},
      {"checkout_pull_request", "Checks out a pull request's branch locally."},
      {"submit_review", "Submits a review: the verdict, what it says, and the comments written against lines."},
      {"review_threads", "Every review thread on a pull request: what was said, and which line it was said about."},
      {"reply_to_thread", "Answers an existing thread, inside it."},
      {"set_thread_resolved", "Marks a thread settled, or reopens it, and answers with what it is now."},
      {"pull_request_elsewhere", "One pull request from another repository, in the shape the review pane reads."},
      {"current_user", "Who is logged in, or `null` when that cannot be established."},
      {"integrate_branch", "Brings another branch's work into this one, the way the caller chose."},
      {"clone_repository", "Clones a repository into a folder that does not exist yet."},
      {"create_repository", "Starts a new repository."},
      {"cherry_pick", "Applies one commit's changes onto the current branch."},
      {"revert_commit", "Undoes one commit by adding its inverse, leaving history intact."},
      {"reset_to_commit", "Moves the current branch to another commit."},
      {"squash_commits", "Combines a contiguous run of commits into one, oldest first."},
      {"reorder_commit", "Moves one commit one place through the history."},
      {"abort_stopped_operation", "Abandons whatever operation is stopped, putting the repository back as it was."},
      {"continue_stopped_operation", "Carries on once the conflicts are resolved and staged."},
      {"branch_listing", "Every branch, with everything needed to decide whether to keep it."},
      {"delete_branch_everywhere", "Deletes a branch wherever it was asked for."},
      {"commit_history", "Commits reachable from `revision`, newest first, or from HEAD when nothing is named."},
      {"fetch_quietly", "Fetches on a timer, and says whether anything arrived."},
      {"repositories_in", "The repositories somebody meant by the folder they chose."},
      {"worktree_changes", "What is uncommitted in every worktree of this repository."},
      {"reflog", "Where HEAD has been, most recent first."},
      {"search_files", "Where a string appears in the files as they are now."},
      {"search_history", "The commits that put a string there or took it away, newest first."},
      {"rerere_state", "What git remembers about the conflict in front of you, and what it has already settled from it."},
      {"set_rerere_enabled", "Turns recording resolutions on or off, in the repository's own config so a terminal agrees."},
      {"forget_resolution", "Forgets a remembered resolution and puts the conflict back in the file."},
      {"changed_files_in_commit", "Files a commit changed, for showing its diff from the history list."},
      {"push", "Pushes, and says what it had to do."},
      {"amend_commit", "Replaces the most recent commit."},
      {"last_commit_message", "The last commit's message, for filling in an amend before it is edited."},
      {"undo_last_commit", "Undoes the last commit, keeping its changes staged."},
      {"discard_changes", "Throws away working-tree changes to the given paths."},
      {"stage_lines", "Stages only the selected lines of a file."},
      {"discard_lines", "Throws away only the selected lines of a file's changes."},
      {"commit_file_diff", "A file's diff within one commit, against its first parent."},
      {"branch_file_diff", "One file's diff from where the branch forked to what is on disk now."},
      {"monospace_fonts", "The monospaced fonts installed on this machine, for the editor font setting."},
      {"remember_theme", "Remembers which theme the interface is showing, for the next launch."},
      {"menu_actions", "Everything the menu offers, for anything else that offers the same things."},
      {"set_menu_shortcuts", "Rebuilds the menu with the keys somebody has bound, and answers with what is in it now."},
      {"toggle_devtools", "Opens the web inspector, or closes it if it is open."},
      {"installed_terminals", "The terminals installed on this machine, most-preferred first."},
      {"reveal_in_file_manager", "Shows a file in the system's file manager."},
      {"installed_editors", "The editors installed on this machine, most-preferred first."},
      {"open_in_editor", "Opens a file in the chosen editor, answering which one it used."},
      {"watch_repository", "Starts watching a repository, so the window updates when files change on disk."},
      {"watch_changes", "Starts watching the forge for the repository the window is on."},
      {"git_identity", "Who commits in this repository, and whether that was set here or inherited."},
      {"set_git_identity", "Sets this repository's committer."},
      {"blame", "Who last touched each line of a file."},
      {"worktrees", "Every worktree of the repository, the main one first."},
      {"remove_worktree", "Removes a worktree, leaving its branch alone."},
      {"detected_worktree_commands", "The setup commands this repository already carries, for the dialog to offer."},
      {"run_worktree_setup", "Runs a repository's own worktree setup command, streaming what it says."},
      {"run_worktree_hook", "Runs the after-creation hook in a worktree that has just been made."},
      {"publish_worktree_hook", "Writes the hook into the repository, returning where it went."},
      {"delete_worktree_hook", "Deletes a repository's hook file, handing the question back to the app's own copy."},
      {"default_worktree_hook_path", "Where this app publishes a hook when nobody says otherwise."},
      {"default_worktree_move_hook_path", "Where the other two hooks go when nobody says otherwise."},
      {"worktree_urls", "The local URL of each worktree that has one, by path."},
      {"worktree_layout", "Where this repository keeps its worktrees, and whether it is laid out for them yet."},
      {"worktree_folder_name", "What a checkout's folder is called, and so the address it is served at."},
      {"convert_worktree_layout", "Converts a plain clone into the layout, and answers with what moved."},
      {"flatten_worktree_layout", "Undoes the layout: the one remaining checkout comes back up to be an ordinary clone."},
      {"moved_checkout", "Where the checkout a window is on has gone, when its folder is not there any more."},
      {"set_worktree_url", "Sets the local URL of one worktree."},
      {"open_in_browser", "Opens a web address in the system's browser."},
      {"remote_tags", "Which tags the remote already has."},
      {"set_remote_url", "Retargets a remote, setting the push URL along with the fetch URL."},
      {"create_stash", "Stashes the working copy."},
      {"apply_stash", "Restores a stash."},
      {"drop_stash", "Deletes a stash entry."},
      {"rename_stash", "Gives a stash a different message."},
      {"stash_contents", "What is in a stash: the two revisions its changes sit between, and the files that differ."},
      {"merge_stack", "Merges the stack through `gh stack merge`."},
      {"submit_stack", "Pushes every layer and creates or updates its pull request."},
  };
  // Not const, because `[]` on a map may insert and so is not available on a const one.
  auto docs = command_docs();
  // A mismatch does not end the loop, since `EXPECT_EQ` is not fatal. One run reports each summary
  // that has drifted, and the command name streamed after the check tells them apart.
  for (const auto& s : summaries) {
    // A command that is not described, or has been renamed, is inserted here with an empty text.
    // That still fails the check below, because the expected side has at least its leading space.
    // The reference stays good through later lookups, as inserting into a `std::map` does not move
    // the entries it already holds.
    const std::string& doc = docs[s.command];
    // `find` gives the length of the first line. For `blame` the line feed is at index 38, after
    // one space and 37 characters, so `substr(0, 38)` is the sentence with its space. A text of a
    // single line has no line feed: `find` then gives `npos`, and `substr` takes the whole of it.
    EXPECT_EQ(doc.substr(0, doc.find('\n')), " " + std::string(s.summary)) << s.command;
  }
}

// Checks the list from both sides. The lookups show that the listed commands have no text, and the
// count shows how many such commands the description holds in all. A new command without
// documentation fails the count until it is added here, and a listed command that gains
// documentation fails its lookup and has to move to one of the other tests.
TEST(Documentation, CommandsWithoutText) {
  // Left without a size so that `std::size` below follows the list. Each name may stand here once,
  // because a repeated one would raise the expected count without there being another command to
  // match it.
  const std::string_view without[]{
      "git_version",
      "repository_snapshot",
      "sync_state",
      "fetch",
      "pull",
      "file_diff",
      "stage",
      "unstage",
      "commit",
      "unstage_lines",
      "branch_changes",
      "merge_view",
      "resolve_merge",
      "tags",
      "delete_tag",
      "delete_remote_tag",
      "stashes",
      "branch_prefixes",
      "switch_branch",
      "delete_branches",
      "remotes",
      "add_remote",
      "remove_remote",
      "rename_remote",
      "default_worktree_flatten_hook_path",
      "default_worktree_before_flatten_hook_path",
      "default_worktree_remove_hook_path",
      "organization_inbox",
      "change_chains",
      "prune_review",
      "stack_view",
  };
  // A fresh map, holding just the described commands until the lookups below begin.
  auto docs = command_docs();
  // Counted over the whole map rather than over the list, since a command missing from the list
  // can be noticed in no other way.
  std::size_t empty = 0;
  // Has to run before the lookups on the next line. Those use `[]`, which inserts an empty text
  // for a name the map lacks, and such an entry would then be counted as a described command
  // without text.
  for (const auto& [name, doc] : docs) empty += doc.empty() ? 1 : 0;
  // Reports by name a listed command that has gained a text. A name the description does not know
  // also reads as empty here, so for that case it is the count that matters: the name added
  // nothing to `empty`, yet it still adds one to the size of the list.
  for (const std::string_view name : without) EXPECT_EQ(docs[name], "") << name;
  // With the 31 names above, exactly 31 described commands must have an empty text. A failure
  // gives just the two numbers, so when no lookup failed, the command to look for is one that was
  // added, removed or renamed.
  EXPECT_EQ(empty, std::size(without));
}

// Compares the complete text, including where its lines break, for commands whose later paragraphs
// say more than the summary. Rewrapping a paragraph without changing a word is enough to fail.
// Most of these commands are in the summary list too, so changing an opening sentence means
// changing it in both places.
TEST(Documentation, CommandTextsGivenWhole) {
  // Each string given to `laid_out` is one line of the documentation, and an empty string is the
  // gap between paragraphs. Text that C++ joins from neighbouring literals would become one line,
  // so the commas between the strings are what mark the line breaks.
  const struct {
    std::string_view command;
    // An owning string, unlike the name beside it. `laid_out` returns a temporary, and a view of
    // it would dangle as soon as the row had been built.
    std::string text;
  } whole[]{
      {"blame", laid_out({"Who last touched each line of a file.", "",
                          "`revision` is null for the working copy. A path git cannot attribute — binary, or",
                          "never committed — comes back empty rather than as an error."})},
      {"commit_history",
       laid_out({"Commits reachable from `revision`, newest first, or from HEAD when nothing is named.", "",
                 "The revision is what lets the history tab read a branch that is not checked out: any ref git",
                 "accepts, including `origin/feat/thing` for a branch that exists only on the remote."})},
      {"search_history",
       laid_out({"The commits that put a string there or took it away, newest first.", "",
                 "The question blame cannot answer: blame shows the last change to a line that is still there,",
                 "and a line somebody deleted has nothing left to blame."})},
      {"search_files", laid_out({"Where a string appears in the files as they are now."})},
      {"push", laid_out({"Pushes, and says what it had to do.", "",
                         "The ordinary push takes in remote work rather than handing back git's advice about",
                         "fast-forwards. A force-with-lease push does not: there, a rejection means the remote moved",
                         "under a branch we are rewriting, and quietly rebasing on top of it is how someone else's",
                         "commits get flattened."})},
      {"fetch_quietly",
       laid_out({"Fetches on a timer, and says whether anything arrived.", "",
                 "Separate from `fetch` because the answer is the point: the fetch is one cheap round trip, and",
                 "what a poll cannot afford is everything a client does afterwards — a status read, an",
                 "ahead/behind count, and three `gh` calls on the branches tab against an API with an hourly",
                 "limit. Nothing moved means none of that has to happen."})},
      {"set_menu_shortcuts",
       laid_out({"Rebuilds the menu with the keys somebody has bound, and answers with what is in it now.", "",
                 "The answer is the point: it is the same list `menu_actions` gives, so the palette and the key",
                 "matcher on Linux read what was actually installed rather than what was asked for. A menu is not",
                 "edited in place — the platform is handed a new one — so this is the only way a changed shortcut",
                 "reaches it without a relaunch.", "",
                 "An accelerator naming a key that does not exist is refused here rather than installed, because a",
                 "menu accepts it and then never fires: the failure would be a shortcut that silently does",
                 "nothing, which is exactly what somebody rebinding is trying to escape."})},
      {"continue_stopped_operation",
       laid_out({"Carries on once the conflicts are resolved and staged.", "",
                 "Stopping again on the next commit of a rebase is `conflicted`, not an error: the operation",
                 "is working, and the banner comes straight back."})},
      {"abort_stopped_operation",
       laid_out({"Abandons whatever operation is stopped, putting the repository back as it was.", "",
                 "Answers which one it was, or `null` if nothing was stopped — the banner can go stale when",
                 "the same repository is finished from a terminal, and it must not then claim to have undone",
                 "something."})},
      {"integrate_branch",
       laid_out({"Brings another branch's work into this one, the way the caller chose.", "",
                 "A conflict comes back as `conflicted` rather than an error — the merge tool handles it and",
                 "the banner offers the way out."})},
      {"reopen_conflicts",
       laid_out({"Puts resolved files back to the conflicts they were.", "",
                 "Destructive: the resolved contents are replaced by the conflicts. The interface asks before",
                 "calling this."})},
      {"forget_resolution",
       laid_out({"Forgets a remembered resolution and puts the conflict back in the file.", "",
                 "Destructive — whatever was replayed into the file goes — so the interface asks first."})},
      {"create_branch",
       laid_out({"Creates a branch and checks it out.", "",
                 "Branching from a remote-tracking ref rather than a local branch is the point:",
                 "a local `main` is often stale and often absent. Anything else as the starting",
                 "point means a stacked branch, which is the caller's decision to make and this",
                 "command's job only to carry out."})},
      {"rename_branch",
       laid_out({"Renames a branch, keeping its upstream.", "",
                 "The remote branch is untouched: git would create a second one under the new name rather",
                 "than rename the first, so a pushed branch stays published under its old name until someone",
                 "decides otherwise."})},
      {"publish_branch", laid_out({"Pushes a branch that has never been pushed, and sets it to track what it created."})},
      {"delete_branch_everywhere",
       laid_out({"Deletes a branch wherever it was asked for.", "",
                 "The two places are separate arguments because they are separate acts: locally git refuses to",
                 "delete unmerged work, and on the remote there is no such guard and everyone else sees it go."})},
      {"open_changes",
       laid_out({"The open changes on the repository — pull requests on GitHub, merge requests on GitLab."})},
      {"allowed_merge_methods",
       laid_out({"Which merge methods this repository permits, in the order they are offered."})},
      {"enable_merge_commits", laid_out({"Turns merge commits on for the repository — the setting a stack needs."})},
      {"forge_for_repository",
       laid_out({"`known` is what the interface has already established for this host, if anything."})},
      {"branch_name_preview",
       laid_out({"The name a prefix and description would produce, for showing as it is typed."})},
  };
  // Mutable for the same reason as in the tests above: the lookup by `[]` needs it.
  auto docs = command_docs();
  // No text in this table is empty, so a command that is not described reads as "" and fails here
  // instead of passing unnoticed.
  for (const auto& w : whole) EXPECT_EQ(docs[w.command], w.text) << w.command;
}

// Works on the JSON that `named` returns, in two parts. `IdentityScope` is checked by hand,
// because the number and order of its variants matter as well as their words. The rest go through
// one table, where a row names a type, or one member of it, and says whether the text is given
// whole or by its opening.
TEST(Documentation, RecordTextsAsTheSystemWordsThem) {
  // A const copy, so reading a key below cannot add one to it by accident.
  const auto scope = named("IdentityScope");
  // The empty string between the two parts stands for the blank line between paragraphs, so the
  // expected text has "\n\n" after its first sentence.
  EXPECT_EQ(scope["documentation"],
            laid_out({"Which config file an identity is read from or written to.", "",
                      "The two are a hierarchy, not alternatives: git falls back from the repository's own config to",
                      "the global one, so the global answer is what every repository gets until one says otherwise."}));
  // Fatal, unlike the checks around it: the lines below index variants 0 and 1, and reading past
  // the end of a const JSON array is undefined. Stopping here also means the table further down is
  // not checked in that run.
  ASSERT_EQ(scope["variants"].size(), 2u);
  // Variants are read by position, so their order is held along with their words: the global file
  // first, the repository's second. The second text says "overriding the above", which makes sense
  // in that order and no other.
  EXPECT_EQ(scope["variants"][0]["documentation"], laid_out({"`~/.gitconfig` — who you are everywhere."}));
  EXPECT_EQ(scope["variants"][1]["documentation"],
            laid_out({"This repository's `.git/config` — who you are here, overriding the above."}));

  // A field's text, or a variant's where the type is an enumeration.
  const auto member_doc = [](const nlohmann::ordered_json& type, std::string_view member) {
    // The caller does not say which kind of member it wants, so a row reads the same for a
    // record's field and an enumeration's variant. Fields are searched first, and a name present
    // under both would give the field's text.
    for (const char* kind : {"fields", "variants"}) {
      // The order of the two tests matters. `contains` has to come first because `type` is const,
      // and `[]` on a const object requires the key to exist. The second test passes over a key
      // that is present but holds something other than a list, such as null.
      if (!type.contains(kind) || !type[kind].is_array()) continue;
      // Members are searched in the order the description lists them, and the first with the name
      // wins.
      for (const auto& m : type[kind]) {
        // The text has to be a JSON string even when there is nothing to say: an undocumented
        // member must carry "", as `get<std::string>` throws on null or any other kind. Names are
        // compared as the description spells them, so fields are looked up in lower case with
        // underscores and variants with capitals.
        if (m["name"] == member) return m["documentation"].get<std::string>();
      }
    }
    // Needed because an empty text is a valid answer. A row such as `PendingWork` with `root`
    // expects "", and without this failure a field that had been renamed or removed would look
    // just like one without documentation, and the row would pass.
    ADD_FAILURE() << type["name"] << " has no " << member;
    // A `std::string` and not a bare "", since the lambda has no declared return type and its
    // return statements must all agree on one.
    return std::string();
  };
  // Each line of a text given with line feeds, laid out.
  const auto spaced = [](std::string_view text) {
    // An empty text stays empty, with no space added, and that is how a row says that a type or
    // member has no documentation.
    std::string out;
    // The loop has no condition of its own and ends by returning once the last line is done. For
    // "a\n\nb" the lines start at 0, 2 and 3: "a", then an empty one, then "b", which gives "
    // a\n\n b".
    for (std::size_t start = 0;;) {
      // On the last line no line feed is left, and `end` is `npos`. The two uses below both rely
      // on that value.
      const std::size_t end = text.find('\n', start);
      // When `end` is `npos`, the length asked for is far larger than what remains, and `substr`
      // cuts it to the rest of the text. After a final line feed `start` equals the size, which
      // `substr` accepts, giving an empty line.
      const std::string_view line = text.substr(start, end - start);
      if (!line.empty()) out += ' ' + std::string(line);
      // Returns before the line feed is added, so the result ends in one just when the given text
      // does.
      if (end == std::string_view::npos) return out;
      out += '\n';
      // Steps past the line feed just handled. Without the added one, `find` would return the same
      // position again and the loop would not end.
      start = end + 1;
    }
  };
  // One row for each text. Types come back in several rows, and their order is free, because each
  // row fetches its type by name.
  const struct {
    // The name the type has in the description's JSON. A name it does not know is reported by
    // `named`.
    std::string_view type;
    std::string_view field;  // a field or variant; empty: the type's own text
    // Written without leading spaces and with "\n" where the documentation breaks a line, since
    // `spaced` adds the spaces. The breaks have to fall where the real ones do. An opening may
    // stop in the middle of a sentence if the first line of the documentation does, as with
    // `unreadable` of `WorktreeChanges`.
    std::string_view opening;
    // True when `opening` is the entire text, which includes the empty ones. False when more lines
    // follow that this table does not repeat, and then those lines may change freely, though at
    // least a line feed must come after the opening.
    bool whole;
  } texts[]{
      {"Identity", "", "The identity a commit in this repository will carry.", true},
      {"Identity", "is_local", "True when set for this repository, false when inherited from the global config.", false},
      {"PendingWork", "", "What is pending in a repository, as much as a dot beside its name needs to say.", true},
      {"PendingWork", "has_changes", "Anything uncommitted: staged, unstaged, or untracked.", true},
      {"PendingWork", "changed_files", "How many of them, for the row to say so rather than only that there are some.", false},
      {"PendingWork", "has_conflicts", "A conflict waiting on a person, which is a different colour of dot", false},
      {"PendingWork", "is_missing", "The folder is not where it was: moved, renamed, or on a volume that is not mounted.", false},
      {"PendingWork", "root", "", true},
      {"RepositoryOwner", "", "Which organization a repository belongs to, as its remote spells it.", true},
      {"RepositoryOwner", "root", "", true},
      {"WindowChrome", "", "What the platform draws around the interface, so the interface can lay itself out around it.", false},
      {"Theme", "", "What the interface is set to.", false},
      {"RepositorySnapshot", "", "Everything the main window needs in one call.", false},
      {"RepositorySnapshot", "stash_count", "How many stashes there are, and how many local branches — the numbers beside the tabs.", false},
      {"RepositorySnapshot", "is_bare", "Whether this root has no work tree of its own.", false},
      {"RerereState", "", "What git remembers about the conflict in front of you.", true},
      {"SyncState", "", "The branch's state relative to its remote, for the toolbar.", true},
      {"SyncState", "upstream",
       "`None` when the branch has never been pushed — which is different from\n"
       "being level with a remote, and the toolbar says so.",
       true},
      {"SyncState", "ahead", "", true},
      {"PushOutcome", "Pushed", "The remote was where we left it.", true},
      {"PushOutcome", "TookInRemoteWorkFirst",
       "The remote had moved on, so its commits were rebased under ours and the\n"
       "push retried. The count is what came in.",
       true},
      {"FileStatus", "", "", true},
      {"FileStatus", "path", "", true},
      {"FileStatus", "original_path", "Set only for renames and copies: where the content came from.", true},
      {"FileStatus", "index_change", "How the staged version differs from HEAD.", true},
      {"FileStatus", "worktree_change", "How the working tree differs from the staged version.", true},
      {"FileStatus", "conflict", "Some when the path is conflicted.", true},
      {"SideBySideRow", "left", "None where that side has no line — the gap opposite an insertion.", true},
      {"SideBySideRow", "left_number", "", true},
      {"SideBySideRow", "left_segments",
       "Which parts of this side's line differ from the other side's, for a changed\n"
       "row. `None` for every other kind: an added line is entirely new, and marking\n"
       "words inside it would say something false about which parts are the change.",
       true},
      {"RowKind", "Unchanged", "", true},
      {"RowKind", "Changed", "Both sides present and different.", true},
      {"RowKind", "Added", "Only on the new side.", true},
      {"RowKind", "Removed", "Only on the old side.", true},
      {"TextSegment", "is_emphasized", "", true},
      {"BranchChanges", "",
       "Everything this branch has done, and where it started doing it.\n\n"
       "The commits on the branch *and* whatever is not committed yet, against the point it left the\n"
       "trunk — not against the trunk's tip, or work somebody else landed since would be attributed to\n"
       "this branch. The same rule a review follows, asked about the branch you are standing on.\n\n"
       "`base` comes back with the files because the interface needs it to ask for each file's diff,\n"
       "and working it out twice is two chances to work it out differently.",
       true},
      {"BranchChanges", "base", "Where the branch left the trunk, as a revision the file diffs are asked against.", true},
      {"BranchChanges", "trunk", "The revision the fork point was worked out against — `origin/main` where there is one.", true},
      {"BranchChanges", "is_in_trunk",
       "Whether the trunk already has everything here.\n\n"
       "True for a branch that was merged and then reused: its fork point is still far behind, so\n"
       "the list below is long and every file in it is a change the trunk already contains.",
       true},
      {"ChunkKind", "Unchanged", "Neither side touched this region.", true},
      {"ChunkKind", "OursOnly", "Only our side changed it. Safe to apply automatically.", true},
      {"ChunkKind", "TheirsOnly", "Only their side changed it. Safe to apply automatically.", true},
      {"ChunkKind", "BothSame", "Both sides changed it, to the same thing. Safe to apply automatically.", true},
      {"ChunkKind", "Conflict", "Both sides changed it, differently. Needs a human.", true},
      {"MergeChunk", "base_range", "Half-open ranges into the base, ours, and theirs line arrays.", true},
      {"MergeChunk", "ours_range", "", true},
      {"ConflictShape", "Text", "Three versions of the same text — what the panes are for.", true},
      {"ConflictShape", "Binary", "Not text. Line-by-line means nothing here, and writing lines back would corrupt it.", true},
      {"ConflictShape", "DeletedByThem", "They deleted it while we changed it.", false},
      {"ConflictShape", "DeletedByUs", "We deleted it while they changed it.", true},
      {"AlignedLine", "line_number", "The line's number in its own file, or None for filler.", true},
      {"AlignedLine", "chunk_index", "Which chunk this row belongs to.", true},
      {"AlignedLine", "is_filler", "Filler exists only to keep the three panes level.", true},
      {"AlignedMergeLayout", "chunk_starts", "Zero-based first display row of each chunk, indexed by chunk.", true},
      {"AlignedMergeLayout", "chunk_heights", "Display rows occupied by each chunk.", true},
      {"StoppedOperation", "",
       "An operation git is part-way through and waiting on a person to finish.\n\n"
       "Told apart by the file git leaves behind, because that is what git itself reads\n"
       "to decide which `--continue` is valid.",
       true},
      {"Commit", "date",
       "ISO 8601, as git wrote it. Kept as text rather than parsed into a time\n"
       "type: the interface formats it in the viewer's locale, and a round trip\n"
       "through a timestamp would lose the commit's own offset.",
       true},
      {"SearchHit", "line", "One-based, as git counts and as every editor does.", true},
      {"SearchHit", "text", "The line itself, as it is in the file.", true},
      {"BlameLine", "line_number", "One-based line number in the file.", true},
      {"BlameLine", "timestamp",
       "Seconds since the epoch, as git reports it. Left as a number because the\n"
       "interface formats it, and a blame view formats the same handful of commits\n"
       "hundreds of times.",
       true},
      {"BlameLine", "is_uncommitted", "True when a line is not committed yet.", true},
      {"ReflogEntry", "position", "Position in the list, which is the `n` in `HEAD@{n}`. Zero is where HEAD is now.", true},
      {"ReflogEntry", "hash", "", true},
      {"ReflogEntry", "action", "What git was doing: `commit`, `reset`, `rebase (finish)`, `checkout`.", true},
      {"ReflogEntry", "detail", "The rest of what git wrote about it — `moving to HEAD~1`, or a commit's subject.", true},
      {"ReflogEntry", "subject",
       "The subject of the commit HEAD was on, which is not the same thing as `detail`: after a\n"
       "reset, git's own note says where it was moving to and this says what was there.",
       true},
      {"ReflogEntry", "date",
       "ISO 8601, from the reflog's own clock rather than the commit's. A commit made in June and\n"
       "cherry-picked today is here under today.",
       true},
      {"ReflogEntry", "is_lost",
       "Whether nothing but the reflog can still reach this commit.\n\n"
       "The reason to look: an entry still in the branch's history is a place you have been, and\n"
       "one that is not is work that is otherwise gone.",
       true},
      {"Stash", "index", "Position in the list. Zero is the most recent.", true},
      {"Stash", "message", "The message, with git's \"WIP on <branch>:\" preamble stripped.", true},
      {"Stash", "branch", "The branch the stash was made on.", true},
      {"Stash", "date", "ISO 8601, as git wrote it.", true},
      {"StashContents", "",
       "What a stash holds: the two revisions its changes sit between, and the files that differ.\n\n"
       "The same shape as a review's source, and for the same reason — the interface already knows how\n"
       "to draw a diff between two revisions, so this hands over the revisions rather than the diff.",
       true},
      {"StashContents", "base", "The commit the stash was made against: its first parent.", true},
      {"StashContents", "head", "The stash itself.", true},
      {"StashContents", "files", "", true},
      {"StashContents", "untracked",
       "How many files were swept up by `--include-untracked`.\n\n"
       "Counted rather than listed, because git keeps them in a commit of their own hanging off the\n"
       "stash as a third parent — they are not in the diff between base and head at all. Saying\n"
       "nothing about them would report a stash as holding less than it does.",
       true},
      {"Tag", "message", "Only annotated tags carry a message.", true},
      {"Tag", "date", "ISO 8601, as git wrote it.", false},
      {"PullRequest", "head_ref_name", "The branch the pull request is *from*.", true},
      {"PullRequest", "base_ref_name", "The branch it merges *into*. In a stack this is the layer below.", true},
      {"PullRequest", "merge_state", "Whether GitHub will merge it, which the checks alone cannot say — see `MergeState`.", true},
      {"PullRequest", "review_status",
       "Where it stands with its reviewers, which is what tells the two kinds of `Blocked` apart.", true},
      {"MergeMethod", "", "", true},
      {"ForgeReport", "host", "The host the answer belongs to, so the interface knows what to remember it against.", true},
      {"ForgeReport", "needs_authentication",
       "True when the tool for this forge is installed and nobody is logged in — the one case where\n"
       "the fix is authenticating rather than choosing.",
       true},
      {"BranchListing", "pull_request", "Its open pull request, if it has one.", true},
      {"CheckState", "", "How a pull request's checks are doing.", true},
      {"CheckState", "Passing", "", true},
      {"CheckState", "None", "No checks configured, or none have reported.", true},
      {"MergeState", "Clean", "Nothing in the way.", true},
      {"MergeState", "Conflicting", "The branch cannot be merged without resolving conflicts first.", true},
      {"MergeState", "Blocked",
       "Branch protection is not satisfied — a required check that has not reported, a review that\n"
       "has not arrived. The app's own review can clear this one, which is why it is not a blocker.",
       true},
      {"MergeState", "Behind", "Behind the base branch, where the repository requires being up to date.", true},
      {"MergeState", "Unstable", "Something non-required is failing.", true},
      {"MergeState", "Draft", "", true},
      {"MergeState", "Unknown", "Not asked for, or GitHub has not worked it out yet.", true},
      {"ReviewStatus", "Approved", "Enough approvals to satisfy the rule.", true},
      {"ReviewStatus", "ChangesRequested", "Somebody asked for changes, which no number of approvals clears.", true},
      {"ReviewStatus", "ReviewRequired", "A review is required and has not arrived.", true},
      {"ReviewStatus", "None", "No review rule, or the forge did not say.", true},
      {"WorktreeChanges", "branch", "The branch checked out there, or `None` when it is detached.", true},
      {"WorktreeChanges", "unreadable", "Why this worktree could not be read, when it could not. A directory removed from under git", false},
      {"Worktree", "path", "Absolute, as git printed it.", true},
      {"Worktree", "head", "", true},
      {"Worktree", "is_bare", "The repository itself, when it is bare.", false},
      {"Worktree", "is_prunable", "The directory is gone from under it, so this row describes an absence rather than\na place to look.", true},
      {"WorktreeLayout", "is_enforced",
       "Whether the repository is already bare with its checkouts beside it. When it is, there is\n"
       "nothing to convert and `conversion` is `None`.",
       true},
      {"WorktreeLayout", "conversion", "What converting would do. `None` once the layout is in place.", true},
      {"LayoutConversion", "main", "The repository's own checkout, which becomes `worktrees/<branch>`.", true},
      {"LayoutConversion", "refusal",
       "Said rather than failed. `Some` means pressing the button would do nothing, and the\n"
       "interface shows this in place of the button.",
       true},
      {"PlannedMove", "", "One checkout that conversion moves.", true},
      {"PlannedMove", "from", "", true},
      {"PlannedMove", "branch", "The branch checked out there, or `detached-<short hash>` for one with none.", true},
      {"Flattening", "to", "Where it ends up: `<name>`, an ordinary clone again.", true},
      {"Flattening", "others", "Every other checkout, removed: flattening ends with one ordinary clone and no worktrees.", false},
      {"RetiredCheckout", "name", "The branch checked out there, or `detached-<short hash>` for one with none.", true},
      {"Forge", "GitHub", "", true},
      {"Forge", "Unknown", "A host that is neither, or no remote at all. Local git still works; nothing else is\noffered.", true},
      {"ForgeReason", "Host", "", true},
      {"MergeMethodWarning", "", "Whether this repository can merge a stack the way a stack needs, and what to say if not.", false},
      {"ForgeReason", "Unclaimed", "Nothing claims it. Forge features stay off until someone says which it is.", true},
      {"ForgeReport", "", "Which forge serves a repository, and how that was decided.\n\n"
                          "The interface remembers the answer against the *host*, not the repository: ten projects on one\n"
                          "GitLab instance should be answered once. This command reports what can be worked out here, and\n"
                          "takes whatever the interface already knows.", true},
      {"ReviewSource", "", "What a review needs to show: the two revisions to diff between, and the files that differ.", true},
      {"ReviewSource", "head", "The pull request's head, fetched into a local ref so it can be diffed offline.", true},
      {"ReviewSource", "merge_base", "Where the branch was cut from, not the base branch's tip. Commits made on the base", false},
      {"ReviewDecision", "", "What a reviewer is saying about a pull request.", true},
      {"DiffSide", "", "Which side of the diff a thread is attached to.", true},
      {"DiffSide", "Left", "The base revision — a comment on a line the pull request removes.", true},
      {"DiffSide", "Right", "The head revision, which is where nearly every comment lives.", true},
      {"PendingComment", "", "A comment written against one place in the diff, waiting to be sent.", false},
      {"PendingComment", "path", "", true},
      {"PendingComment", "start_line", "Where a multi-line comment starts. `None` for the ordinary one-line case.", true},
      {"ReviewThread", "", "A conversation about one place in the diff.", true},
      {"ReviewThread", "start_line", "The first line of a multi-line comment, when it covers a range.", true},
      {"ReviewThread", "original_commit",
       "Where the comment was first written, kept because a thread that has been rebased away has\n"
       "nothing else to say about its own history.",
       true},
      {"ThreadComment", "", "One comment inside a thread.", true},
      {"ThreadComment", "diff_hunk",
       "The few lines of diff the comment was written against, as GitHub recorded them at the\n"
       "time. The only honest thing to show for a thread whose commit no longer exists.",
       true},
      {"InboxRequest", "", "One open pull request in the feed.", true},
      {"InboxRequest", "title", "", true},
      {"OrganizationInbox", "reached_the_limit",
       "Whether the search returned as many as it was allowed to. GitHub's search gives no total, so\n"
       "this is the difference between \"that is all of them\" and \"that is all we asked for\" — and a\n"
       "feed that stopped at the limit without saying so reads as a quiet organization.",
       true},
      {"StackBranch", "", "One layer of a stack, bottom-most first.", true},
      {"StackBranch", "is_queued", "In GitHub's merge queue.", true},
      {"StackBranch", "pull_request_number", "None until the stack has been submitted.", true},
      {"StackLayer", "", "One layer together with the pull request it was submitted as.", true},
      {"StackLayer", "pull_request", "None for a layer not submitted, or whose pull request has merged and so is\nno longer open.", true},
      {"StackStatus", "", "A stack joined with its pull requests, and what that means for merging.", false},
      {"StackStatus", "layers", "Bottom first, matching `Stack::branches`.", true},
      {"StackView", "", "", true},
      {"StackView", "layers", "Bottom first, the order they merge in.", true},
      {"StackLayerView", "blocker", "The single most severe reason this layer cannot merge, or `None`.", true},
      {"Blocker", "NeedsApproval", "A review is required and has not arrived.", true},
      {"Blocker", "ProtectionUnsatisfied",
       "GitHub says merging is blocked and the reviews are not the reason — a required check that\n"
       "has never reported, or a workflow waiting for somebody to approve it running at all.\n"
       "Neither is in `statusCheckRollup`, which is why the checks read green underneath it.",
       true},
  };
  // The rows are independent and the checks are not fatal, so one run can list several texts that
  // differ, each with its type and member.
  for (const auto& t : texts) {
    // Const on purpose: it makes the reads below the non-inserting kind, so a missing key cannot
    // quietly turn into a null.
    const auto type = named(t.type);
    // An empty `field` picks the type's own text, as in the row for `Identity` that names no
    // field. Otherwise `member_doc` searches the fields and variants. The type's own documentation
    // has to be a string too, even when empty, as it is for `FileStatus`.
    const std::string doc = t.field.empty() ? type["documentation"].get<std::string>() : member_doc(type, t.field);
    // Laid out once here for both kinds of row, so the exact and the opening comparison follow the
    // same rule for spaces.
    const std::string expected = spaced(t.opening);
    // The two kinds exclude each other. `Stash` and `Tag` both have a `date` whose text opens "ISO
    // 8601, as git wrote it.", but the first is marked whole and may have nothing after it, while
    // the second must go on to another line.
    if (t.whole) {
      // For a row with an empty `opening` this demands that there is no text at all, so
      // documenting that type or member later means updating its row.
      EXPECT_EQ(doc, expected) << t.type << " " << t.field;
    } else {
      // The opening words, then the reason on the lines after them.
      EXPECT_TRUE(doc.starts_with(expected + "\n")) << t.type << " " << t.field << ": " << doc;
    }
  }
}

}  // namespace
