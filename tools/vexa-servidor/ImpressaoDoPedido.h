// The fingerprint of a request that started an operation, kept with its
// Idempotency-Key: a retry with the same key must carry the same request.
//
// The fingerprint is HMAC-SHA-256 (FIPS 180-4, RFC 2104) of the method, the
// path and the canonical body (the parsed JSON written back with sorted keys
// and no blanks), keyed with a secret of the service, so that the record on
// disk says nothing of the body (card data, passwords) to anyone without it.
//
// Threads: pure functions.
#pragma once

#include <string>

namespace vexa::servidor {

// The 32-byte HMAC-SHA-256 of `mensagem` under `chave`, computed by the
// system's cryptography (platform::Env::HmacSha256). Raises
// platform::EnvError when it is not available.
std::string HmacSha256(const std::string& chave, const std::string& mensagem);

// The request's fingerprint as 64 lowercase hexadecimal digits.
std::string ImpressaoDoPedido(const std::string& segredo, const std::string& metodo, const std::string& caminho,
                              const std::string& corpoCanonico);

}  // namespace vexa::servidor
