#include "support/encoding_samples.hpp"

#include "repo/commands.hpp"
#include "repo/identity.hpp"
#include "repo/transfer.hpp"

namespace encoding_samples {

std::vector<Sample> repo() {
  using Json = nlohmann::ordered_json;
  using git::history::PushOutcome;
  using git::status::ChangeKind;
  commands::RepositorySnapshot snapshot{"/work/app", "main", {}, true, false, git::operations::StoppedOperation::CherryPick,
                                        2, 5, 1, false};
  snapshot.statuses.push_back({"a.txt", "old.txt", ChangeKind::Renamed, ChangeKind::Modified, std::nullopt});
  commands::RepositorySnapshot detached{"/work/app", std::nullopt, {}, false, true, std::nullopt, 0, 0, 0, true};
  return {
      {"snapshot", "RepositorySnapshot", Json(snapshot)},
      {"snapshot, detached and nothing stopped", "RepositorySnapshot", Json(detached)},
      {"pending work", "PendingWork", Json(commands::PendingWork{"/work/app", true, 3, true, false})},
      {"owner", "RepositoryOwner", Json(commands::RepositoryOwner{"/work/app", "octo", forge::Forge::GitHub})},
      {"owner unknown", "RepositoryOwner", Json(commands::RepositoryOwner{"/work/app", std::nullopt, forge::Forge::Unknown})},
      {"sync state", "SyncState", Json(commands::SyncState{"origin/main", 2, 1})},
      {"sync state without upstream", "SyncState", Json(commands::SyncState{std::nullopt, 0, 0})},
      {"pushed", "PushOutcome", Json(PushOutcome{PushOutcome::Kind::Pushed, 0, {}})},
      {"took in remote work", "PushOutcome", Json(PushOutcome{PushOutcome::Kind::TookInRemoteWorkFirst, 3, {}})},
      {"needs resolving", "PushOutcome", Json(PushOutcome{PushOutcome::Kind::NeedsResolving, 0, {"a.txt"}})},
      {"identity", "Identity", Json(git::identity::Identity{"Ada", "ada@example.com", true})},
  };
}

}  // namespace encoding_samples
