/*
 * Finds the form in which git would store a file's bytes, without writing an object. git is asked
 * only for the object name it would give them; stored_form then computes the names of two
 * candidates, the bytes with CRLF turned into LF and the bytes unchanged, and the one whose name
 * matches is what git stores.
 */
#include "changes/stored_form.hpp"

#include <openssl/evp.h>

#include "base/late_crypto.hpp"

#include <memory>

namespace git::diff {

// Drops a CR only when an LF comes right after it: "a\r\r\nb" becomes "a\r\nb", and a lone CR
// stays.
std::string without_crlf(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

std::string blob_name(std::string_view bytes, std::size_t hex_length) {
  // The name's length selects the hash: 40 hex digits for SHA-1, 64 for SHA-256. Any other length
  // gives an empty name, as does a failed digest step.
  const EVP_MD* digest = hex_length == 40 ? EVP_sha1() : hex_length == 64 ? EVP_sha256() : nullptr;
  if (digest == nullptr) return {};
  const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // git hashes a header before the content: for three bytes, "blob 3" and a NUL.
  const std::string header = "blob " + std::to_string(bytes.size()) + std::string(1, '\0');
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!context || EVP_DigestInit_ex(context.get(), digest, nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), header.data(), header.size()) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), sum, &length) != 1) {
    return {};
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[sum[i] >> 4];
    out += hex[sum[i] & 0xF];
  }
  return out;
}

runtime::Task<Result<StoredForm>> stored_form(const Repository& repo, const std::string& path, std::string bytes) {
  // Bytes without a CRLF are returned as they are, and git is not run.
  if (bytes.find("\r\n") == std::string::npos) co_return StoredForm{std::move(bytes), true};
  // --path reads the attributes of `path` without touching the file, and nothing is written.
  std::vector<std::string> args{"hash-object", "--stdin", "--path=" + path};
  runner::RunOptions options;
  options.input = bytes;
  auto out = co_await repo.git_allowing_failure(std::move(args), std::move(options));
  if (!out) co_return std::unexpected(out.error());
  // A filter that fails, or a conversion git refuses, leaves the file as it is.
  if (out->code != 0) co_return StoredForm{std::move(bytes), false};
  const std::string stored = out->text();
  std::string converted = without_crlf(bytes);
  // The bytes hold a CRLF here, so the two candidates differ. If neither name matches, the
  // original bytes go back marked false.
  if (stored == blob_name(converted, stored.size())) co_return StoredForm{std::move(converted), true};
  const bool as_is = stored == blob_name(bytes, stored.size());
  co_return StoredForm{std::move(bytes), as_is};
}

}  // namespace git::diff
