// The bodies of the API's requests: read and checked before anything
// reaches the engine. A body that is not a JSON object, a key given twice
// in one object (at any depth), a field of the
// wrong type or out of range, a missing field or an unknown one raises
// ErroDePedido with a Portuguese message naming the field.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "common/zorTEFTypes.h"

namespace vexa::servidor {

class ErroDePedido : public std::runtime_error {
 public:
  explicit ErroDePedido(const std::string& mensagem, int status = 400)
      : std::runtime_error(mensagem), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

// The most characters of any text field.
inline constexpr std::size_t kMaxTexto = 512;
// The most characters of a receipt text.
inline constexpr std::size_t kMaxComprovante = 16 * 1024;

// Parses a body: empty gives an empty object; anything but a JSON object
// fails, and so does an object that names a key twice.
nlohmann::json LerCorpo(const std::string& corpo);

// The longest Idempotency-Key accepted.
inline constexpr std::size_t kMaxChaveIdempotencia = 255;
// An Idempotency-Key header's value: a Structured Fields string ("...",
// with \" and \\ escapes) or the bare text, 1 to kMaxChaveIdempotencia
// visible ASCII characters either way. Raises ErroDePedido (400) otherwise.
std::string LerChaveDeIdempotencia(const std::string& valor);
// Fails on the first key of `corpo` not in `permitidos`.
void ConferirCampos(const nlohmann::json& corpo, std::initializer_list<const char*> permitidos);

// Card data given with a payment or cancellation, kept for that operation only.
struct DadosDeCartao {
  std::optional<std::u16string> numero, validade, codigoSeguranca, crediarioData;
  std::optional<std::int32_t> crediarioDiaParcela;
  std::optional<std::uint8_t> tipoParcelamento;
  bool Vazio() const {
    return !numero && !validade && !codigoSeguranca && !crediarioData && !crediarioDiaParcela && !tipoParcelamento;
  }
};

struct PedidoPagamento {
  double valor = 0;
  std::int32_t parcelas = 1;
  TPagamento forma = pgCredito;
  DadosDeCartao cartao;
};
struct PedidoCancelamento {
  std::u16string senha, numeroControle;
  DadosDeCartao cartao;
};
struct PedidoReimpressao {
  TVia via = vTodasVias;
  std::u16string numeroControle;
};
struct PedidoExportacao {
  std::u16string comprovante, nome;
  TModoExportacao formato = meTXT;
};
struct PedidoResposta {
  std::int64_t pergunta = 0;
  std::string resposta;
};

// {"valor": > 0 with at most 2 decimals, "parcelas": 1..99 (1),
//  "forma": "credito"|"debito"|"crediario" ("credito"), "cartao": {...}}
PedidoPagamento LerPagamento(const nlohmann::json& corpo);
// {"senha", "numeroControle", "cartao"?}
PedidoCancelamento LerCancelamento(const nlohmann::json& corpo);
// {"via": "todas"|"cliente"|"loja" ("todas"), "numeroControle"? ("")}
PedidoReimpressao LerReimpressao(const nlohmann::json& corpo);
// {"comprovante"}
std::u16string LerComprovante(const nlohmann::json& corpo);
// {"comprovante", "nome"? (""), "formato"? "txt"|"pdf" ("txt")}
PedidoExportacao LerExportacao(const nlohmann::json& corpo);
// {"cartoes": 2..99}
std::int32_t LerMultiCartoes(const nlohmann::json& corpo);
// {"pergunta": id, "resposta": text up to 256 characters}
PedidoResposta LerResposta(const nlohmann::json& corpo);
// A positive operation id in a path or query ("1".."999999999999").
std::optional<std::int64_t> LerId(const std::string& texto);

}  // namespace vexa::servidor
