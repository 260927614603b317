// Git's recorded resolutions ("rerere") as the merge tool shows them: whether recording is
// on, which conflicts git has already settled from a resolution made before, and
// forgetting one. Git keeps the resolutions; this module only asks git about them. The
// commands rerere_state, set_rerere_enabled and forget_resolution register themselves
// from rerere.cpp.
#pragma once

#include <string>
#include <vector>

#include "git/repository.hpp"

namespace git::rerere {

// What git remembers about the conflict in front of you.
struct RerereState {
  bool is_enabled = false;
  std::vector<std::string> replayed;   // conflicted paths git settled from a recorded resolution
  std::vector<std::string> remaining;  // conflicted paths still waiting for a person
};

// Recording is on when `rerere.enabled` reads as a true boolean the way git reads it, or,
// unset, when the repository has an rr-cache folder (git records then too).
runtime::Task<Result<bool>> is_enabled(const Repository& repo);

runtime::Task<Result<RerereState>> rerere_state(const Repository& repo);

// Forgets the recorded resolution of `path` and puts the file back into conflict. Refused
// for a path git holds no conflict for.
runtime::Task<Result<void>> forget_resolution(const Repository& repo, std::string path);

}  // namespace git::rerere
