/*
 * Loads libcrypto.so.3 with dlopen at the first call of Crypto(), fills a LibCrypto by looking up
 * each function through Resolve, and keeps the filled table in a function-local static that every
 * later call returns. A failed load or lookup throws EnvError and keeps nothing, so the next call
 * tries again.
 */
#include "platform/posix/LibCrypto.h"

#include <dlfcn.h>

#include <optional>
#include <string>

#include "platform/Env.h"

namespace vexa::platform {
namespace {

constexpr char kLibrary[] = "libcrypto.so.3";

template <class F>
void Resolve(void* library, const char* function, F& target) {
  void* symbol = ::dlsym(library, function);
  if (symbol == nullptr) throw EnvError(std::string("a biblioteca ") + kLibrary + " não tem a função " + function);
  target = reinterpret_cast<F>(symbol);
}

}  // namespace

const LibCrypto& Crypto() {
  static std::optional<LibCrypto> loaded;
  if (loaded) return *loaded;
  void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) throw EnvError(std::string("a biblioteca ") + kLibrary + " (OpenSSL) não está instalada ou não pôde ser carregada");
  LibCrypto c;
  try {
    Resolve(library, "EVP_Digest", c.EVP_Digest);
    Resolve(library, "EVP_md5", c.EVP_md5);
    Resolve(library, "EVP_aes_256_gcm", c.EVP_aes_256_gcm);
    Resolve(library, "EVP_CIPHER_CTX_new", c.EVP_CIPHER_CTX_new);
    Resolve(library, "EVP_CIPHER_CTX_free", c.EVP_CIPHER_CTX_free);
    Resolve(library, "EVP_CIPHER_CTX_ctrl", c.EVP_CIPHER_CTX_ctrl);
    Resolve(library, "EVP_EncryptInit_ex", c.EVP_EncryptInit_ex);
    Resolve(library, "EVP_EncryptUpdate", c.EVP_EncryptUpdate);
    Resolve(library, "EVP_EncryptFinal_ex", c.EVP_EncryptFinal_ex);
    Resolve(library, "EVP_DecryptInit_ex", c.EVP_DecryptInit_ex);
    Resolve(library, "EVP_DecryptUpdate", c.EVP_DecryptUpdate);
    Resolve(library, "EVP_DecryptFinal_ex", c.EVP_DecryptFinal_ex);
    Resolve(library, "RAND_bytes", c.RAND_bytes);
    Resolve(library, "EVP_sha256", c.EVP_sha256);
    Resolve(library, "HMAC", c.HMAC);
  } catch (...) {
    ::dlclose(library);
    // The library is closed before rethrowing, so a failed lookup does not leave it loaded, and
    // Resolve's message naming the missing function reaches the caller.
    throw;
  }
  // Assigned only once every lookup has succeeded, so a partly filled table is never kept.
  loaded = c;
  return *loaded;
}

}  // namespace vexa::platform
