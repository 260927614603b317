// The records and enumerations of the forges, chains, stacks and pruning, in their encoders'
// key order: the part of the table of named types that the forge tools answer with.
#include "commands/named_type_builders.hpp"
#include "commands/named_types.hpp"

namespace commands::description {

using namespace builders;

// Builds, on each call, a fresh list of descriptions for the data the forge, chain, stack and
// pruning commands exchange with the interface, and returns it by value. Each row goes through a
// builder that takes the owning module, the type's name, its documentation and usually its fields
// or variants; some rows are then wrapped in a further builder such as `checked` or `lowercase`.
// Rows refer to one another only by name inside type strings: `ChainView` holds `PullRequest[]`,
// whose row in turn names `CheckState`, `MergeState`, `ReviewStatus` and `ReviewMark[]`. No state
// is kept between calls.
std::vector<NamedType> forge_named_types() {
  // The compiler cannot check names inside type strings, so renaming a type means changing its row
  // and every string that mentions it; `FileStatus`, for one, has no row here. Position decides
  // meaning, and differs by builder. A record field reads name, type, documentation, so
  // nullability is spelled in the second string, as in `number | null`. A tagged variant reads
  // name, documentation, payload type: `Stale` gives its text, then `number`, while
  // `PullRequestMerged` needs the empty middle string, or `number` would land in the
  // documentation's place. `UpstreamGone` carries no payload and stops after its name.
  return {
      // Forges.
      unit_enum("forge", "Forge", "Which forge hosts a repository.",
                {{"GitHub"},
                 {"GitLab"},
                 {"Unknown", "A host that is neither, or no remote at all. Local git still works; nothing else is\n"
                             "offered."}}),
      record("forge::detect", "ForgeTools", "Which forge tools are installed on this machine.", {{"gh", "boolean"}, {"glab", "boolean"}}),
      record("commands", "ForgeReport", "Which forge serves a repository, and how that was decided.\n"
             "\n"
             "The interface remembers the answer against the *host*, not the repository: ten projects on one\n"
             "GitLab instance should be answered once. This command reports what can be worked out here, and\n"
             "takes whatever the interface already knows.",
             {{"forge", "Forge"},
              {"name", "string"},
              {"host", "string | null", "The host the answer belongs to, so the interface knows what to remember it against."},
              {"reason", "ForgeReason", "How it was decided, for a sentence the interface can show rather than a silent state."},
              {"change_noun", "string"},
              {"change_sigil", "string"},
              {"needs_authentication", "boolean",
               "True when the tool for this forge is installed and nobody is logged in — the one case where\n"
               "the fix is authenticating rather than choosing."}}),
      unit_enum("commands", "ForgeReason", "How the forge was found.",
                {{"Host"},
                 {"ToolAnswered", "A tool answered for this repository, which is a fact rather than a guess."},
                 {"Remembered", "The interface already knew, from a previous answer for this host."},
                 {"Unclaimed", "Nothing claims it. Forge features stay off until someone says which it is."}}),
      record("commands", "MergeMethodWarning", "Whether this repository can merge a stack the way a stack needs, and what to say if not.\n"
             "\n"
             "A stack squashed or rebased loses the commits the layers above it were built on, so this names the\n"
             "method a stack would actually get, and whether a setting of this repository can change that.",
             {{"method", "MergeMethod | null"}, {"fixable_here", "boolean"}}),
      record("commands", "OrganizationInbox", "The open pull requests of an organisation that wait on the user.",
             {{"requests", "InboxRequest[]"},
              {"reached_the_limit", "boolean",
               "Whether the search returned as many as it was allowed to. GitHub's search gives no total, so\n"
               "this is the difference between \"that is all of them\" and \"that is all we asked for\" — and a\n"
               "feed that stopped at the limit without saying so reads as a quiet organization."}}),
      checked(record("github::client", "PullRequest", "",
                     {{"number", "number"},
                      {"title", "string"},
                      {"head_ref_name", "string", "The branch the pull request is *from*."},
                      {"base_ref_name", "string", "The branch it merges *into*. In a stack this is the layer below."},
                      {"is_draft", "boolean"},
                      {"head_ref_oid", "string"},
                      {"author", "string"},
                      {"url", "string"},
                      {"check_state", "CheckState"},
                      {"merge_state", "MergeState", "Whether GitHub will merge it, which the checks alone cannot say — see `MergeState`."},
                      {"review_status", "ReviewStatus",
                       "Where it stands with its reviewers, which is what tells the two kinds of `Blocked` apart."},
                      {"reviews", "ReviewMark[]"}})),
      unit_enum("github::client", "CheckState", "How a pull request's checks are doing.",
                {{"Passing"}, {"Failing"}, {"Pending"}, {"None", "No checks configured, or none have reported."}}),
      unit_enum("github::client", "MergeState", "What stands between a pull request and its merge button, in GitHub's own terms.",
                {{"Clean", "Nothing in the way."},
                 {"Conflicting", "The branch cannot be merged without resolving conflicts first."},
                 {"Blocked", "Branch protection is not satisfied — a required check that has not reported, a review that\n"
                             "has not arrived. The app's own review can clear this one, which is why it is not a blocker."},
                 {"Behind", "Behind the base branch, where the repository requires being up to date."},
                 {"Unstable", "Something non-required is failing."},
                 {"Draft"},
                 {"Unknown", "Not asked for, or GitHub has not worked it out yet."}}),
      unit_enum("github::client", "ReviewStatus", "Where a pull request stands with its reviewers, in GitHub's own terms.",
                {{"Approved", "Enough approvals to satisfy the rule."},
                 {"ChangesRequested", "Somebody asked for changes, which no number of approvals clears."},
                 {"ReviewRequired", "A review is required and has not arrived."},
                 {"None", "No review rule, or the forge did not say."}}),
      record("github::client", "ReviewMark", "One reviewer's most recent review, as the thing that identifies it rather than as its content.", {{"author", "string"}, {"submitted_at", "string"}}),
      checked(record("github::inbox", "InboxRequest", "One open pull request in the feed.",
                     {{"number", "number"},
                      {"title", "string"},
                      {"repository", "string",
                       "The repository's own name, without the organization: the feed groups by repository and the\n"
                       "group already says whose it is."},
                      {"author", "string"},
                      {"created_at", "string"},
                      {"url", "string"},
                      {"is_draft", "boolean"}})),
      lowercase(unit_enum("github::merge_policy", "MergeMethod", "")),
      record("github::review", "ReviewSource", "What a review needs to show: the two revisions to diff between, and the files that differ.",
             {{"head", "string", "The pull request's head, fetched into a local ref so it can be diffed offline."},
              {"merge_base", "string",
               "Where the branch was cut from, not the base branch's tip. Commits made on the base\n"
               "since are not this pull request's work, and diffing against the tip attributes them to\n"
               "the author being reviewed."},
              {"files", "FileStatus[]"}}),
      unit_enum("github::review", "ReviewDecision", "What a reviewer is saying about a pull request."),
      checked(record("github::review", "PendingComment", "A comment written against one place in the diff, waiting to be sent.\n"
                     "\n"
                     "Held in the interface until the review is submitted, which is how GitHub's own review works and\n"
                     "why it is the right shape here: a reader marks up a diff and then decides what the whole reading\n"
                     "amounts to. Sending each comment as it is written would mean the verdict could not include them,\n"
                     "and would notify the author once per line.",
                     {{"line", "",
                       "The line the comment ends on, in the file as the pull request leaves it — a number the diff\n"
                       "already has on the row, since the rows are numbered from the same two revisions GitHub is."},
                      {"start_line", "", "Where a multi-line comment starts. `None` for the ordinary one-line case."}})),
      checked(record("github::threads", "ReviewThread", "A conversation about one place in the diff.",
                     {{"id", "string"},
                      {"path", "string"},
                      {"line", "number | null",
                       "The line on `side`, in the pull request's current head. `None` for an outdated thread,\n"
                       "which is GitHub's way of saying the line it was about is no longer in the diff."},
                      {"start_line", "number | null", "The first line of a multi-line comment, when it covers a range."},
                      {"side", "DiffSide"},
                      {"is_outdated", "boolean"},
                      {"is_resolved", "boolean"},
                      {"original_line", "number | null"},
                      {"anchor_commit", "string | null"},
                      {"original_commit", "string | null",
                       "Where the comment was first written, kept because a thread that has been rebased away has\n"
                       "nothing else to say about its own history."},
                      {"comments", "ThreadComment[]"}})),
      record("github::threads", "ThreadComment", "One comment inside a thread.",
             {{"id", "string"},
              {"author", "string",
               "Empty when the author's account is gone, which GitHub reports as a null author rather than\n"
               "by dropping the comment."},
              {"body", "string"},
              {"created_at", "string"},
              {"diff_hunk", "string",
               "The few lines of diff the comment was written against, as GitHub recorded them at the\n"
               "time. The only honest thing to show for a thread whose commit no longer exists."}}),
      unit_enum("github::threads", "DiffSide", "Which side of the diff a thread is attached to.",
                {{"Left", "The base revision — a comment on a line the pull request removes."},
                 {"Right", "The head revision, which is where nearly every comment lives."}}),

      // Chains, stacks and pruning.
      record("commands", "ChainView", "A chain of pull requests, bottom first, and what stops each from merging.",
             {{"pull_requests", "PullRequest[]"},
              {"trunk", "string | null"},
              {"is_stack", "boolean"},
              {"can_merge_all", "boolean"},
              {"blockers", "(string | null)[]"},
              {"mergeable_up_to", "boolean[]"},
              {"blocked_summary", "string | null"},
              {"is_registered", "boolean"}}),
      checked(record("commands", "ChainMergeOutcome", "Which pull requests of a chain merged, and where it stopped.",
                     {{"merged", "number[]"}, {"stopped_at", "number | null"}, {"message", "string"}})),
      record("commands", "StackView", "",
             {{"trunk", "string"},
              {"current_branch", "string"},
              {"layers", "StackLayerView[]", "Bottom first, the order they merge in."},
              {"is_ready_to_merge", "boolean",
               "Branch protection applies to every layer, so the tip being green is not\n"
               "enough — this is true only when every layer is."}}),
      checked(record("commands", "StackLayerView", "One layer of a stack, flattened for display.\n"
                     "\n"
                     "The blocker and the check state are computed here, where they are tested, and carried to the\n"
                     "interface as data, so the interface does not work out what ready means itself.",
                     {{"branch", "string"},
                      {"is_current", "boolean"},
                      {"is_merged", "boolean"},
                      {"needs_rebase", "boolean"},
                      {"pull_request_number", "number | null"},
                      {"title", "string | null"},
                      {"url", "string | null"},
                      {"is_draft", "boolean"},
                      {"check_state", "CheckState"},
                      {"blocker", "Blocker | null", "The single most severe reason this layer cannot merge, or `None`."},
                      {"blocker_summary", "string | null"}})),
      record("commands", "PruneReview", "Which local branches can be pruned and why, and which are kept and why.",
             {{"candidates", "PruneCandidate[]"}, {"kept", "KeptBranch[]"}, {"trunk", "string | null"}}),
      record("commands", "KeptBranch", "A branch pruning keeps, and why.", {{"name", "string"}, {"refusal", "PruneRefusal"}}),
      record("github::stack", "StackStatus", "A stack joined with its pull requests, and what that means for merging.\n"
             "\n"
             "Branch protection applies to every pull request in a stack, so the tip being green is not\n"
             "enough: each layer needs its own green run before GitHub will merge the stack, and reporting\n"
             "only the tip would call a stack ready that cannot merge.",
             {{"trunk", "string"}, {"current_branch", "string"}, {"layers", "StackLayer[]", "Bottom first, matching `Stack::branches`."}}),
      record("github::stack", "StackLayer", "One layer together with the pull request it was submitted as.",
             {{"branch", "StackBranch"},
              {"pull_request", "PullRequest | null",
               "None for a layer not submitted, or whose pull request has merged and so is\n"
               "no longer open."}}),
      checked(record("github::stack", "StackBranch", "One layer of a stack, bottom-most first.",
                     {{"name", "string"},
                      {"base_commit", "string", "The commit this layer sits on — the tip of the layer below, or the trunk."},
                      {"is_current", "boolean"},
                      {"is_merged", "boolean"},
                      {"is_queued", "boolean", "In GitHub's merge queue."},
                      {"needs_rebase", "boolean", "The layer below moved, so this one is out of date until rebased."},
                      {"pull_request_number", "number | null", "None until the stack has been submitted."}})),
      unit_enum("github::stack", "Blocker", "Why a layer cannot take part in a stacked merge, or None if it can.\n"
                     "\n"
                     "One blocker rather than a list: the fix is always the most severe one, and a row in a stack has\n"
                     "room for a phrase, not an inventory.",
                {{"NotSubmitted"},
                 {"NeedsRebase"},
                 {"Draft"},
                 {"Conflicts"},
                 {"ChecksFailing"},
                 {"ChecksPending"},
                 {"NeedsApproval", "A review is required and has not arrived."},
                 {"ChangesRequested", "Somebody asked for changes, which no number of approvals clears."},
                 {"ProtectionUnsatisfied",
                  "GitHub says merging is blocked and the reviews are not the reason — a required check that\n"
                  "has never reported, or a workflow waiting for somebody to approve it running at all.\n"
                  "Neither is in `statusCheckRollup`, which is why the checks read green underneath it."}}),
      checked(record("github::pruning", "BranchDetail", "A local branch with what pruning weighs.",
                     {{"name", "string"},
                      {"is_current", "boolean"},
                      {"upstream", "string | null"},
                      {"is_upstream_gone", "boolean"},
                      {"unpushed_commits", "number"},
                      {"is_merged_into_trunk", "boolean"},
                      {"last_commit", "Timestamp"},
                      {"has_worktree", "boolean"}})),
      record("github::pruning", "PruneCandidate", "A branch that can be pruned, and why.",
             {{"branch", "BranchDetail"}, {"reason", "PruneReason"}}),
      tagged("github::pruning", "PruneReason", "Why a branch can go.", Tagging::kind_value,
             {{"PullRequestMerged", "", "number"},
              {"PullRequestClosed", "", "number"},
              {"UpstreamGone"},
              {"MergedIntoTrunk", "", "string"},
              {"Stale", "Days since its last commit.", "number"}}),
      tagged("github::pruning", "PruneRefusal", "Why a branch must stay.", Tagging::kind_value,
             {{"UnpushedCommits", "", "number"}, {"CurrentBranch"}, {"Trunk"}, {"PartOfStack"}, {"CheckedOutElsewhere"}}),
      checked(declared_names(record("github::pruning", "Timestamp", "A moment, as seconds and nanoseconds since the epoch.",
                                    {{"secs_since_epoch", "u64"}, {"nanos_since_epoch", "u32"}}))),
  };
}

}  // namespace commands::description
