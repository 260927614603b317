// Minisign signatures, as updates are signed: Ed25519 over the file's BLAKE2b-512 hash (or,
// for the older form, over the file itself), plus a global signature over the signature and
// its trusted comment. Verification only; keys and signatures are parsed from their text.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED": the file's BLAKE2b-512 hash was signed; "Ed": the file itself
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Standard base64, padding required where the length needs it; none for anything else.
std::expected<std::string, std::string> decode_base64(std::string_view text);

// A public key given as the base64 text of a public-key file (the configuration's form), as
// the file's own text, or as its key line alone.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// A signature given as the text of a signature file or as the base64 text of one (the form
// update manifests carry).
std::expected<Signature, std::string> parse_signature(std::string_view text);

// Whether `data` carries `signature` by `key`; the error says in one sentence why not.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature, std::string_view data);

// The BLAKE2b-512 hash a prehashed signature covers, fed piece by piece, so a large file is
// checked as it arrives rather than read back whole.
class FileHash {
 public:
  FileHash();
  ~FileHash();
  FileHash(const FileHash&) = delete;
  FileHash& operator=(const FileHash&) = delete;
  void add(std::string_view piece);
  // The hash of everything added; empty when hashing failed.
  std::string finish();

 private:
  void* context_;
  bool failed_ = false;
};

// As verify, for a prehashed signature, given the file's hash from FileHash.
std::expected<void, std::string> verify_hash(const PublicKey& key, const Signature& signature, std::string_view hash);

}  // namespace minisign
