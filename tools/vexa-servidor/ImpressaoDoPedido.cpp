/*
 * Computes a request's fingerprint as a hex HMAC-SHA-256 of a length-prefixed message. For
 * example, "POST", "/v1/x" and "{}" give the message "4:POST5:/v1/x2:{}".
 */
#include "tools/vexa-servidor/ImpressaoDoPedido.h"

#include "platform/Env.h"

namespace vexa::servidor {

std::string HmacSha256(const std::string& chave, const std::string& mensagem) {
  return platform::DefaultEnv()->HmacSha256(chave, mensagem);
}

std::string ImpressaoDoPedido(const std::string& segredo, const std::string& metodo, const std::string& caminho,
                              const std::string& corpoCanonico) {
  // Lengths first, so that no two (method, path, body) read alike.
  const std::string mensagem = std::to_string(metodo.size()) + ":" + metodo + std::to_string(caminho.size()) + ":" +
                               caminho + std::to_string(corpoCanonico.size()) + ":" + corpoCanonico;
  static const char kHex[] = "0123456789abcdef";
  std::string r;
  // Each byte becomes two digits, high nibble first, so the 32 bytes become 64 characters.
  for (unsigned char b : HmacSha256(segredo, mensagem)) r += {kHex[b >> 4], kHex[b & 15]};
  return r;
}

}  // namespace vexa::servidor
