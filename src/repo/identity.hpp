// The committer identity (user.name and user.email) read and written at one of two
// scopes: the user's global configuration or one repository's own. The global answer is
// what every repository gets until one says otherwise.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "git/repository.hpp"

namespace git::identity {

// "global" or "repository".
std::string_view wire_name(IdentityScope scope);

// The scope a wire name ("global", "repository") names; none for anything else.
std::optional<IdentityScope> scope_from_wire(std::string_view name);

// The identity a commit in this repository will carry.
struct Identity {
  std::string name;   // empty when none is set where it is looked for
  std::string email;  // empty when none is set
  bool is_local = false;  // the scope asked for sets it itself (not inherited)

  bool operator==(const Identity&) const = default;
};

void to_json(nlohmann::ordered_json& out, const Identity& identity);

// At the repository scope each key falls back to the value in effect when the repository
// sets none.
runtime::Task<Result<Identity>> identity_in(const Repository& repo, IdentityScope scope);

// Writes both keys, trimmed; an empty value clears the key at that scope.
runtime::Task<Result<void>> set_identity_in(const Repository& repo, IdentityScope scope, std::string name,
                                            std::string email);

}  // namespace git::identity
