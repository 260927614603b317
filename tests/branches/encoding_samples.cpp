/*
 * Builds sample values for the shapes the branch commands answer with and encodes each to JSON,
 * next to a label and a type name. Hand-filled rows, listings, reasons and refusals come first;
 * the returned list then wraps them or builds the smaller values in place. Shapes with optional
 * parts appear in a filled and a bare form, so that both a value and a null get encoded.
 */
#include "support/encoding_samples.hpp"

#include "branches/commands.hpp"
#include "branches/listing.hpp"
#include "branches/overview.hpp"
#include "branches/prune_review.hpp"
#include "branches/pruning.hpp"
#include "commands/defaults.hpp"

namespace encoding_samples {

std::vector<Sample> branches() {
  using Json = nlohmann::ordered_json;
  using github::pruning::PruneReason;
  using github::pruning::PruneRefusal;
  git::overview::BranchOverviewRow row{"feature", {true, false}, true, 1700000000, "Ada", 2, 1, false, false, false};
  // Author, ahead and behind are unset here and set in the row above, so the two rows cover both
  // encodings of each.
  git::overview::BranchOverviewRow remote_only{"gone", {false, true}, false, 0, std::nullopt, std::nullopt, std::nullopt,
                                               true, false, true};
  git::listing::BranchListing listing{row, 12, "passing", std::nullopt, false, PruneRefusal{PruneRefusal::Kind::UnpushedCommits, 2}};
  // Complements the listing above: the finished pull request is set here, while the open one, the
  // check state and the keep reason are not.
  git::listing::BranchListing bare{remote_only, std::nullopt, std::nullopt, 9, true, std::nullopt};
  github::pruning::BranchDetail detail{"old", false, "origin/old", true, 0, true, 1700000000, false, "abc"};
  git::prune::PruneReview review;
  review.trunk = "main";
  // The number is a pull request in the first two reasons, and the text names the trunk in the
  // fourth.
  for (auto reason : {PruneReason{PruneReason::Kind::PullRequestMerged, 4, ""}, PruneReason{PruneReason::Kind::PullRequestClosed, 5, ""},
                      PruneReason{PruneReason::Kind::UpstreamGone, 0, ""}, PruneReason{PruneReason::Kind::MergedIntoTrunk, 0, "main"},
                      PruneReason{PruneReason::Kind::Stale, 120, ""}}) {
    review.candidates.push_back({detail, reason});
  }
  for (auto kind : {PruneRefusal::Kind::CurrentBranch, PruneRefusal::Kind::Trunk, PruneRefusal::Kind::UnpushedCommits,
                    PruneRefusal::Kind::PartOfStack, PruneRefusal::Kind::CheckedOutElsewhere}) {
    review.kept.push_back({"kept", PruneRefusal{kind, 3}});
  }
  git::prune::PruneReview empty;
  return {
      {"branch listing", "BranchListing", Json(listing)},
      {"branch listing of a remote branch", "BranchListing", Json(bare)},
      {"branch choices", "BranchChoices",
       Json(commands::BranchChoices{{{"main", true, "origin/main"}, {"topic", false, std::nullopt}}, {"origin/main"}, "origin/main"})},
      {"branch choices without a remote", "BranchChoices", Json(commands::BranchChoices{{}, {}, std::nullopt})},
      {"deletion refused", "DeletionOutcome", Json(commands::DeletionOutcome{"topic", false, "not fully merged"})},
      {"deletion", "DeletionOutcome", Json(commands::DeletionOutcome{"topic", true, std::nullopt})},
      {"prefix choices", "PrefixChoice[]", Json(commands::branch_prefixes())},
      {"remote", "Remote", Json(git::remotes::Remote{"origin", "https://example.com/a.git", "https://example.com/a.git"})},
      {"prune review", "PruneReview", Json(review)},
      {"empty prune review", "PruneReview", Json(empty)},
  };
}

}  // namespace encoding_samples
