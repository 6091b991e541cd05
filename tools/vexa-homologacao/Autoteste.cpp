/*
 * Checks the kit against the reference POS. It loads the built-in cases and keeps those whose
 * "autoteste" allows the reference POS to run them. One session runs all of them with behaviour
 * "certo", and each must end "aprovado". Then, for each wrong behaviour, a session runs only the
 * cases named to catch it, and each must end "reprovado". Every session gets its own host
 * directory and output directory under `trabalho`, named after the behaviour. A printed summary
 * and the exit code report the result.
 */
#include "tools/vexa-homologacao/CaminhosUtf8.h"
#include "tools/vexa-homologacao/Autoteste.h"

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <map>

#include "tools/vexa-homologacao/Caso.h"
#include "tools/vexa-homologacao/Referencia.h"
#include "tools/vexa-homologacao/Sessao.h"

namespace vexa::homologacao {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The wrong behaviours and the cases that must catch each.
const std::map<std::string, std::vector<std::string>>& ErrosEsperados() {
  // The map is ordered, so the wrong behaviours run alphabetically: confirma-incompleta, repete,
  // sem-reimpressao, sem-resposta, sem-retorno.
  static const std::map<std::string, std::vector<std::string>> e = {{"sem-resposta", {"H14", "H25"}},
                                                                    {"repete", {"H12", "H17"}},
                                                                    {"sem-reimpressao", {"H16"}},
                                                                    {"confirma-incompleta", {"H23"}},
                                                                    {"sem-retorno", {"H29"}}};
  return e;
}

// Wraps `a` in double quotes and puts a backslash before each quote and backslash, so
// DividirComando reads it back as one word. For example, C:\kit\a b.exe becomes "C:\\kit\\a
// b.exe".
std::string Citar(const std::string& a) {
  std::string s = "\"";
  for (char c : a) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\"";
}

// Runs `ids` with behaviour `comportamento`; the state afterwards.
json Sessao(const std::string& kit, const std::string& pos, const std::string& trabalho,
            const std::string& comportamento, const std::vector<std::string>& ids) {
  // The session runs unattended (no attestation, no prompts, no live view), and every operator
  // step is handed to the kit itself in pdv-referencia mode.
  OpcoesDaSessao o;
  o.integracao = "cpp";
  o.dir = PrepararPdv(trabalho, "pdv-" + comportamento);
  o.saida = Utf8(Path(trabalho) / ("saida-" + comportamento));
  // Joins the ids with commas, e.g. {"H14","H25"} → "H14,H25", the list form SelecionarCasos
  // accepts.
  for (const std::string& id : ids) o.casos += (o.casos.empty() ? "" : ",") + id;
  // Only the program and the POS path are quoted. `comportamento` is pasted as is, which works
  // because every behaviour name here is a single word.
  o.acionador = Citar(kit) + " pdv-referencia --pos " + Citar(pos) + " --comportamento " + comportamento +
                " --dir {dir} --caso {caso} --passo {passo-json}";
  o.semAtestado = true;
  o.interativo = false;
  o.mostrarAoVivo = false;
  IniciarSessao(o);
  // IniciarSessao has returned by now, so the state file in `o.saida` holds the final state of
  // every case.
  return LerEstado(o.saida);
}

}  // namespace

// create_directories does not fail on an existing directory. A rerun in the same `trabalho` writes
// the same keys into the same tefConfig.ini.
std::string PrepararPdv(const std::string& trabalho, const std::string& nome) {
  const fs::path dir = Path(trabalho) / nome;
  fs::create_directories(dir);
  const std::string ini = Utf8(dir / "tefConfig.ini");
  GravarChaveIni(ini, "TEF", "CNPJ", "12345678000190");
  GravarChaveIni(ini, "TEF", "NumeroPDV", "1");
  GravarChaveIni(ini, "TEF", "ChaveAutenticacao", "AUTOTESTE-VEXA-SIMULADOR");
  GravarChaveIni(ini, "IMPRESSAO", "NomeImpressora", "VEXA-HOMOLOGACAO");
  GravarChaveIni(ini, "IMPRESSAO", "ImpressaoAutomatica", "1");
  return Utf8(dir);
}

int RodarAutoteste(const std::string& kit, const std::string& pos, const std::string& trabalho) {
  // An empty directory argument means only the built-in cases are used.
  const std::vector<Caso> casos = CarregarCasos("");
  std::vector<std::string> executaveis;
  std::printf("Casos que o PDV de referência não executa:\n");
  for (const Caso& c : casos) {
    // A case with no "autoteste" member, or no "executa" in it, counts as one the reference POS
    // can run.
    const json a = c.definicao.value("autoteste", json::object());
    if (a.value("executa", true)) executaveis.push_back(c.id);
    else std::printf("  %s: %s\n", c.id.c_str(), a.value("motivo", std::string()).c_str());
  }
  bool ok = true;
  std::vector<std::string> resumo;
  const json certo = Sessao(kit, pos, trabalho, "certo", executaveis);
  for (const json& c : certo["casos"]) {
    const bool aprovado = c["estado"] == "aprovado";
    ok = ok && aprovado;
    resumo.push_back(std::string(aprovado ? "✓ " : "✗ ") + c["id"].get<std::string>() + " (certo): " +
                     c["estado"].get<std::string>());
  }
  for (const auto& [comportamento, nomeados] : ErrosEsperados()) {
    std::vector<std::string> ids;
    // A case named for a wrong behaviour that the reference POS cannot run fails the self-test; it
    // is not silently skipped.
    for (const std::string& id : nomeados)
      if (std::find(executaveis.begin(), executaveis.end(), id) != executaveis.end()) ids.push_back(id);
      else resumo.push_back("✗ " + id + " (" + comportamento + "): o PDV de referência não executa o caso"), ok = false;
    // When every named case is unrunnable, no session is started for that behaviour; its failures
    // were already recorded above.
    if (ids.empty()) continue;
    const json errado = Sessao(kit, pos, trabalho, comportamento, ids);
    for (const json& c : errado["casos"]) {
      const bool reprovado = c["estado"] == "reprovado";
      ok = ok && reprovado;
      resumo.push_back(std::string(reprovado ? "✓ " : "✗ ") + c["id"].get<std::string>() + " (" + comportamento +
                       "): " + c["estado"].get<std::string>() + (reprovado ? " como esperado" : ", devia ser reprovado"));
    }
  }
  std::printf("\nAutoteste (sessões em %s):\n", trabalho.c_str());
  for (const std::string& l : resumo) std::printf("  %s\n", l.c_str());
  std::printf("%s\n", ok ? "Autoteste aprovado." : "Autoteste REPROVADO.");
  // Exits 0 only when every "certo" case passed and every wrong-behaviour case failed.
  return ok ? 0 : 1;
}

}  // namespace vexa::homologacao
