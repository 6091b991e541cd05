/*
 * Splits each evidence file into lines and turns every line into a JSON object of fields, chosen
 * by the line's source. AcrescentarTexto is the entry point: it cuts the text at newlines, numbers
 * the lines and calls CamposDaLinha for each one. CamposDaLinha parses the sources that hold JSON
 * lines, splits the journal-style records on ';', and keeps only the raw text for the other
 * sources. Lines pile up per source in the Evidencias map, in the order of the calls.
 */
#include "tools/vexa-homologacao/Evidencia.h"

namespace vexa::homologacao {

const std::vector<std::string>& NomesDeFontes() {
  // Built once on the first call; ValidarVerificacao accepts a check's "fonte" only if it appears
  // in this list.
  static const std::vector<std::string> nomes = {"diario",    "transcricao", "chamadas", "log",
                                                 "excecoes", "operacoes",   "impressoes", "queda"};
  return nomes;
}

namespace {

// Sources in which each line is its own JSON document.
bool ELinhaJson(const std::string& fonte) {
  return fonte == "transcricao" || fonte == "chamadas" || fonte == "impressoes" || fonte == "queda";
}

// Sources written as `KIND;k=v;...;fim` records.
bool ERegistro(const std::string& fonte) { return fonte == "diario" || fonte == "operacoes"; }

// `KIND;k=v;...;fim`: the kind and every key; a line without the closing
// `fim` (torn by a crash) gives {}.
nlohmann::json CamposDoRegistro(const std::string& texto) {
  nlohmann::json campos = nlohmann::json::object();
  std::vector<std::string> partes;
  std::size_t inicio = 0;
  while (true) {
    const std::size_t fim = texto.find(';', inicio);
    // Every segment becomes a part, including the one after the last ';'. For example
    // "PAGAMENTO;controle=7;fim" gives ["PAGAMENTO", "controle=7", "fim"].
    partes.push_back(texto.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio));
    if (fim == std::string::npos) break;
    inicio = fim + 1;
  }
  if (partes.size() < 2 || partes.back() != "fim") return campos;
  campos["registro"] = partes.front();
  // Skips the kind and the closing `fim`.
  for (std::size_t i = 1; i + 1 < partes.size(); ++i) {
    const std::size_t igual = partes[i].find('=');
    // A part without '=' is dropped. The value starts after the first '=', so "a=b=c" gives a ->
    // "b=c". A repeated key keeps its last value.
    if (igual == std::string::npos) continue;
    campos[partes[i].substr(0, igual)] = partes[i].substr(igual + 1);
  }
  return campos;
}

}  // namespace

nlohmann::json CamposDaLinha(const std::string& fonte, const std::string& texto) {
  nlohmann::json campos = nlohmann::json::object();
  if (ELinhaJson(fonte)) {
    // With exceptions off, malformed text gives a discarded value. The is_object test rejects it,
    // along with arrays and scalars, which leaves {}.
    nlohmann::json lido = nlohmann::json::parse(texto, nullptr, false);
    if (lido.is_object()) campos = std::move(lido);
  } else if (ERegistro(fonte)) {
    campos = CamposDoRegistro(texto);
  }
  // Set after parsing, so it overwrites any "_linha" member of a JSON line.
  campos["_linha"] = texto;
  return campos;
}

void AcrescentarTexto(Evidencias& ev, const std::string& fonte, const std::string& arquivo,
                      const std::string& conteudo) {
  // operator[] creates the source's entry even when the content yields no lines.
  std::vector<Linha>& linhas = ev[fonte];
  int numero = 0;
  std::size_t inicio = 0;
  while (inicio < conteudo.size()) {
    std::size_t fim = conteudo.find('\n', inicio);
    if (fim == std::string::npos) fim = conteudo.size();
    std::string texto = conteudo.substr(inicio, fim - inicio);
    // Drops the '\r' of CRLF line endings.
    if (!texto.empty() && texto.back() == '\r') texto.pop_back();
    ++numero;
    inicio = fim + 1;
    if (texto.empty()) continue;
    // The power-loss file is one JSON document that may span lines.
    if (fonte == "queda") {
      // On the first non-empty line, takes the whole content, leading blank lines included, under
      // that line's number, and ends the loop.
      texto = conteudo;
      inicio = conteudo.size();
    }
    linhas.push_back(Linha{arquivo, numero, texto, CamposDaLinha(fonte, texto)});
  }
}

}  // namespace vexa::homologacao
