/*
 * Parses the text of minisign keys and signatures into fixed-size arrays and checks Ed25519
 * signatures with OpenSSL. Both parsers cut their input into lines, decode the base64 ones and
 * slice the bytes at fixed offsets. verify and verify_hash differ in where the signed message
 * comes from and meet in verify_message, which compares key ids and makes both signature checks.
 * FileHash computes the digest of blake2b512 piece by piece for verify_hash, and signals failure
 * with an empty string instead of an error text.
 */
#include "app/minisign.hpp"

#include <openssl/evp.h>

#include "base/late_crypto.hpp"

#include <algorithm>
#include <memory>
#include <vector>

namespace minisign {
namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The result is a view into the argument, so the caller's buffer must outlive it. Blank text
// returns early, because the length computed below needs at least one character that is not white
// space.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Blank lines inside the text are kept, since the parsers pick lines by index, but a final newline
// adds none: "a\r\n\r\nb\n" gives "a", "" and "b". The views point into the caller's text.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text = text.substr(end + 1);
  }
  return lines;
}

// The text itself when it holds lines of a minisign file, else its base64 decoding.
std::expected<std::string, std::string> file_text(std::string_view text) {
  text = trimmed(text);
  if (text.starts_with("untrusted comment:")) return std::string(text);
  auto decoded = decode_base64(text);
  if (!decoded) return decoded;
  // Only a trimmed view is tested here and the decoding is returned as it came, so the parsers
  // trim it again before they count lines.
  if (!trimmed(*decoded).starts_with("untrusted comment:")) return std::unexpected(std::string("no untrusted comment"));
  return decoded;
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 64>& signature,
                    std::string_view message) {
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !context) return false;
  // The digest type stays null because Ed25519 does its own hashing; for the same reason the
  // message is passed in one call, not in updates.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// The digest is returned as 64 raw bytes, not hex. It may contain zero bytes, so its length has to
// travel with it.
std::expected<std::string, std::string> blake2b512(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr) != 1)
    return std::unexpected(std::string("the file could not be hashed"));
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::unexpected(std::string("not base64"));
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      // Padding only at the very end, at most two characters.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        v[j] = 0;
        ++padding;
        continue;
      }
      // After the first '=' nothing but another '=' is accepted, so "TQ=A" is refused.
      if (padding > 0 || (v[j] = base64_value(c)) < 0) return std::unexpected(std::string("not base64"));
    }
    // Four 6-bit values make three bytes, and each '=' drops one. "TQ==" gives 19, 16, 0, 0, so
    // the triple is 0x4D0000 and only 'M' is written.
    const unsigned triple = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((triple >> 16) & 0xff);
    if (padding < 2) out += static_cast<char>((triple >> 8) & 0xff);
    if (padding < 1) out += static_cast<char>(triple & 0xff);
  }
  return out;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  text = trimmed(text);
  std::string key_line(text);
  // A key line alone is 42 bytes, which is exactly 56 base64 characters. Anything longer must be a
  // whole file, plain or encoded; anything shorter fails the size test below.
  if (text.find('\n') != std::string_view::npos || text.starts_with("untrusted comment:") || text.size() > 56) {
    auto whole = file_text(text);
    if (!whole) return std::unexpected("The update key is not a minisign public key: " + whole.error() + ".");
    auto lines = lines_of(trimmed(*whole));
    if (lines.size() < 2) return std::unexpected(std::string("The update key is not a minisign public key: it has no key line."));
    key_line = std::string(trimmed(lines[1]));
  }
  auto raw = decode_base64(key_line);
  // The layout is two algorithm letters, eight bytes of key id and 32 of key: 2 + 8 + 32 = 42. The
  // size test must come before the bytes are indexed or copied.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected(std::string("The update key is not a minisign Ed25519 public key."));
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  auto whole = file_text(text);
  if (!whole) return std::unexpected("The update's signature is not a minisign signature: " + whole.error() + ".");
  auto lines = lines_of(trimmed(*whole));
  constexpr std::string_view kTrusted = "trusted comment: ";
  // The lines are used by position: 1 holds the signature, 2 the trusted comment and 3 the global
  // signature. Further lines are ignored.
  if (lines.size() < 4 || !lines[2].starts_with(kTrusted))
    return std::unexpected(std::string("The update's signature is not a minisign signature: a line is missing."));
  auto raw = decode_base64(trimmed(lines[1]));
  auto global = decode_base64(trimmed(lines[3]));
  // The signature line decodes to 2 + 8 + 64 = 74 bytes; the global signature is a bare 64.
  if (!raw || raw->size() != 74 || !global || global->size() != 64 || (*raw)[0] != 'E' ||
      ((*raw)[1] != 'D' && (*raw)[1] != 'd'))
    return std::unexpected(std::string("The update's signature is not a minisign Ed25519 signature."));
  Signature signature;
  signature.prehashed = (*raw)[1] == 'D';
  std::copy_n(raw->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, signature.signature.begin());
  // Taken untrimmed, because these exact bytes are part of what the global signature covers.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy_n(global->begin(), 64, signature.global_signature.begin());
  return signature;
}

namespace {

// The signature over `message` (the file, or its hash for a prehashed signature), then the
// global signature over the signature and its trusted comment.
std::expected<void, std::string> verify_message(const PublicKey& key, const Signature& signature,
                                                std::string_view message) {
  // This comparison gives a clearer message for the wrong key; acceptance still rests on the two
  // checks that follow.
  if (signature.key_id != key.key_id)
    return std::unexpected(std::string("The update is signed with another key than the one this build trusts."));
  if (!ed25519_verify(key.key, signature.signature, message))
    return std::unexpected(std::string("The update's signature does not verify."));
  // The trusted comment is signed too: a changed one means a changed signature file.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global += signature.trusted_comment;
  if (!ed25519_verify(key.key, signature.global_signature, global))
    return std::unexpected(std::string("The update's signature does not verify: its trusted comment was changed."));
  return {};
}

}  // namespace

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature, std::string_view data) {
  if (!signature.prehashed) return verify_message(key, signature, data);
  auto digest = blake2b512(data);
  if (!digest) return std::unexpected("The update's signature could not be checked: " + digest.error() + ".");
  return verify_message(key, signature, *digest);
}

std::expected<void, std::string> verify_hash(const PublicKey& key, const Signature& signature, std::string_view hash) {
  // An empty hash is how FileHash::finish reports failure, so it must stop here. The prehashed
  // flag is not looked at: the caller must use this function only when it is set.
  if (hash.empty()) return std::unexpected(std::string("The update's signature could not be checked: the file could not be hashed."));
  return verify_message(key, signature, hash);
}

FileHash::FileHash() : context_(EVP_MD_CTX_new()) {
  auto* context = static_cast<EVP_MD_CTX*>(context_);
  // A failure here or in add is remembered, after which add does nothing and finish returns an
  // empty string.
  failed_ = !context || EVP_DigestInit_ex(context, EVP_blake2b512(), nullptr) != 1;
}

FileHash::~FileHash() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void FileHash::add(std::string_view piece) {
  if (failed_) return;
  failed_ = EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), piece.data(), piece.size()) != 1;
}

// Call it once, after the last add: finalising ends the context, which takes no more data without
// a new initialisation.
std::string FileHash::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (failed_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length) != 1) return {};
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace minisign
