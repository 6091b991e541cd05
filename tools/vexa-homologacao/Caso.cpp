/*
 * Turns case documents into validated Caso values and answers questions about a set of them.
 * LerCaso checks a document's shape, throwing ErroDeCaso with the source name in the message.
 * CarregarCasos feeds each embedded file, then each *.json of an extra directory, through LerCaso:
 * a later file with the same id replaces the earlier case, and the result is sorted by id. The
 * remaining functions work on that sorted list. They select ids by list and range, hash the
 * definitions, find a case by id, and work out the administrator password the cases use.
 */
#include "tools/vexa-homologacao/CaminhosUtf8.h"
#include "tools/vexa-homologacao/Caso.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tools/vexa-homologacao/CasosEmbutidos.h"
#include "tools/vexa-homologacao/Juiz.h"
#include "tools/vexa-homologacao/relatorio/Sha256.h"

namespace vexa::homologacao {

using nlohmann::json;

// A function-local static, so the returned reference stays valid for the whole program;
// ValidarPasso rejects any "acao" not listed here.
const std::vector<std::string>& AcoesConhecidas() {
  static const std::vector<std::string> acoes = {"autenticar", "pagar",   "cancelar", "reimprimir", "multicartoes",
                                                 "pinpad",     "reiniciar-pdv", "configurar", "manual"};
  return acoes;
}

namespace {

// The only top-level keys a case may have; any other key, such as a misspelt one, makes LerCaso
// throw instead of being ignored.
const std::set<std::string> kChaves = {"id",        "titulo",   "fontes",       "porque",    "precisa",
                                       "arquivoCaso", "passos", "capturas",     "verificacoes", "atestados",
                                       "respostaVaziaPermitida", "autoteste"};
const std::set<std::string> kChavesDePasso = {"texto", "acao", "valor", "valores", "forma", "parcelas",
                                              "controle", "senha", "via", "dado", "respostas", "confirmar",
                                              "configuracao", "arquivoCaso"};

// Builds messages of the form: Caso "H04.json" inválido: falta "titulo".
void Exigir(bool condicao, const std::string& origem, const std::string& mensagem) {
  if (!condicao) throw ErroDeCaso("Caso \"" + origem + "\" inválido: " + mensagem);
}

void ValidarPasso(const json& p, const std::string& origem) {
  Exigir(p.is_object(), origem, "cada passo deve ser um objeto");
  for (const auto& [k, _] : p.items()) Exigir(kChavesDePasso.count(k) == 1, origem, "chave desconhecida no passo: \"" + k + "\"");
  Exigir(p.contains("texto") && p["texto"].is_string(), origem, "passo sem \"texto\"");
  Exigir(p.contains("acao") && p["acao"].is_string(), origem, "passo sem \"acao\"");
  const auto& acoes = AcoesConhecidas();
  Exigir(std::find(acoes.begin(), acoes.end(), p["acao"].get<std::string>()) != acoes.end(), origem,
         "ação desconhecida: " + p["acao"].dump());
  if (p.contains("arquivoCaso")) Exigir(p["arquivoCaso"].is_object(), origem, "\"arquivoCaso\" do passo deve ser um objeto");
  if (p.contains("configuracao")) {
    Exigir(p["configuracao"].is_object(), origem, "\"configuracao\" deve ser um objeto");
    for (const auto& [chave, valor] : p["configuracao"].items()) {
      // Configuration keys must look like SECTION.Key, e.g. "TEF.NumeroPDV" passes while
      // "tef.NumeroPDV" and "TEF_NumeroPDV" fail. Values must be single-line strings.
      Exigir(std::regex_match(chave, std::regex("[A-Z]+\\.[A-Za-z]+")), origem, "chave de configuração inválida: " + chave);
      Exigir(valor.is_string() && valor.get<std::string>().find_first_of("\r\n") == std::string::npos, origem,
             "valor de configuração inválido em " + chave);
    }
  }
  if (p.contains("respostas")) {
    Exigir(p["respostas"].is_array(), origem, "\"respostas\" deve ser uma lista");
    for (const json& r : p["respostas"]) Exigir(r.is_string(), origem, "cada resposta deve ser um texto");
  }
}

}  // namespace

Caso LerCaso(const std::string& texto, const std::string& origem) {
  // Parsing with exceptions off turns malformed JSON into a discarded value, which is not an
  // object. The next check then reports it as an invalid case instead of letting a parse exception
  // escape.
  json d = json::parse(texto, nullptr, false);
  Exigir(d.is_object(), origem, "o conteúdo não é um objeto JSON");
  for (const auto& [k, _] : d.items()) Exigir(kChaves.count(k) == 1, origem, "chave desconhecida: \"" + k + "\"");
  // An uppercase letter followed by 1 to 9 uppercase letters or digits: "H04" and "H100" pass,
  // "H", "h04" and "H-4" fail.
  Exigir(d.contains("id") && d["id"].is_string() && std::regex_match(d["id"].get<std::string>(), std::regex("[A-Z][A-Z0-9]{1,9}")),
         origem, "\"id\" deve ser como H01");
  Exigir(d.contains("titulo") && d["titulo"].is_string(), origem, "falta \"titulo\"");
  Exigir(d.contains("passos") && d["passos"].is_array() && !d["passos"].empty(), origem, "falta \"passos\"");
  for (const json& p : d["passos"]) ValidarPasso(p, origem);
  // ValidarVerificacao's own ErroDeCaso is rethrown through Exigir, so the message also names the
  // case's source.
  for (const char* lista : {"capturas", "verificacoes"}) {
    if (!d.contains(lista)) continue;
    Exigir(d[lista].is_array(), origem, std::string("\"") + lista + "\" deve ser uma lista");
    for (const json& v : d[lista]) {
      try {
        ValidarVerificacao(v);
      } catch (const ErroDeCaso& e) {
        Exigir(false, origem, e.what());
      }
    }
  }
  if (d.contains("arquivoCaso")) Exigir(d["arquivoCaso"].is_object(), origem, "\"arquivoCaso\" deve ser um objeto");
  // These three lists must hold only strings; any of them may be absent.
  for (const char* lista : {"atestados", "fontes", "respostaVaziaPermitida"}) {
    if (!d.contains(lista)) continue;
    Exigir(d[lista].is_array(), origem, std::string("\"") + lista + "\" deve ser uma lista");
    for (const json& t : d[lista]) Exigir(t.is_string(), origem, std::string("\"") + lista + "\" deve ter só textos");
  }
  // The whole validated document is kept as `definicao`, so later code reads steps and checks from
  // it directly.
  return Caso{d["id"].get<std::string>(), d["titulo"].get<std::string>(), d};
}

std::vector<Caso> CarregarCasos(const std::string& diretorioExtra) {
  std::vector<Caso> casos;
  std::size_t quantos = 0;
  // Built-in cases come first; their file names serve as the source in error messages.
  const CasoEmbutido* embutidos = CasosEmbutidos(quantos);
  for (std::size_t i = 0; i < quantos; ++i)
    casos.push_back(LerCaso(std::string(reinterpret_cast<const char*>(embutidos[i].dados), embutidos[i].tamanho),
                            embutidos[i].nome));
  if (!diretorioExtra.empty()) {
    namespace fs = std::filesystem;
    const fs::path dir = Path(diretorioExtra);
    std::error_code erro;
    // The error_code overloads do not throw. A directory that cannot be listed simply yields no
    // files after this check.
    if (!fs::is_directory(dir, erro)) throw ErroDeCaso("Diretório de casos não encontrado: " + diretorioExtra);
    std::vector<fs::path> arquivos;
    for (const auto& e : fs::directory_iterator(dir, erro))
      if (e.path().extension() == ".json") arquivos.push_back(e.path());
    // Sorting by path makes replacement deterministic: if two files in the directory share an id,
    // the one later in path order wins.
    std::sort(arquivos.begin(), arquivos.end());
    for (const fs::path& a : arquivos) {
      std::ifstream in(a, std::ios::binary);
      std::stringstream texto;
      texto << in.rdbuf();
      Caso c = LerCaso(texto.str(), Utf8(a.filename()));
      auto it = std::find_if(casos.begin(), casos.end(), [&](const Caso& x) { return x.id == c.id; });
      // A file whose id is already loaded replaces that case in place, whether it came from the
      // built-ins or from an earlier file.
      if (it != casos.end()) *it = std::move(c);
      else casos.push_back(std::move(c));
    }
  }
  // The order is by string comparison of the ids, e.g. "H09" < "H10" < "H100" < "H11".
  std::sort(casos.begin(), casos.end(), [](const Caso& a, const Caso& b) { return a.id < b.id; });
  return casos;
}

std::string ImpressaoDosCasos(const std::vector<Caso>& casos) {
  std::string tudo;
  // One serialized definition per line, hashed together in the given order. nlohmann::json keeps
  // object keys sorted and dump() adds no whitespace, so formatting and key order in the source
  // file do not change the result.
  for (const Caso& c : casos) tudo += c.definicao.dump() + "\n";
  return Sha256Hex(tudo);
}

// The pointer points into `casos` and is valid only while that vector is unchanged.
const Caso* BuscarCaso(const std::vector<Caso>& casos, const std::string& id) {
  for (const Caso& c : casos)
    if (c.id == id) return &c;
  return nullptr;
}

// Ranges are by catalogue position, not by number. With catalogue H01…H14, "H03-H01" throws and
// "H01-H03,H02" yields H01,H02,H03 once each. An empty item, as in "H01,,H02", is rejected.
std::vector<std::string> SelecionarCasos(const std::vector<Caso>& casos, const std::string& lista) {
  std::vector<std::string> ids;
  for (const Caso& c : casos) ids.push_back(c.id);
  if (lista.empty()) return ids;
  std::set<std::string> escolhidos;
  std::stringstream partes(lista);
  std::string parte;
  auto posicao = [&](const std::string& id) {
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) throw ErroDeCaso("Caso desconhecido: \"" + id + "\" (veja vexa-homologacao listar).");
    return static_cast<std::size_t>(it - ids.begin());
  };
  while (std::getline(partes, parte, ',')) {
    if (parte.empty()) throw ErroDeCaso("Lista de casos inválida: \"" + lista + "\" (use, por exemplo, H01-H12,H14).");
    // Ids cannot contain '-', so the first dash always separates the two ends of a range.
    const std::size_t traco = parte.find('-');
    if (traco == std::string::npos) {
      escolhidos.insert(ids[posicao(parte)]);
      continue;
    }
    const std::size_t de = posicao(parte.substr(0, traco)), ate = posicao(parte.substr(traco + 1));
    if (de > ate) throw ErroDeCaso("Intervalo de casos invertido: \"" + parte + "\".");
    for (std::size_t i = de; i <= ate; ++i) escolhidos.insert(ids[i]);
  }
  std::vector<std::string> saida;
  for (const std::string& id : ids)
    if (escolhidos.count(id)) saida.push_back(id);
  return saida;
}

// Cases are visited in the order of `ids`, and the case-level and step-level "arquivoCaso" objects
// are gathered while the steps are scanned. The first case that configures a non-empty
// simulador.senhaAdministrador decides at once. Otherwise the most-typed cancellation password
// wins. For example, "111111" typed once and "222222" typed twice gives "222222".
std::string SenhaDoAdministrador(const std::vector<Caso>& casos, const std::vector<std::string>& ids) {
  std::map<std::string, int> digitadas;
  std::string primeira;
  for (const std::string& id : ids) {
    const Caso* c = BuscarCaso(casos, id);
    if (!c) continue;
    std::vector<nlohmann::json> arquivos = {c->definicao.value("arquivoCaso", nlohmann::json::object())};
    for (const nlohmann::json& p : c->definicao.value("passos", nlohmann::json::array())) {
      if (p.contains("arquivoCaso")) arquivos.push_back(p["arquivoCaso"]);
      if (p.value("acao", std::string()) != "cancelar" || !p.contains("senha") || !p["senha"].is_string()) continue;
      const std::string senha = p["senha"];
      if (senha.empty()) continue;
      if (primeira.empty()) primeira = senha;
      ++digitadas[senha];
    }
    for (const nlohmann::json& a : arquivos) {
      // A non-object "arquivoCaso" is treated as having no simulator settings.
      const nlohmann::json s = a.is_object() ? a.value("simulador", nlohmann::json::object()) : nlohmann::json::object();
      if (s.is_object() && s.contains("senhaAdministrador") && s["senhaAdministrador"].is_string() &&
          !s["senhaAdministrador"].get<std::string>().empty()) {
        const std::string configurada = s["senhaAdministrador"];
        // A configured password shorter than the minimum yields "" even when another case types a
        // longer one.
        return configurada.size() < kTamanhoMinimoDaSenhaBuscada ? std::string() : configurada;
      }
    }
  }
  // On a tie the first password typed is kept, since only a strictly higher count replaces it.
  // With nothing typed, the map is empty and the result is "".
  std::string senha = primeira;
  for (const auto& [s, n] : digitadas)
    if (n > digitadas[senha]) senha = s;
  return senha.size() < kTamanhoMinimoDaSenhaBuscada ? std::string() : senha;
}

}  // namespace vexa::homologacao
