// A minisign key pair made by a test, signing the way `minisign -S` does (the file's
// BLAKE2b-512 hash, then the global signature over signature and trusted comment), with the
// texts in the forms the updater's configuration and manifests carry. Header only.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

namespace testkeys {

inline std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A minisign key pair of the test's own, signing the way minisign -S does (prehashed).
struct KeyPair {
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key{nullptr, EVP_PKEY_free};
  std::string key_id;

  explicit KeyPair(char id_byte) : key_id(8, id_byte) {
    EVP_PKEY* made = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                   EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(context.get());
    EVP_PKEY_keygen(context.get(), &made);
    key.reset(made);
  }

  std::string sign_raw(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get());
    std::string out(64, '\0');
    std::size_t length = out.size();
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return out;
  }

  // The configuration's form: base64 of the two-line public-key file.
  std::string public_config() const {
    std::string raw(32, '\0');
    std::size_t length = raw.size();
    EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
    return base64("untrusted comment: minisign public key\n" + base64("Ed" + key_id + raw) + "\n");
  }

  // The manifest's form: base64 of the signature file.
  std::string signature_config(std::string_view data, const std::string& trusted = "timestamp:1\tfile:velmor") const {
    unsigned char digest[64];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr);
    std::string signature = sign_raw(std::string_view(reinterpret_cast<const char*>(digest), length));
    std::string global = sign_raw(signature + trusted);
    return base64("untrusted comment: signature from test key\n" + base64("ED" + key_id + signature) +
                  "\ntrusted comment: " + trusted + "\n" + base64(global) + "\n");
  }
};

}  // namespace testkeys
