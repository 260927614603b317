// Repositories whose branches diverged: from a base commit holding f.txt ("f") and g.txt
// ("g"), branch "other" changed both one way ("f theirs", "g theirs") and main the other
// ("f ours", "g ours"), so merging other stops on both files. Seeded once, copied per case
// (fixture::Repo repo(fixture::diverged());).
#pragma once

#include "support/seed.hpp"

namespace fixture {

// main checked out, nothing merged yet.
const Seed& diverged();
// The same, stopped in `git merge other` with both files conflicted.
const Seed& conflicted();

}  // namespace fixture
