// The documentation of the commands of the window and the desktop, the forge and stacks whose
// text runs beyond the catalogue's summary sentence, or that have a text where the catalogue
// has none. The first line is the summary; the paragraphs after it say why.
#include "commands/named_types.hpp"

namespace commands::description {

namespace {

// Each entry pairs a command's name with its whole text, and the entries stand in no sorted order,
// so a lookup cannot rely on one. Neighbouring literals join into one string, so each line break
// has to be written as \n and a blank line between paragraphs as a line holding only \n. The lines
// carry no leading space, because layout in description.cpp puts one before each non-empty line:
// app_version becomes " The version this app was built as.", an empty line, then " It comes from
// the app's own configuration" and the rest. A text found here replaces the catalogue's sentence
// rather than adding to it, so it must repeat the summary.
constexpr CommandText kDocumentation[] = {
    {"app_version",
     "The version this app was built as.\n"
     "\n"
     "It comes from the app's own configuration, not from a second copy of the number kept in the\n"
     "interface."},
    {"open_changes",
     "The open changes on the repository — pull requests on GitHub, merge requests on GitLab."},
    {"merge_chain",
     "Merges a chain up to and including one pull request.\n"
     "\n"
     "The merge method is chosen from what the repository permits rather than asked for: rebasing, or\n"
     "squashing under a stack, throws away the commits the layers above were checked against.\n"
     "\n"
     "A registered stack is merged as a whole through `gh stack merge`, all or nothing. Otherwise the\n"
     "pull requests are merged one at a time, bottom first, because the forge refuses a merge whose\n"
     "base has not landed, and the merging stops at the first refusal."},
    {"merge_pull_request",
     "Merges one pull request, the way the caller chose.\n"
     "\n"
     "The method is taken as given, because a single request has no layers above it to protect,\n"
     "unlike `merge_chain`. The forge tool's refusal is passed through unchanged, since it names the\n"
     "rule that stopped the merge. The branch is deleted with the merge, so that landed work does\n"
     "not fill up the branches list."},
    {"set_pull_request_draft",
     "Takes a pull request out of draft, or puts it back.\n"
     "\n"
     "Marking a draft ready is the one action a draft exists for."},
    {"register_stack",
     "Registers a chain with `gh stack`, bottom branch first.\n"
     "\n"
     "This unlocks the all-or-nothing merge, and rewrites history: `gh stack init` adopts and rebases\n"
     "every branch, so every commit hash changes, every layer's checks run again, and local copies of\n"
     "those branches are stale afterwards. The interface says so before offering it."},
    {"forge_tools",
     "Which forge tools this machine has, so a feature without its tool is not offered.\n"
     "\n"
     "Asked once on launch. It decides whether the requests tab and the inbox exist at all: this app\n"
     "is a git client before it is anything else, and somebody using it for local work should not be\n"
     "shown a tab that can only ever report nothing."},
    {"support_details",
     "Everything a support request will attach, so the window can show it before anybody sends it.\n"
     "\n"
     "A command of its own for that reason: `send_support_request` takes these details back rather\n"
     "than gathering them again, so what is sent is exactly what was on screen."},
    {"send_support_request",
     "Sends a support request.\n"
     "\n"
     "It takes the details `support_details` gave back rather than gathering them again, so that what\n"
     "is sent is exactly what was on screen."},
    {"read_pull_request",
     "Everything needed to review a pull request, computed locally.\n"
     "\n"
     "The diff is worked out here rather than asked of the forge, which is what gives a review\n"
     "highlighting, split view, word emphasis and collapsed unchanged runs."},
    {"checkout_pull_request",
     "Checks out a pull request's branch locally.\n"
     "\n"
     "It exists because every other way to get the branch involves knowing whether it came from a\n"
     "fork."},
    {"submit_review",
     "Submits a review: the verdict, what it says, and the comments written against lines.\n"
     "\n"
     "The comments go with the verdict, as one review, which is the only way the two end up attached\n"
     "to each other."},
    {"review_threads",
     "Every review thread on a pull request: what was said, and which line it was said about.\n"
     "\n"
     "Separate from `read_pull_request` because threads change while the diff, once the head is\n"
     "fetched, does not."},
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
    {"reply_to_thread",
     "Answers an existing thread, inside it.\n"
     "\n"
     "The thread is addressed by its id, because a comment posted at the same line would start a\n"
     "second conversation."},
    {"set_thread_resolved",
     "Marks a thread settled, or reopens it, and answers with what it is now.\n"
     "\n"
     "It answers the state the forge reports rather than the one asked for, because a refused change\n"
     "arrives as a success carrying an errors list."},
    {"pull_request_elsewhere",
     "One pull request from another repository, in the shape the review pane reads.\n"
     "\n"
     "`root` is any repository the app has open, used only for the forge tool's login; `repository`\n"
     "is the `owner/name` the pull request belongs to."},
    {"current_user",
     "Who is logged in, or `null` when that cannot be established.\n"
     "\n"
     "It lets the interface offer only the verdicts that will work, since the forge refuses an\n"
     "approval of one's own pull request."},
    {"merge_method_warning",
     "A warning about this repository's merge methods for a stack of `layerCount` layers.\n"
     "\n"
     "`null`, the answer when there is nothing to warn about, is the ordinary case: silence is the\n"
     "right output for a repository that allows merge commits."},
    {"enable_merge_commits",
     "Turns merge commits on for the repository — the setting a stack needs."},
    {"monospace_fonts",
     "The monospaced fonts installed on this machine, for the editor font setting.\n"
     "\n"
     "Asked of the operating system rather than offered as a fixed list. Asynchronous, with the work\n"
     "on the blocking pool: a synchronous command runs on the main thread, and loading every installed\n"
     "family can take seconds, freezing the window. The answer is cached after the first call, and a\n"
     "warm-up at start-up usually makes that call before anyone asks."},
    {"remember_theme",
     "Remembers which theme the interface is showing, for the next launch.\n"
     "\n"
     "The interface owns the choice and keeps it in its own storage. The backend keeps a copy only\n"
     "because the window's background colour is chosen before the interface exists, and a window\n"
     "painted the wrong colour would flash on every launch."},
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
    {"window_chrome",
     "What the platform draws around the interface.\n"
     "\n"
     "Asked once, before the interface mounts, so that the header can lay itself out from the answer\n"
     "without jumping a frame later. It cannot fail and costs one read of the window configuration."},
    {"toggle_devtools",
     "Opens the web inspector, or closes it if it is open.\n"
     "\n"
     "The menu toggles the inspector natively; where the interface handles the shortcut itself it\n"
     "needs a command, since the web view's context menu is suppressed."},
    {"installed_terminals",
     "The terminals installed on this machine, most-preferred first.\n"
     "\n"
     "A list rather than a free-text path, because picking something that is not a terminal would\n"
     "fail silently every time it is used."},
    {"open_in_terminal",
     "Opens the repository in a terminal and answers the name of the one it used.\n"
     "\n"
     "`null` when no terminal it knows is installed, which is worth saying rather than appearing to\n"
     "do nothing."},
    {"installed_editors",
     "The editors installed on this machine, most-preferred first.\n"
     "\n"
     "A list rather than a free-text path, because picking something that is not an editor would\n"
     "fail silently every time it is used."},
    {"open_in_editor",
     "Opens a file in the chosen editor, answering which one it used.\n"
     "\n"
     "`null` when no editor it knows is installed, which is worth saying rather than appearing to do\n"
     "nothing."},
    {"watch_repository",
     "Starts watching a repository, so the window updates when files change on disk.\n"
     "\n"
     "Asking twice for one repository keeps one watch. Changes arrive as `repository-changed` events\n"
     "rather than as an answer, since the point is the changes nobody asked about. A folder that is\n"
     "not there is nothing to watch rather than a failure: every repository in the list is watched\n"
     "at launch, and one that has been moved or unmounted must not raise a permanent error notice —\n"
     "its row says so instead."},
    {"watch_changes",
     "Starts watching the forge for the repository the window is on.\n"
     "\n"
     "It polls the forge for the repository the interface names, and is quiet about every failure —\n"
     "a network blip, an expired login, a forge that is down: none of them is worth interrupting for."},
    {"forge_for_repository",
     "`known` is what the interface has already established for this host, if anything."},
    {"open_in_browser",
     "Opens a web address in the system's browser.\n"
     "\n"
     "Anything that is not `http` or `https` is refused: the address comes from a text field and\n"
     "reaches the system opener, which would launch a file path or a registered scheme as readily\n"
     "as a web site."},
    {"merge_stack",
     "Merges the stack through `gh stack merge`.\n"
     "\n"
     "It goes through `gh stack merge`, not `gh pr merge`, which fails outright for a stacked pull\n"
     "request; merging the top layer takes everything below it along."},
    {"submit_stack",
     "Pushes every layer and creates or updates its pull request.\n"
     "\n"
     "`--auto` keeps `gh stack submit` from opening an editor, which would have nowhere to appear."},
};

}  // namespace

// The array has internal linkage, so this function is the way other source files reach it. The
// span copies nothing and stays valid for the whole run, since a constexpr array at namespace
// scope has static storage. Its length comes from the array itself, so a new entry is included
// without a count to update here.
std::span<const CommandText> app_command_texts() { return kDocumentation; }

}  // namespace commands::description
