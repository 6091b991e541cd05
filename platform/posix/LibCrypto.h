// OpenSSL's libcrypto (libcrypto.so.3), loaded at its first use: MD5,
// HMAC-SHA-256 and the secrets at rest need it, most runs of a program do
// not, and loading it (some twenty thousand relocations) is the largest part
// of a start-up.
//
// The functions keep their OpenSSL names and types; the OpenSSL headers still
// give the types and constants. Loaded once per process and kept; a load
// that failed is tried again at the next use. POSIX only.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace vexa::platform {

struct LibCrypto {
  decltype(&::EVP_Digest) EVP_Digest = nullptr;
  decltype(&::EVP_md5) EVP_md5 = nullptr;
  decltype(&::EVP_aes_256_gcm) EVP_aes_256_gcm = nullptr;
  decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new = nullptr;
  decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free = nullptr;
  decltype(&::EVP_CIPHER_CTX_ctrl) EVP_CIPHER_CTX_ctrl = nullptr;
  decltype(&::EVP_EncryptInit_ex) EVP_EncryptInit_ex = nullptr;
  decltype(&::EVP_EncryptUpdate) EVP_EncryptUpdate = nullptr;
  decltype(&::EVP_EncryptFinal_ex) EVP_EncryptFinal_ex = nullptr;
  decltype(&::EVP_DecryptInit_ex) EVP_DecryptInit_ex = nullptr;
  decltype(&::EVP_DecryptUpdate) EVP_DecryptUpdate = nullptr;
  decltype(&::EVP_DecryptFinal_ex) EVP_DecryptFinal_ex = nullptr;
  decltype(&::RAND_bytes) RAND_bytes = nullptr;
  decltype(&::EVP_sha256) EVP_sha256 = nullptr;
  decltype(&::HMAC) HMAC = nullptr;
};

// The loaded library. Throws EnvError when libcrypto.so.3 cannot be loaded
// or lacks one of the functions above.
const LibCrypto& Crypto();

}  // namespace vexa::platform
