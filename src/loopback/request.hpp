// The texts of a request the loopback server checks: a value of the address's query, and the
// token a caller must show, compared in a time that does not tell how much of it matched.
#pragma once

#include <string>
#include <string_view>

namespace serve {

// A new token: 32 hexadecimal digits from the system's random source.
std::string random_token();

// Whether `a` and `b` are equal, in a time that depends only on their lengths.
bool same_secret(std::string_view a, std::string_view b);

// The decoded value of `key` in the query of `target` (after '?'); empty when absent or
// not decodable.
std::string query_value(std::string_view target, std::string_view key);

}  // namespace serve
