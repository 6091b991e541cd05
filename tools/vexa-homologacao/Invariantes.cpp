/*
 * Implements the four invariants checked on every attempt. Each one reads the per-source lines and
 * returns a ResultadoDeVerificacao built by Resultado, with the first offending line as evidence.
 * Campo and Lista read a line's field as text and split comma lists. SemPendencias and
 * SemCobrancaDupla walk the journal twice: first they collect the resolved or confirmed controls,
 * then they check the payments, so a resolution logged after its payment still counts.
 * VerificarInvariantes runs the four in a fixed order, and none depends on another.
 */
#include "tools/vexa-homologacao/Invariantes.h"

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace vexa::homologacao {

using nlohmann::json;

long long Centavos(const std::string& valor) {
  // Takes 1 to 9 integer digits, then optionally 1 or 2 decimals after '.' or ','.
  static const std::regex forma(R"(^(\d{1,9})(?:[.,](\d{1,2}))?$)");
  std::smatch m;
  if (!std::regex_match(valor, m, forma)) return -1;
  long long c = std::stoll(m[1].str()) * 100;
  // A single decimal digit means tenths: "12,5" -> 1200 + 50 = 1250, "12.34" -> 1234, "12" ->
  // 1200. "1.234" does not match and gives -1.
  if (m[2].matched) c += std::stoll(m[2].str()) * (m[2].length() == 1 ? 10 : 1);
  return c;
}

namespace {

// An empty text gives an empty list. "a,,b" keeps the empty middle item.
std::vector<std::string> Lista(const std::string& texto) {
  std::vector<std::string> itens;
  std::stringstream s(texto);
  std::string item;
  while (std::getline(s, item, ',')) itens.push_back(item);
  return itens;
}

std::string Campo(const Linha& l, const char* nome) {
  // A missing field reads as "". A non-string value reads as its JSON dump, so the number 1234
  // becomes "1234".
  if (!l.campos.contains(nome)) return "";
  const json& v = l.campos[nome];
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// With no deciding line, the file, line and text stay empty, and ComoJson then leaves out the
// evidence.
ResultadoDeVerificacao Resultado(std::string descricao, std::string esperado, const Linha* decisiva, bool ok) {
  ResultadoDeVerificacao r;
  r.descricao = std::move(descricao);
  r.esperado = std::move(esperado);
  r.resultado = ok;
  if (decisiva) {
    r.arquivo = decisiva->arquivo;
    r.linha = decisiva->numero;
    r.texto = decisiva->texto;
  }
  return r;
}

const std::vector<Linha>& Fonte(const Evidencias& ev, const char* nome) {
  // A source that was never read behaves as one with no lines.
  static const std::vector<Linha> vazia;
  auto it = ev.find(nome);
  return it == ev.end() ? vazia : it->second;
}

ResultadoDeVerificacao SemPendencias(const Evidencias& ev) {
  std::set<std::string> resolvidos;
  // The "controle" of a CONFIRMACAO or DESFAZIMENTO may list several controls separated by commas;
  // each one counts as resolved.
  for (const Linha& l : Fonte(ev, "diario")) {
    const std::string registro = Campo(l, "registro");
    if (registro == "CONFIRMACAO" || registro == "DESFAZIMENTO")
      for (const std::string& c : Lista(Campo(l, "controle"))) resolvidos.insert(c);
  }
  // This second pass makes journal order irrelevant. The first unresolved PAGAMENTO, in journal
  // order, is reported.
  for (const Linha& l : Fonte(ev, "diario"))
    if (Campo(l, "registro") == "PAGAMENTO" && resolvidos.count(Campo(l, "controle")) == 0)
      return Resultado("Invariante: nenhum pagamento pendente ao fim do caso",
                       "CONFIRMACAO ou DESFAZIMENTO do controle " + Campo(l, "controle"), &l, false);
  return Resultado("Invariante: nenhum pagamento pendente ao fim do caso",
                   "todo PAGAMENTO do diário confirmado ou desfeito", nullptr, true);
}

// Cents -> how many card payments of that amount the steps ask.
std::map<long long, int> ValoresPedidos(const Caso& caso) {
  std::map<long long, int> pedidos;
  for (const json& p : caso.definicao["passos"]) {
    // Each occurrence in a step adds one. A text that is not an amount counts under -1.
    if (p.contains("valor") && p["valor"].is_string()) ++pedidos[Centavos(p["valor"].get<std::string>())];
    if (p.contains("valores") && p["valores"].is_array())
      for (const json& v : p["valores"])
        if (v.is_string()) ++pedidos[Centavos(v.get<std::string>())];
  }
  return pedidos;
}

ResultadoDeVerificacao SemCobrancaDupla(const Caso& caso, const Evidencias& ev) {
  const std::string descricao = "Invariante: nenhuma cobrança em dobro";
  const std::map<long long, int> pedidos = ValoresPedidos(caso);
  // An amount no step asks for allows zero payments.
  auto permitido = [&](long long c) {
    auto it = pedidos.find(c);
    return it == pedidos.end() ? 0 : it->second;
  };
  std::map<long long, int> iniciados;
  for (const Linha& l : Fonte(ev, "transcricao")) {
    // Only these three calls count, and only when their "valor" is a JSON number.
    static const std::regex inicio("^Start(Credit|Debit|StoreCredit)Payment$");
    if (!std::regex_match(Campo(l, "chamada"), inicio) || !l.campos.contains("valor") ||
        !l.campos["valor"].is_number())
      continue;
    // The value is in whole units, so 12.34 -> llround(1234.0) = 1234 cents; the rounding absorbs
    // floating-point error.
    const long long c = std::llround(l.campos["valor"].get<double>() * 100);
    // Fails on the first start over the allowance. For example, if one step asks 12,34 and the
    // transcript starts two payments of 12.34, the second start is reported.
    if (++iniciados[c] > permitido(c))
      return Resultado(descricao, "no máximo " + std::to_string(permitido(c)) + " pagamento(s) iniciado(s) de " +
                                      std::to_string(c) + " centavos (os pedidos nos passos)", &l, false);
  }
  std::set<std::string> confirmados, estornados;
  for (const Linha& l : Fonte(ev, "diario")) {
    const std::string registro = Campo(l, "registro");
    if (registro == "CONFIRMACAO")
      for (const std::string& c : Lista(Campo(l, "controle"))) confirmados.insert(c);
    // An ESTORNO names a single original control, which is not split as a list.
    if (registro == "ESTORNO") estornados.insert(Campo(l, "original"));
  }
  std::map<long long, int> cobrados;
  for (const Linha& l : Fonte(ev, "diario")) {
    const std::string controle = Campo(l, "controle");
    // Counts only payments that are confirmed and not cancelled, each against the same allowance
    // as the starts.
    if (Campo(l, "registro") != "PAGAMENTO" || !confirmados.count(controle) || estornados.count(controle)) continue;
    const long long c = Centavos(Campo(l, "centavos")) / 100;  // centavos=1234 reads as 1234,00
    if (++cobrados[c] > permitido(c))
      return Resultado(descricao, "no máximo " + std::to_string(permitido(c)) + " pagamento(s) confirmado(s) de " +
                                      std::to_string(c) + " centavos", &l, false);
  }
  return Resultado(descricao, "cada valor pedido pago no máximo uma vez por passo", nullptr, true);
}

ResultadoDeVerificacao RespostasExplicitas(const Caso& caso, const Evidencias& ev) {
  const std::string descricao = "Invariante: perguntas respondidas pelo operador (sem resposta vazia)";
  // The card-number question always allows a blank, matched without case and with or without the
  // accent. A case adds its own patterns through "respostaVaziaPermitida".
  std::vector<std::regex> permitidas = {std::regex("Digite o Cart(a|ã)o", std::regex::icase)};
  if (caso.definicao.contains("respostaVaziaPermitida"))
    for (const json& r : caso.definicao["respostaVaziaPermitida"]) permitidas.emplace_back(r.get<std::string>());
  // Kept per process id, so the questions of interleaved processes do not mix.
  std::map<std::string, std::string> pergunta;  // pid -> the last question asked
  for (const Linha& l : Fonte(ev, "transcricao")) {
    const std::string pid = Campo(l, "pid");
    const std::string chamada = Campo(l, "chamada");
    // A NextIteration that carries "texto" updates the pending question. A SendAnswer with acao
    // "2" is a blank answer, which must match that question.
    if (chamada == "NextIteration" && l.campos.contains("texto")) pergunta[pid] = Campo(l, "texto");
    if (chamada != "SendAnswer" || Campo(l, "acao") != "2") continue;
    bool ok = false;
    for (const std::regex& r : permitidas) ok = ok || std::regex_search(pergunta[pid], r);
    if (!ok)
      return Resultado(descricao, "resposta digitada (acao 1) para \"" + pergunta[pid] + "\"", &l, false);
  }
  return Resultado(descricao, "nenhuma resposta vazia fora da pergunta do número do cartão", nullptr, true);
}

ResultadoDeVerificacao Simulador(const Caso& caso, int tentativa, const Evidencias& ev) {
  const std::string descricao = "Invariante: o provedor que respondeu foi o simulador (arquivo do caso lido)";
  for (const Linha& l : Fonte(ev, "transcricao"))
    if (Campo(l, "chamada") == "Caso" && Campo(l, "caso") == caso.id && Campo(l, "tentativa") == std::to_string(tentativa))
      return Resultado(descricao, "linha Caso " + caso.id + " tentativa " + std::to_string(tentativa), &l, true);
  return Resultado(descricao, "linha {\"chamada\":\"Caso\",\"caso\":\"" + caso.id + "\",\"tentativa\":" +
                                  std::to_string(tentativa) + "} na transcrição",
                   nullptr, false);
}

}  // namespace

std::vector<ResultadoDeInvariante> VerificarInvariantes(const Caso& caso, int tentativa, const Evidencias& ev) {
  // The ids and their order are fixed; each invariant is computed whether or not the others pass.
  return {{"sem-pendencias", SemPendencias(ev)},
          {"sem-cobranca-dupla", SemCobrancaDupla(caso, ev)},
          {"respostas-explicitas", RespostasExplicitas(caso, ev)},
          {"simulador", Simulador(caso, tentativa, ev)}};
}

}  // namespace vexa::homologacao
