/*
 * Turns an `--acionador` command template into the arguments for one scripted step. DividirComando
 * splits the template into words and rejects bad `{marker}` names up front. ValoresDoPasso maps
 * each marker name to text taken from the case, attempt, step number, directory and the step's
 * JSON. ArgumentosDoAcionador then substitutes those values into every word except the program.
 */
#include "tools/vexa-homologacao/Acionador.h"

#include <set>
#include <utility>

#include "tools/vexa-homologacao/Juiz.h"

namespace vexa::homologacao {

using nlohmann::json;

namespace {

const std::set<std::string> kMarcadores = {"caso",   "tentativa", "passo", "n",        "acao",      "valor",
                                           "valores", "forma",    "parcelas", "controle", "via",      "dado",
                                           "respostas", "confirmar", "dir",   "passo-json"};

// Calls `f(nome, inicio, fim)` for each {nome} of `arg`.
template <typename F>
void ParaCadaMarcador(const std::string& arg, F f) {
  std::size_t i = 0;
  // An unclosed `{` ends the scan, so text after it is left as it is; a `{` between the braces
  // becomes part of the name.
  while ((i = arg.find('{', i)) != std::string::npos) {
    const std::size_t fim = arg.find('}', i);
    if (fim == std::string::npos) return;
    f(arg.substr(i + 1, fim - i - 1), i, fim);
    i = fim + 1;
  }
}

std::string Juntar(const json& lista, const char* separador) {
  std::string t;
  bool primeiro = true;  // an empty first item still takes its separator
  for (const json& v : lista)
    t += (std::exchange(primeiro, false) ? "" : separador) + (v.is_string() ? v.get<std::string>() : v.dump());
  return t;
}

}  // namespace

std::vector<std::string> DividirComando(const std::string& comando) {
  std::vector<std::string> args;
  std::string atual;
  bool emPalavra = false;
  char aspas = 0;
  for (std::size_t i = 0; i < comando.size(); ++i) {
    const char c = comando[i];
    // Inside quotes, blanks are kept; backslash escapes only `"` or `\`, and only within double
    // quotes.
    if (aspas) {
      if (c == aspas) aspas = 0;
      else if (aspas == '"' && c == '\\' && i + 1 < comando.size() && (comando[i + 1] == '"' || comando[i + 1] == '\\'))
        atual += comando[++i];
      else atual += c;
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (emPalavra) args.push_back(atual), atual.clear(), emPalavra = false;
      continue;
    }
    // An opening quote also marks a word, so `""` yields an empty argument, and quoted text joins
    // adjacent text: `a"b c"` gives `ab c`.
    emPalavra = true;
    if (c == '"' || c == '\'') aspas = c;
    else atual += c;
  }
  if (aspas) throw ErroDeCaso("Aspas sem fechamento em --acionador.");
  if (emPalavra) args.push_back(atual);
  if (args.empty()) throw ErroDeCaso("--acionador vazio.");
  // Markers are checked after splitting, so quoted markers are validated as well.
  for (std::size_t i = 0; i < args.size(); ++i)
    ParaCadaMarcador(args[i], [&](const std::string& nome, std::size_t, std::size_t) {
      if (i == 0) throw ErroDeCaso("O programa de --acionador não pode ter marcadores ({" + nome + "}).");
      if (kMarcadores.count(nome) == 0) throw ErroDeCaso("Marcador desconhecido em --acionador: {" + nome + "}.");
    });
  return args;
}

std::map<std::string, std::string> ValoresDoPasso(const std::string& caso, int tentativa, int passo, const json& p,
                                                   const std::string& dir) {
  std::map<std::string, std::string> v = {{"caso", caso},
                                          {"tentativa", std::to_string(tentativa)},
                                          {"passo", std::to_string(passo)},
                                          {"n", std::to_string(passo)},
                                          {"dir", dir},
                                          {"passo-json", p.dump()}};
  // Strings are used as they are and other JSON is dumped: valor 10.5 gives `10.5`.
  for (const char* campo : {"acao", "valor", "forma", "controle", "via", "dado"})
    if (p.contains(campo)) v[campo] = p[campo].is_string() ? p[campo].get<std::string>() : p[campo].dump();
  if (p.contains("parcelas")) v["parcelas"] = p["parcelas"].dump();
  if (p.contains("valores")) v["valores"] = Juntar(p["valores"], "+");
  if (p.contains("respostas")) v["respostas"] = Juntar(p["respostas"], "|");
  // `confirmar` is always set, so `{confirmar}` expands to `1` or `0` even when the step omits it.
  v["confirmar"] = p.value("confirmar", false) ? "1" : "0";
  return v;
}

std::vector<std::string> ArgumentosDoAcionador(const std::vector<std::string>& modelo,
                                               const std::map<std::string, std::string>& valores) {
  std::vector<std::string> args;
  for (std::size_t i = 0; i < modelo.size(); ++i) {
    // The program word is copied unchanged; DividirComando has already refused markers in it.
    if (i == 0) {
      args.push_back(modelo[0]);
      continue;
    }
    std::string saida;
    std::size_t copiado = 0;
    ParaCadaMarcador(modelo[i], [&](const std::string& nome, std::size_t inicio, std::size_t fim) {
      saida += modelo[i].substr(copiado, inicio - copiado);
      auto it = valores.find(nome);
      // A name missing from `valores` expands to nothing; for example, `{via}` on a step without
      // "via" becomes empty.
      if (it != valores.end()) saida += it->second;
      copiado = fim + 1;
    });
    args.push_back(saida + modelo[i].substr(copiado));
  }
  return args;
}

}  // namespace vexa::homologacao
