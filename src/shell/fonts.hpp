// The monospaced font families installed on this machine, for the editor font setting.
// Asking fontconfig is slow on a machine with many fonts, so the list is computed once per
// process (warmed at start-up on the blocking pool) and answered from that cell afterwards.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace fonts {

using Families = std::vector<std::string>;

// Sorts families (in the font service's order) by their lowercase form, a stable sort, and
// collapses adjacent names that are exactly equal.
Families ordered(Families families);

// Asks fontconfig afresh for every monospaced face and answers the first family name of
// each, ordered. A font service that cannot be loaded answers an empty list.
Families discover_monospace_families();

// A once-only cell: the first caller computes, callers arriving meanwhile wait for that
// result, later callers read it. An empty result is kept like any other.
class FamilyCell {
 public:
  explicit FamilyCell(std::function<Families()> discover) : discover_(std::move(discover)) {}
  const Families& get();

 private:
  std::function<Families()> discover_;
  std::once_flag once_;
  Families families_;
};

// The process's list, computed on the first call.
const Families& monospace_families();

}  // namespace fonts
