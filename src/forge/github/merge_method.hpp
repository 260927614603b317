// The ways a pull request can be merged, as a repository allows them.
#pragma once

namespace github::merge_policy {

enum class MergeMethod { Merge, Squash, Rebase };

}  // namespace github::merge_policy
