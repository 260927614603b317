// gh's refusals as one readable sentence: a login problem named as such, the complaint that
// no remote is on a known host named as that, and gh's own prefixes and trailing status
// codes left out.
#pragma once

#include <string>
#include <string_view>

namespace github::refusals {

// gh's standard error (or what stands in for it) as one sentence.
std::string readable_failure(std::string_view said);

// "Could not <action>: <readable failure>".
std::string refused_while(std::string_view action, std::string_view said);

}  // namespace github::refusals
