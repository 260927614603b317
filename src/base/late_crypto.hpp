// The libcrypto functions the backend calls (blob hashes, update signatures), taken from the
// library the first time each is called rather than linked, so that a start of the program
// does not load and relocate it. Included after <openssl/evp.h>, in place of linking it.
#pragma once

#include <openssl/evp.h>

#include "base/late_library.hpp"

#define VELMOR_CRYPTO(name) LATE_FUNCTION("libcrypto.so.3", name)
#define EVP_MD_CTX_new VELMOR_CRYPTO(EVP_MD_CTX_new)
#define EVP_MD_CTX_free VELMOR_CRYPTO(EVP_MD_CTX_free)
#define EVP_DigestInit_ex VELMOR_CRYPTO(EVP_DigestInit_ex)
#define EVP_DigestUpdate VELMOR_CRYPTO(EVP_DigestUpdate)
#define EVP_DigestFinal_ex VELMOR_CRYPTO(EVP_DigestFinal_ex)
#define EVP_Digest VELMOR_CRYPTO(EVP_Digest)
#define EVP_DigestVerifyInit VELMOR_CRYPTO(EVP_DigestVerifyInit)
#define EVP_DigestVerify VELMOR_CRYPTO(EVP_DigestVerify)
#define EVP_PKEY_new_raw_public_key VELMOR_CRYPTO(EVP_PKEY_new_raw_public_key)
#define EVP_PKEY_free VELMOR_CRYPTO(EVP_PKEY_free)
#define EVP_sha1 VELMOR_CRYPTO(EVP_sha1)
#define EVP_sha256 VELMOR_CRYPTO(EVP_sha256)
#define EVP_blake2b512 VELMOR_CRYPTO(EVP_blake2b512)
