/*
 * Loads and stores the name and email that git puts on commits, going through Repository for each
 * configuration access, and gives the scope and the loaded pair their wire forms. A read or write
 * stops at the first failing call and passes its error on, while an unset key is no failure and
 * ends up as an empty string. No state is kept here between calls.
 */
#include "repo/identity.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "base/text.hpp"

namespace git::identity {
namespace {

// The outer Result carries a failed read and the inner optional is empty for an unset key, so
// callers test both. An empty `scope` adds no flag, which asks for the value in effect.
runtime::Task<Result<std::optional<std::string>>> read(const Repository& repo, std::vector<std::string> scope,
                                                       std::string key) {
  co_return co_await repo.config_value(std::move(scope), std::move(key));
}

}  // namespace

std::string_view wire_name(IdentityScope scope) {
  return scope == IdentityScope::Global ? "global" : "repository";
}

std::optional<IdentityScope> scope_from_wire(std::string_view name) {
  if (name == "global") return IdentityScope::Global;
  if (name == "repository") return IdentityScope::Repository;
  return std::nullopt;
}

void to_json(nlohmann::ordered_json& out, const Identity& identity) {
  out = nlohmann::ordered_json::object();
  out["name"] = identity.name;
  out["email"] = identity.email;
  out["isLocal"] = identity.is_local;
}

runtime::Task<Result<Identity>> identity_in(const Repository& repo, IdentityScope scope) {
  const std::vector<std::string> global{"--global"};
  const std::vector<std::string> local{"--local"};
  const std::vector<std::string> in_effect;
  const std::string name_key = "user.name";
  const std::string email_key = "user.email";
  if (scope == IdentityScope::Global) {
    auto name = co_await read(repo, global, name_key);
    if (!name) co_return std::unexpected(name.error());
    auto email = co_await read(repo, global, email_key);
    if (!email) co_return std::unexpected(email.error());
    // The flag is true here even when both values are empty, because nothing is looked up outside
    // the global scope.
    co_return Identity{name->value_or(""), email->value_or(""), true};
  }
  auto name = co_await read(repo, local, name_key);
  if (!name) co_return std::unexpected(name.error());
  auto email = co_await read(repo, local, email_key);
  if (!email) co_return std::unexpected(email.error());
  // Taken before the fallbacks below overwrite `name` and `email`. One local key is enough: a
  // repository that sets just the email reports true, with its name inherited.
  const bool is_local = name->has_value() || email->has_value();
  // Each key the repository leaves unset falls back to the value in effect.
  if (!name->has_value()) {
    name = co_await read(repo, in_effect, name_key);
    if (!name) co_return std::unexpected(name.error());
  }
  if (!email->has_value()) {
    email = co_await read(repo, in_effect, email_key);
    if (!email) co_return std::unexpected(email.error());
  }
  co_return Identity{name->value_or(""), email->value_or(""), is_local};
}

runtime::Task<Result<void>> set_identity_in(const Repository& repo, IdentityScope scope, std::string name,
                                            std::string email) {
  std::string trimmed_name(text::trim(name));
  std::string name_key = "user.name";
  auto written = co_await repo.write_config(scope, std::move(name_key), std::move(trimmed_name));
  // The two writes are separate: a failure here leaves the email untouched, while a failure of the
  // second leaves the new name in place.
  if (!written) co_return std::unexpected(written.error());
  std::string trimmed_email(text::trim(email));
  std::string email_key = "user.email";
  co_return co_await repo.write_config(scope, std::move(email_key), std::move(trimmed_email));
}

}  // namespace git::identity
