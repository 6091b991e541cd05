/*
 * Checks the JSON of API requests and turns it into request structs, throwing ErroDePedido with a
 * Portuguese message at the first problem found. LerCorpo parses the body and rejects invalid
 * JSON, duplicate keys in one object and bodies that are not objects. Each Ler* function then
 * calls ConferirCampos to reject unknown keys before reading its fields through the shared helpers
 * Campo, Texto, Inteiro and Escolha. In those helpers null counts as absent, and an absent
 * optional field leaves the struct's default in place. LerChaveDeIdempotencia and LerId check
 * plain text values just as strictly.
 */
#include "tools/vexa-servidor/Pedidos.h"

#include <set>
#include <vector>

#include "common/TextUtils.h"
#include "common/ValorEmReais.h"

namespace vexa::servidor {

using nlohmann::json;

namespace {

std::string Nome(const char* campo) { return std::string("\"") + campo + "\""; }

const json* Campo(const json& corpo, const char* campo, bool obrigatorio) {
  auto it = corpo.find(campo);
  // Null is treated as missing, so {"x": null} fails a required field just as an absent key does.
  if (it == corpo.end() || it->is_null()) {
    if (obrigatorio) throw ErroDePedido("O campo " + Nome(campo) + " é obrigatório.");
    return nullptr;
  }
  return &*it;
}

std::optional<std::string> Texto(const json& corpo, const char* campo, bool obrigatorio,
                                 std::size_t max = kMaxTexto) {
  const json* v = Campo(corpo, campo, obrigatorio);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) throw ErroDePedido("O campo " + Nome(campo) + " deve ser um texto.");
  const std::string& s = v->get_ref<const std::string&>();
  // The limit counts UTF-16 code units, not bytes: "ção" counts as 3 although it is 5 bytes.
  if (U16(s).size() > max)
    throw ErroDePedido("O campo " + Nome(campo) + " passa de " + std::to_string(max) + " caracteres.");
  return s;
}

std::optional<std::int64_t> Inteiro(const json& corpo, const char* campo, bool obrigatorio, std::int64_t min,
                                    std::int64_t max) {
  const json* v = Campo(corpo, campo, obrigatorio);
  if (v == nullptr) return std::nullopt;
  const std::string erro = "O campo " + Nome(campo) + " deve ser um número inteiro de " + std::to_string(min) +
                           " a " + std::to_string(max) + ".";
  if (!v->is_number_integer()) throw ErroDePedido(erro);
  // An unsigned value above max may not fit in int64, so it is turned into max+1 and rejected by
  // the range check; for example, 18446744073709551615 for "parcelas" becomes 100.
  const std::int64_t n = v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(max)
                             ? max + 1
                             : v->get<std::int64_t>();
  if (n < min || n > max) throw ErroDePedido(erro);
  return n;
}

// One of `opcoes`; its index.
std::optional<std::size_t> Escolha(const json& corpo, const char* campo, std::initializer_list<const char*> opcoes) {
  std::optional<std::string> v = Texto(corpo, campo, false);
  if (!v) return std::nullopt;
  std::size_t i = 0;
  std::string lista;
  for (const char* o : opcoes) {
    if (*v == o) return i;
    // For {"credito", "debito", "crediario"} the list reads "credito", "debito" ou "crediario".
    lista += (i == 0 ? "" : i + 1 == opcoes.size() ? " ou " : ", ") + Nome(o);
    ++i;
  }
  throw ErroDePedido("O campo " + Nome(campo) + " deve ser " + lista + ".");
}

std::optional<std::u16string> Texto16(const json& corpo, const char* campo) {
  std::optional<std::string> v = Texto(corpo, campo, false);
  return v ? std::optional<std::u16string>(U16(*v)) : std::nullopt;
}

DadosDeCartao LerCartao(const json& corpo) {
  DadosDeCartao c;
  const json* v = Campo(corpo, "cartao", false);
  if (v == nullptr) return c;
  if (!v->is_object()) throw ErroDePedido("O campo \"cartao\" deve ser um objeto.");
  ConferirCampos(*v, {"numero", "validade", "codigoSeguranca", "tipoParcelamento", "crediarioData",
                      "crediarioDiaParcela"});
  c.numero = Texto16(*v, "numero");
  c.validade = Texto16(*v, "validade");
  c.codigoSeguranca = Texto16(*v, "codigoSeguranca");
  c.crediarioData = Texto16(*v, "crediarioData");
  // Any day from 0 to 99 is accepted; tipoParcelamento index 0 maps to pAdmin and index 1 to
  // pLoja.
  if (auto d = Inteiro(*v, "crediarioDiaParcela", false, 0, 99)) c.crediarioDiaParcela = static_cast<std::int32_t>(*d);
  if (auto t = Escolha(*v, "tipoParcelamento", {"admin", "loja"})) c.tipoParcelamento = *t == 0 ? pAdmin : pLoja;
  return c;
}

}  // namespace

json LerCorpo(const std::string& corpo) {
  // An empty body reads as an empty object, so requests whose fields are all optional may send no
  // body.
  if (corpo.empty()) return json::object();
  // The keys seen in each object being read, innermost last.
  std::vector<std::set<std::string>> abertos;
  std::optional<std::string> repetida;
  // One key set is kept per open object, so the same key may appear in sibling or nested objects;
  // only the first duplicate found is kept for the message, and returning true keeps every value.
  json::parser_callback_t conferir = [&](int, json::parse_event_t evento, json& valor) {
    if (evento == json::parse_event_t::object_start) abertos.emplace_back();
    if (evento == json::parse_event_t::object_end && !abertos.empty()) abertos.pop_back();
    if (evento == json::parse_event_t::key && !abertos.empty() && !abertos.back().insert(valor.get<std::string>()).second &&
        !repetida)
      repetida = valor.get<std::string>();
    return true;
  };
  // Parsing without exceptions returns a discarded value for invalid JSON, so the syntax error is
  // reported before any duplicate key.
  json j = json::parse(corpo, conferir, false);
  if (j.is_discarded()) throw ErroDePedido("O corpo da requisição não é um JSON válido.");
  if (repetida)
    throw ErroDePedido("O campo \"" + *repetida + "\" aparece mais de uma vez no mesmo objeto do corpo da requisição.");
  if (!j.is_object()) throw ErroDePedido("O corpo da requisição deve ser um objeto JSON.");
  return j;
}

std::string LerChaveDeIdempotencia(const std::string& valor) {
  const std::string erro = "O cabeçalho Idempotency-Key deve ter de 1 a " + std::to_string(kMaxChaveIdempotencia) +
                           " caracteres ASCII visíveis (texto simples ou entre aspas).";
  std::string chave;
  if (!valor.empty() && valor.front() == '"') {
    std::size_t i = 1;
    for (; i < valor.size() && valor[i] != '"'; ++i) {
      char c = valor[i];
      if (c == '\\') {
        if (++i == valor.size() || (valor[i] != '"' && valor[i] != '\\')) throw ErroDePedido(erro);
        c = valor[i];
      }
      chave += c;
    }
    if (i + 1 != valor.size()) throw ErroDePedido(erro);  // unterminated, or something after the string
  } else {
    chave = valor;
  }
  // The checks apply to the unquoted key, so only bytes 0x21 to 0x7e are allowed: no space, no
  // control character and no non-ASCII byte.
  if (chave.empty() || chave.size() > kMaxChaveIdempotencia) throw ErroDePedido(erro);
  for (char c : chave)
    if (c < 0x21 || c > 0x7e) throw ErroDePedido(erro);
  return chave;
}

void ConferirCampos(const json& corpo, std::initializer_list<const char*> permitidos) {
  for (const auto& [chave, valor] : corpo.items()) {
    bool ok = false;
    // Keys are compared exactly, including case.
    for (const char* p : permitidos) ok = ok || chave == p;
    if (!ok) throw ErroDePedido("Campo desconhecido: \"" + chave + "\".");
  }
}

PedidoPagamento LerPagamento(const json& corpo) {
  ConferirCampos(corpo, {"valor", "parcelas", "forma", "cartao"});
  PedidoPagamento p;
  const json* v = Campo(corpo, "valor", true);
  const std::string erro = "O campo \"valor\" deve ser um número maior que zero, com até 2 casas decimais.";
  if (!v->is_number()) throw ErroDePedido(erro);
  // Integers pass the is_number check as well; ValorEmReaisValido then decides the positive value
  // with at most two decimals.
  p.valor = v->get<double>();
  if (!ValorEmReaisValido(p.valor)) throw ErroDePedido(erro);
  if (auto n = Inteiro(corpo, "parcelas", false, 1, 99)) p.parcelas = static_cast<std::int32_t>(*n);
  // Index 0, 1 or 2 is cast directly to TPagamento.
  if (auto f = Escolha(corpo, "forma", {"credito", "debito", "crediario"})) p.forma = static_cast<TPagamento>(*f);
  p.cartao = LerCartao(corpo);
  return p;
}

PedidoCancelamento LerCancelamento(const json& corpo) {
  ConferirCampos(corpo, {"senha", "numeroControle", "cartao"});
  PedidoCancelamento p;
  p.senha = U16(*Texto(corpo, "senha", true));
  p.numeroControle = U16(*Texto(corpo, "numeroControle", true));
  p.cartao = LerCartao(corpo);
  return p;
}

PedidoReimpressao LerReimpressao(const json& corpo) {
  ConferirCampos(corpo, {"via", "numeroControle"});
  PedidoReimpressao p;
  // The index is shifted by one: "todas" becomes TVia(1), "cliente" 2 and "loja" 3; with no via
  // the struct's default stays.
  if (auto v = Escolha(corpo, "via", {"todas", "cliente", "loja"})) p.via = static_cast<TVia>(*v + 1);
  p.numeroControle = Texto16(corpo, "numeroControle").value_or(u"");
  return p;
}

std::u16string LerComprovante(const json& corpo) {
  ConferirCampos(corpo, {"comprovante"});
  return U16(*Texto(corpo, "comprovante", true, kMaxComprovante));
}

PedidoExportacao LerExportacao(const json& corpo) {
  ConferirCampos(corpo, {"comprovante", "nome", "formato"});
  PedidoExportacao p;
  p.comprovante = U16(*Texto(corpo, "comprovante", true, kMaxComprovante));
  p.nome = Texto16(corpo, "nome").value_or(u"");
  if (auto f = Escolha(corpo, "formato", {"txt", "pdf"})) p.formato = *f == 0 ? meTXT : mePDF;
  return p;
}

std::int32_t LerMultiCartoes(const json& corpo) {
  ConferirCampos(corpo, {"cartoes"});
  return static_cast<std::int32_t>(*Inteiro(corpo, "cartoes", true, 2, 99));
}

PedidoResposta LerResposta(const json& corpo) {
  ConferirCampos(corpo, {"pergunta", "resposta"});
  PedidoResposta p;
  // Question ids go from 1 to 999999999999, the same twelve-digit limit that LerId applies.
  p.pergunta = *Inteiro(corpo, "pergunta", true, 1, 999999999999);
  p.resposta = *Texto(corpo, "resposta", true, 256);
  return p;
}

std::optional<std::int64_t> LerId(const std::string& texto) {
  // Rejects empty text, more than 12 characters and a leading zero, so "0" and "007" are not ids;
  // with at most 12 digits, n stays well inside int64.
  if (texto.empty() || texto.size() > 12 || texto[0] == '0') return std::nullopt;
  std::int64_t n = 0;
  for (char c : texto) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "42": n becomes 4, then 42.
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace vexa::servidor
