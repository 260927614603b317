// Branch names from free text: the slug that makes a typed description safe as a branch
// name, and the preview that joins a prefix and a description as the user types. Pure.
#pragma once

#include <string>
#include <string_view>

namespace github::branch_naming {

// Lower-cased (full Unicode mapping), runs of separators as one '-', dots and slashes kept
// only right after an ordinary character, no trailing '-', '.' or '/', and no ".lock" end.
// May be empty.
std::string slug(std::string_view text);

// "<prefix slug>/<description slug>", either part alone when the other is empty ("feat/"
// for a prefix only), or the empty text.
std::string preview_name(std::string_view prefix, std::string_view description);

}  // namespace github::branch_naming
