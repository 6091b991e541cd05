/*
 * Evaluates declarative JSON checks against one attempt's evidence. Avaliar validates a check,
 * then either tries its "qualquer" alternatives in order or calls AvaliarSimples. AvaliarSimples
 * filters a source's lines with Satisfaz (field conditions) and EmOrdem (order against earlier
 * named matches), counts the matches against "esperado", and can test the time gaps with
 * ForaDoIntervalo. A passing check with "id" records its deciding line in casadas_, and "capturar"
 * writes values into the shared Capturas map. Later checks read both through "${X}" and
 * depoisDe/antesDe, so dependent checks must run later on the same Juiz.
 */
#include "tools/vexa-homologacao/Juiz.h"

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>

namespace vexa::homologacao {

using nlohmann::json;

nlohmann::json ResultadoDeVerificacao::ComoJson() const {
  // "modo" is always "verificado". The evidence is added only when a deciding line set the file.
  json r = {{"descricao", descricao}, {"modo", "verificado"}, {"resultado", resultado}, {"esperado", esperado}};
  if (!arquivo.empty()) r["evidencia"] = {{"arquivo", arquivo}, {"linha", linha}, {"texto", texto}};
  return r;
}

namespace {

// Any other key makes validation throw.
const std::set<std::string> kChavesDeVerificacao = {"id",      "descricao", "fonte",    "onde",     "depoisDe",
                                                    "antesDe", "esperado",  "ultima",   "capturar", "qualquer",
                                                    "intervalo"};
const std::set<std::string> kOperadores = {"regex", "lista", "diferente", "minimo", "maximo", "ausente"};

void Exigir(bool condicao, const std::string& mensagem) {
  if (!condicao) throw ErroDeCaso(mensagem);
}

// The text form of a field, as the line holds it.
std::string TextoDoCampo(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  // Integers print without a decimal point, so 1234 compares as "1234". Floats and other values go
  // through dump.
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  if (v.is_number_unsigned()) return std::to_string(v.get<unsigned long long>());
  return v.dump();
}

// The field `caminho` of a line: a member, or "a.b" for the member b of
// the object a (when the line has no member named "a.b" itself).
const json* Campo(const json& campos, const std::string& caminho) {
  // A literal member whose name contains the dot wins over the nested path.
  if (campos.contains(caminho)) return &campos[caminho];
  const json* atual = &campos;
  std::size_t inicio = 0;
  while (true) {
    const std::size_t ponto = caminho.find('.', inicio);
    const std::string parte = caminho.substr(inicio, ponto == std::string::npos ? std::string::npos : ponto - inicio);
    // Every segment must name a member of an object. For example, "dados.valor" on
    // {"dados":{"valor":5}} gives 5, but on {"dados":5} gives null.
    if (!atual->is_object() || !atual->contains(parte)) return nullptr;
    atual = &(*atual)[parte];
    if (ponto == std::string::npos) return atual;
    inicio = ponto + 1;
  }
}

// The whole text must be consumed: "12.5" -> 12.5, while "12,5" fails at the comma.
bool ComoNumero(const std::string& texto, double& numero) {
  if (texto.empty()) return false;
  char* fim = nullptr;
  numero = std::strtod(texto.c_str(), &fim);
  return fim && *fim == '\0';
}

// The defaults are minimo 1 and maximo -1 (no upper bound). Null or "existe" gives at least 1,
// "ausente" gives [0, 0], and {"exatamente":2} gives [2, 2] and ignores any other key.
std::string Contagem(const json& esperado, long long& minimo, long long& maximo) {
  minimo = 1;
  maximo = -1;
  if (esperado.is_null() || esperado == "existe") return "existe";
  if (esperado == "ausente") {
    minimo = 0;
    maximo = 0;
    return "ausente";
  }
  if (esperado.contains("exatamente")) {
    minimo = maximo = esperado["exatamente"].get<long long>();
    return "exatamente " + std::to_string(minimo);
  }
  if (esperado.contains("minimo")) minimo = esperado["minimo"].get<long long>();
  else minimo = 0;
  if (esperado.contains("maximo")) maximo = esperado["maximo"].get<long long>();
  std::string t;
  if (esperado.contains("minimo")) t += "no mínimo " + std::to_string(minimo);
  if (esperado.contains("maximo")) t += std::string(t.empty() ? "" : ", ") + "no máximo " + std::to_string(maximo);
  return t;
}

// Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian).
long long DiasDesde1970(long long y, unsigned m, unsigned d) {
  // Counts years from March so that the leap day falls last. Check with 1970-01-01: y = 1969, era
  // = 4, yoe = 369, doy = 306, doe = 135080, and 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Rounds down for negative years, so each era starts at a multiple of 400.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Shifts months so that March is 0; (153*mp + 2)/5 gives the day of the year on which the month
  // starts.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// A line's "ts" ("2026-12-13T17:50:01.123") in milliseconds; false when it
// has none or it is not in that form.
bool Milissegundos(const json& campos, long long& ms) {
  if (!campos.is_object() || !campos.contains("ts") || !campos["ts"].is_string()) return false;
  const std::string ts = campos["ts"];
  static const std::regex forma(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{3})$)");
  std::smatch m;
  if (!std::regex_match(ts, m, forma)) return false;
  auto n = [&](int i) { return std::stoll(m[i].str()); };
  // Days up to 31 are accepted in any month, and second 60 is allowed. The stamp has no time zone,
  // so only differences between stamps are meaningful.
  if (n(2) < 1 || n(2) > 12 || n(3) < 1 || n(3) > 31 || n(4) > 23 || n(5) > 59 || n(6) > 60) return false;
  const long long dias = DiasDesde1970(n(1), static_cast<unsigned>(n(2)), static_cast<unsigned>(n(3)));
  // For example, 1970-01-02T00:00:01.500 -> (1*24*60)*60000 + 1000 + 500 = 86401500.
  ms = ((dias * 24 + n(4)) * 60 + n(5)) * 60000 + n(6) * 1000 + n(7);
  return true;
}

std::string DescreverOnde(const json& onde) {
  std::string t;
  // An operator object prints as "campo op value", a scalar as "campo=value". For example,
  // {"registro":"PAGAMENTO","centavos":{"minimo":100}} -> "registro=PAGAMENTO, centavos minimo
  // 100".
  for (const auto& [campo, valor] : onde.items()) {
    if (!t.empty()) t += ", ";
    if (valor.is_object()) {
      t += campo + " " + valor.begin().key() + " " + TextoDoCampo(valor.begin().value());
    } else {
      t += campo + "=" + TextoDoCampo(valor);
    }
  }
  return t;
}

}  // namespace

void ValidarVerificacao(const json& v) {
  Exigir(v.is_object(), "uma verificação deve ser um objeto");
  for (const auto& [chave, _] : v.items())
    Exigir(kChavesDeVerificacao.count(chave) == 1, "chave desconhecida na verificação: \"" + chave + "\"");
  Exigir(v.contains("descricao") && v["descricao"].is_string(), "verificação sem \"descricao\"");
  // With "qualquer", the outer keys other than the description are not checked further; each
  // alternative is validated as a full check.
  if (v.contains("qualquer")) {
    Exigir(v["qualquer"].is_array() && !v["qualquer"].empty(), "\"qualquer\" deve ser uma lista não vazia");
    for (const json& alternativa : v["qualquer"]) ValidarVerificacao(alternativa);
    return;
  }
  Exigir(v.contains("fonte") && v["fonte"].is_string(), "verificação sem \"fonte\": " + v["descricao"].dump());
  bool conhecida = false;
  for (const std::string& f : NomesDeFontes()) conhecida = conhecida || v["fonte"] == f;
  Exigir(conhecida, "fonte desconhecida: " + v["fonte"].dump());
  if (v.contains("onde")) {
    Exigir(v["onde"].is_object(), "\"onde\" deve ser um objeto");
    for (const auto& [campo, valor] : v["onde"].items()) {
      if (!valor.is_object()) {
        Exigir(!valor.is_array() && !valor.is_null(), "valor inválido para o campo \"" + campo + "\"");
        continue;
      }
      // An operator object must hold exactly one known operator.
      Exigir(valor.size() == 1 && kOperadores.count(valor.begin().key()) == 1,
             "operador inválido para o campo \"" + campo + "\" (use regex, lista, diferente, minimo, maximo ou ausente)");
      if (valor.contains("regex")) {
        try {
          // Captures ("${X}") are substituted before use.
          std::regex teste(std::regex_replace(valor["regex"].get<std::string>(), std::regex(R"(\$\{[^}]*\})"), "0"));
        } catch (const std::exception&) {
          throw ErroDeCaso("expressão regular inválida no campo \"" + campo + "\"");
        }
      }
    }
  }
  if (v.contains("esperado")) {
    const json& e = v["esperado"];
    // Each key of an object expectation must be exatamente, minimo or maximo, with an integer
    // value.
    const bool valido = e == "existe" || e == "ausente" ||
                        (e.is_object() && !e.empty() && [&] {
                          for (const auto& [k, n] : e.items())
                            if ((k != "exatamente" && k != "minimo" && k != "maximo") || !n.is_number_integer()) return false;
                          return true;
                        }());
    Exigir(valido, "\"esperado\" inválido: " + e.dump());
  }
  for (const char* chave : {"depoisDe", "antesDe", "id"})
    if (v.contains(chave)) Exigir(v[chave].is_string(), std::string("\"") + chave + "\" deve ser um texto");
  if (v.contains("intervalo")) {
    const json& i = v["intervalo"];
    // "minimoMs" is required and must be a non-negative integer; the only other key allowed is a
    // text "desde".
    bool valido = i.is_object() && i.contains("minimoMs") && i["minimoMs"].is_number_integer() &&
                  i["minimoMs"].get<long long>() >= 0;
    if (valido)
      for (const auto& [k, x] : i.items()) valido = valido && (k == "minimoMs" || (k == "desde" && x.is_string()));
    Exigir(valido, "\"intervalo\" inválido (use {\"minimoMs\": N} e, se quiser, \"desde\": \"id\"): " + i.dump());
  }
  if (v.contains("capturar")) {
    Exigir(v["capturar"].is_object(), "\"capturar\" deve ser um objeto");
    // A capture is either a field name or {campo, regex}; Capturar takes the first group of the
    // regex.
    for (const auto& [nome, de] : v["capturar"].items())
      Exigir(de.is_string() || (de.is_object() && de.contains("campo") && de.contains("regex")),
             "captura inválida: \"" + nome + "\"");
  }
}

// Keeps references, so the evidence and the captures must outlive the Juiz.
Juiz::Juiz(const Evidencias& evidencias, Capturas& capturas) : evidencias_(evidencias), capturas_(capturas) {}

ResultadoDeVerificacao Juiz::Avaliar(const json& v) {
  // Runs at every level, so Avaliar's recursion validates each alternative again.
  ValidarVerificacao(v);
  if (!v.contains("qualquer")) return AvaliarSimples(v);
  ResultadoDeVerificacao primeira;
  std::string esperados;
  bool temPrimeira = false;
  for (const json& alternativa : v["qualquer"]) {
    // Each alternative is evaluated in full, so a passing one records its "id" and captures.
    // Alternatives after the first pass are never evaluated.
    ResultadoDeVerificacao r = Avaliar(alternativa);
    // Joins the expectations of every alternative tried so far with " OU ".
    esperados += std::string(esperados.empty() ? "" : " OU ") + r.esperado;
    if (r.resultado) {
      r.descricao = Descrever(v["descricao"].get<std::string>());
      r.esperado = esperados;
      return r;
    }
    // When none passes, the evidence comes from the first alternative.
    if (!temPrimeira) primeira = r, temPrimeira = true;
  }
  primeira.descricao = Descrever(v["descricao"].get<std::string>());
  primeira.esperado = esperados;
  primeira.resultado = false;
  return primeira;
}

// Replaces each "${X}" with its capture. An unknown name is dropped from the output and reported
// in `falta`, which keeps the last such name. An unclosed "${" stays as text. With X=42, "CONTROLE
// ${X}" -> "CONTROLE 42".
std::string Juiz::Substituir(const std::string& texto, std::string& falta) const {
  std::string saida;
  std::size_t i = 0;
  while (i < texto.size()) {
    const std::size_t abre = texto.find("${", i);
    if (abre == std::string::npos) break;
    const std::size_t fecha = texto.find('}', abre);
    if (fecha == std::string::npos) break;
    saida += texto.substr(i, abre - i);
    const std::string nome = texto.substr(abre + 2, fecha - abre - 2);
    auto it = capturas_.find(nome);
    if (it == capturas_.end()) falta = nome;
    else saida += it->second;
    i = fecha + 1;
  }
  return saida + texto.substr(i);
}

std::string Juiz::Descrever(const std::string& texto) const {
  std::string falta;
  const std::string substituido = Substituir(texto, falta);
  // The missing name stays local here, so a description never fails a check; it is only left as
  // written.
  return falta.empty() ? substituido : texto;
}

bool Juiz::Satisfaz(const Linha& linha, const json& onde, std::string& falta) const {
  for (const auto& [campo, condicao] : onde.items()) {
    const json* achado = Campo(linha.campos, campo);
    // {"ausente": true} passes only when the field is missing; {"ausente": false} passes only when
    // it is present.
    if (condicao.is_object() && condicao.contains("ausente")) {
      if ((achado != nullptr) == condicao["ausente"].get<bool>()) return false;
      continue;
    }
    if (!achado) return false;
    const std::string valor = TextoDoCampo(*achado);
    if (!condicao.is_object()) {
      // Text conditions get captures substituted; other scalars compare by their text form.
      const std::string esperado = condicao.is_string() ? Substituir(condicao.get<std::string>(), falta)
                                                        : TextoDoCampo(condicao);
      double a = 0, b = 0;
      if (valor == esperado) continue;
      // Numeric equality applies only when the condition is not a string: 12.5 matches the text
      // "12.50", but "12.5" requires the exact text.
      if (!condicao.is_string() && ComoNumero(valor, a) && ComoNumero(esperado, b) && a == b) continue;
      return false;
    }
    const std::string op = condicao.begin().key();
    const json& arg = condicao.begin().value();
    const std::string alvo = arg.is_string() ? Substituir(arg.get<std::string>(), falta) : TextoDoCampo(arg);
    if (op == "regex") {
      // The pattern is compiled for each line after substitution and searched for, not fully
      // matched.
      if (!std::regex_search(valor, std::regex(alvo))) return false;
    } else if (op == "lista") {
      std::stringstream itens(valor);
      std::string item;
      bool achou = false;
      while (std::getline(itens, item, ',')) achou = achou || item == alvo;
      if (!achou) return false;
    } else if (op == "diferente") {
      if (valor == alvo) return false;
    } else {
      double a = 0, b = 0;
      if (!ComoNumero(valor, a) || !ComoNumero(alvo, b)) return false;
      // Both bounds are inclusive. A non-numeric field or argument fails.
      if (op == "minimo" ? a < b : a > b) return false;
    }
  }
  return true;
}

bool Juiz::EmOrdem(const std::string& fonte, std::size_t indice, const json& v) const {
  for (const char* chave : {"depoisDe", "antesDe"}) {
    if (!v.contains(chave)) continue;
    const bool depois = std::string(chave) == "depoisDe";
    // The referenced id must belong to a check that passed earlier; otherwise no line is in order.
    auto it = casadas_.find(v[chave].get<std::string>());
    if (it == casadas_.end()) return false;
    const Casada& ref = it->second;
    if (ref.fonte == fonte) {
      // Within one source, the line must come strictly after or before the reference by index.
      if (depois ? indice <= ref.indice : indice >= ref.indice) return false;
      continue;
    }
    const json& a = evidencias_.at(fonte)[indice].campos;
    const json& b = evidencias_.at(ref.fonte)[ref.indice].campos;
    if (!a.contains("ts") || !b.contains("ts") || !a["ts"].is_string() || !b["ts"].is_string()) return false;
    const std::string ta = a["ts"], tb = b["ts"];
    // Across sources, the "ts" texts are compared as strings, which orders the fixed-width stamps.
    // Equal stamps are in neither order.
    if (depois ? ta <= tb : ta >= tb) return false;
  }
  return true;
}

std::size_t Juiz::ForaDoIntervalo(const std::string& fonte, const std::vector<std::size_t>& casadas,
                                  const json& intervalo, std::string& motivo) const {
  const long long minimo = intervalo["minimoMs"].get<long long>();
  const std::vector<Linha>& linhas = evidencias_.at(fonte);
  long long anterior = 0;
  bool temAnterior = false;
  if (intervalo.contains("desde")) {
    auto it = casadas_.find(intervalo["desde"].get<std::string>());
    // The "desde" line must have a valid stamp. Otherwise the failure is reported at index
    // casadas.size(), so the interval picks no deciding line.
    if (it == casadas_.end() || !Milissegundos(evidencias_.at(it->second.fonte)[it->second.indice].campos, anterior)) {
      motivo = "sem a linha de \"" + intervalo["desde"].get<std::string>() + "\" com data e hora";
      return casadas.size();
    }
    temAnterior = true;
  }
  // For example, one match without "desde" leaves no gap, which counts as a failure.
  if (casadas.size() + (temAnterior ? 1 : 0) < 2) {
    motivo = "nenhum intervalo a medir";
    return casadas.size();
  }
  for (std::size_t i = 0; i < casadas.size(); ++i) {
    long long agora = 0;
    if (!Milissegundos(linhas[casadas[i]].campos, agora)) {
      motivo = "linha sem data e hora";
      return i;
    }
    // The first match is measured only when "desde" gave a previous stamp. With minimoMs 1000,
    // stamps at ...:00.000 and ...:00.800 leave a gap of 800 ms, and index 1 is returned.
    if (temAnterior && agora - anterior < minimo) {
      motivo = "intervalo de " + std::to_string(agora - anterior) + " ms";
      return i;
    }
    anterior = agora;
    temAnterior = true;
  }
  return casadas.size();
}

void Juiz::Capturar(const Linha& linha, const json& capturar) {
  for (const auto& [nome, de] : capturar.items()) {
    const std::string campo = de.is_string() ? de.get<std::string>() : de["campo"].get<std::string>();
    const json* achado = Campo(linha.campos, campo);
    // A missing field leaves any earlier capture of that name unchanged.
    if (!achado) continue;
    const std::string valor = TextoDoCampo(*achado);
    if (de.is_string()) {
      capturas_[nome] = valor;
      continue;
    }
    std::smatch m;
    // Takes group 1, so the regex needs a capture group. When nothing matches, the earlier value
    // is kept.
    if (std::regex_search(valor, m, std::regex(de["regex"].get<std::string>())) && m.size() > 1)
      capturas_[nome] = m[1].str();
  }
}

ResultadoDeVerificacao Juiz::AvaliarSimples(const json& v) {
  ResultadoDeVerificacao r;
  r.descricao = Descrever(v["descricao"].get<std::string>());
  const std::string fonte = v["fonte"].get<std::string>();
  // Without "onde", every line of the source matches.
  const json onde = v.value("onde", json::object());
  long long minimo = 1, maximo = -1;
  const std::string quantos = Contagem(v.value("esperado", json()), minimo, maximo);
  r.esperado = fonte + ": " + DescreverOnde(onde) + " (" + quantos + ")";
  std::string falta;
  std::vector<std::size_t> casadas;
  auto it = evidencias_.find(fonte);
  if (it != evidencias_.end()) {
    for (std::size_t i = 0; i < it->second.size(); ++i)
      if (Satisfaz(it->second[i], onde, falta) && EmOrdem(fonte, i, v)) casadas.push_back(i);
  }
  // A reference to an id that never matched is reported as missing too, and overwrites a missing
  // capture's name.
  for (const char* chave : {"depoisDe", "antesDe"})
    if (v.contains(chave) && casadas_.count(v[chave].get<std::string>()) == 0)
      falta = "linha de \"" + v[chave].get<std::string>() + "\"";
  // A missing capture or reference fails before counting, with no evidence.
  if (!falta.empty()) {
    r.resultado = false;
    r.esperado += " — falta a captura " + falta;
    return r;
  }
  const long long n = static_cast<long long>(casadas.size());
  r.resultado = n >= minimo && (maximo < 0 || n <= maximo);
  std::size_t foraDoIntervalo = casadas.size();
  if (v.contains("intervalo")) {
    const long long minimoMs = v["intervalo"]["minimoMs"].get<long long>();
    r.esperado += ", intervalo de no mínimo " + std::to_string(minimoMs) + " ms" +
                  (v["intervalo"].contains("desde") ? " desde \"" + v["intervalo"]["desde"].get<std::string>() + "\"" : "");
    std::string motivo;
    if (it != evidencias_.end()) foraDoIntervalo = ForaDoIntervalo(fonte, casadas, v["intervalo"], motivo);
    else motivo = "nenhum intervalo a medir";
    // `motivo` stays empty only when every gap is long enough; a failed interval overrides a
    // passing count.
    if (!motivo.empty()) {
      r.resultado = false;
      r.esperado += " — " + motivo;
    }
  }
  // With no matches there is no evidence, and neither an id nor captures are recorded.
  if (casadas.empty()) return r;
  // The deciding line: the one matched (or the first one too many, or the
  // first one too close to the line before it).
  std::size_t decisiva = v.value("ultima", false) ? casadas.back() : casadas.front();
  // For example, with maximo 1 and three matches, casadas[1] is the deciding line: the first one
  // too many.
  if (maximo >= 0 && n > maximo) decisiva = casadas[static_cast<std::size_t>(maximo)];
  else if (foraDoIntervalo < casadas.size()) decisiva = casadas[foraDoIntervalo];
  const Linha& l = it->second[decisiva];
  r.arquivo = l.arquivo;
  r.linha = l.numero;
  r.texto = l.texto;
  // Only a passing check registers its id, on the deciding line; with "ultima" that is the last
  // match.
  if (r.resultado && v.contains("id")) casadas_[v["id"].get<std::string>()] = Casada{fonte, decisiva};
  // Captures are read from the same deciding line.
  if (r.resultado && v.contains("capturar")) Capturar(l, v["capturar"]);
  return r;
}

}  // namespace vexa::homologacao
