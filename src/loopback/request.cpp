/*
 * Creates and compares the server's token and picks values out of a request's query, working on
 * the raw address text.
 */
#include "loopback/request.hpp"

#include <random>

namespace serve {

std::string random_token() {
  std::random_device device;
  std::string token;
  static constexpr char digits[] = "0123456789abcdef";
  // Sixteen divides the device's range evenly, so no digit is favoured.
  for (int i = 0; i < 32; ++i) token.push_back(digits[device() % 16]);
  return token;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

namespace {

// A '+' becomes a space and "%41" becomes 'A'. A '%' without two characters after it stays as it
// is, while "%zz" makes `std::stoi` throw, which `query_value` turns into an empty value.
std::string url_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::string query_value(std::string_view target, std::string_view key) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  auto query = target.substr(q + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    auto eq = pair.find('=');
    // Keys are compared undecoded and the first match wins: for `page`, "?page=a&page=b" gives
    // "a", and a bare "?page" gives an empty value.
    if (pair.substr(0, eq) == key) {
      try {
        return eq == std::string_view::npos ? std::string() : url_decode(pair.substr(eq + 1));
      } catch (...) {
        return {};
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

}  // namespace serve
