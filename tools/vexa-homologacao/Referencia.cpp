/*
 * Carries out one session step as a reference POS. RodarPdvDeReferencia reads its paired options
 * into a Pdv, Passo maps the step's "acao" onto vexa-pos commands, and Pdv::Rodar runs each
 * command as its own process with fixed non-interactive options. Answers and receipts pass through
 * ArquivoTemporario files in the temporary directory, each removed when its scope ends. The
 * behaviour name held in Pdv switches particular branches: skipping answers, paying again,
 * skipping reprints or receipt reads, and paying cards one at a time. GravarChaveIni rewrites the
 * POS's INI file for "configurar" steps.
 */
#include "tools/vexa-homologacao/CaminhosUtf8.h"
#include "tools/vexa-homologacao/Referencia.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/Env.h"
#include "tools/vexa-homologacao/Coleta.h"
#include "tools/vexa-homologacao/Plataforma.h"

namespace vexa::homologacao {

namespace fs = std::filesystem;
using nlohmann::json;

const std::vector<std::string>& ComportamentosDeReferencia() {
  static const std::vector<std::string> c = {"certo",           "sem-resposta",        "repete",
                                             "sem-reimpressao", "confirma-incompleta", "sem-retorno"};
  return c;
}

void GravarChaveIni(const std::string& arquivo, const std::string& secao, const std::string& chave,
                    const std::string& valor) {
  std::vector<std::string> linhas;
  {
    // A missing file reads as no lines, so the section and the key are both appended. Carriage
    // returns are dropped on reading, and every line written back ends in CRLF.
    std::ifstream in(Path(arquivo));
    std::string l;
    while (std::getline(in, l)) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      linhas.push_back(l);
    }
  }
  const std::string cabecalho = "[" + secao + "]";
  bool naSecao = false, gravado = false;
  std::size_t fimDaSecao = std::string::npos;
  // Only the first section with exactly that header is searched; the loop stops at the next header
  // after it or at the first key that matches.
  for (std::size_t i = 0; i < linhas.size() && !gravado; ++i) {
    if (!linhas[i].empty() && linhas[i][0] == '[') {
      if (naSecao) break;
      naSecao = linhas[i] == cabecalho;
      if (naSecao) fimDaSecao = i + 1;
      continue;
    }
    if (!naSecao) continue;
    // fimDaSecao follows the line after the section's last line, blank lines included, so a new
    // key lands right there.
    fimDaSecao = i + 1;
    // A key matches only as "chave=" at the very start of a line.
    if (linhas[i].rfind(chave + "=", 0) == 0) linhas[i] = chave + "=" + valor, gravado = true;
  }
  if (!gravado) {
    // Example: with the lines "[A]", "x=1", "[B]" and section A, key z, fimDaSecao ends at 2 and
    // "z=valor" goes in before "[B]". With no [A], the header and the key are appended at the end.
    if (fimDaSecao == std::string::npos) {
      linhas.push_back(cabecalho);
      fimDaSecao = linhas.size();
    }
    linhas.insert(linhas.begin() + static_cast<std::ptrdiff_t>(fimDaSecao), chave + "=" + valor);
  }
  std::ofstream out(Path(arquivo), std::ios::binary | std::ios::trunc);
  for (const std::string& l : linhas) out << l << "\r\n";
}

namespace {

// A file of the reference POS's own (answers, a receipt) in the temporary
// directory; removed when it goes out of scope.
class ArquivoTemporario {
 public:
  // Only a name is chosen here; the file comes into being when something writes it. The process
  // id, a hash of `dir` and a per-process counter keep names apart between runs and within one
  // run.
  ArquivoTemporario(const std::string& dir, const char* tipo) {
    static int sequencia = 0;
    caminho_ = fs::temp_directory_path() / ("vexa-homologacao-" + std::string(tipo) + "-" +
                                            std::to_string(platform::CurrentEnv()->ProcessId()) + "-" +
                                            std::to_string(std::hash<std::string>{}(dir)) + "-" +
                                            std::to_string(++sequencia) + ".txt");
  }
  ~ArquivoTemporario() {
    std::error_code erro;
    // Errors are ignored, including the case where the file was never created.
    fs::remove(caminho_, erro);
  }
  ArquivoTemporario(const ArquivoTemporario&) = delete;
  ArquivoTemporario& operator=(const ArquivoTemporario&) = delete;
  std::string Caminho() const { return Utf8(caminho_); }

 private:
  fs::path caminho_;
};

// pos is the vexa-pos executable, dir the POS's host directory, comportamento one of
// ComportamentosDeReferencia.
struct Pdv {
  std::string pos, dir, comportamento;

  // vexa-pos with `comando`, answering `respostas` in order (then nothing);
  // with `saida`, its standard output (the receipt it got) goes there.
  int Rodar(const std::vector<std::string>& comando, const std::vector<std::string>& respostas,
            const ArquivoTemporario* saida = nullptr) {
    // Every command starts with these options, then any answers file, then the command itself.
    std::vector<std::string> args = {pos, "--dir", dir, "--nao-interativo", "--modo-impressao", "imprimir"};
    ArquivoTemporario arquivo(dir, "respostas");
    // Under sem-resposta no answers file is passed, whatever the step lists.
    if (!respostas.empty() && comportamento != "sem-resposta") {
      std::ofstream out(Path(arquivo.Caminho()), std::ios::binary | std::ios::trunc);
      for (const std::string& r : respostas) out << r << "\n";
      out.close();
      args.push_back("--respostas");
      args.push_back(arquivo.Caminho());
    }
    args.insert(args.end(), comando.begin(), comando.end());
    // Both forms wait for the program, so the answers file exists for the whole run and is removed
    // only on return.
    return saida ? Executar(args, saida->Caminho()) : Executar(args);
  }

  // What a POS does for its fiscal document after an approval: reads the
  // brand, amount and control number of each copy of the receipt it got
  // (GetRetornoCliente; GetRetornoLojista when it has the merchant copy).
  void LerCamposDoComprovante(const ArquivoTemporario& comprovante) {
    // Under sem-retorno the receipt fields are never read.
    if (comportamento == "sem-retorno") return;
    std::ifstream in(Path(comprovante.Caminho()), std::ios::binary);
    const std::string texto((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* via : {"cliente", "lojista"}) {
      // The client copy is always read; the merchant copy only when the receipt text holds "VIA
      // LOJISTA".
      if (std::string(via) == "lojista" && texto.find("VIA LOJISTA") == std::string::npos) continue;
      ArquivoTemporario campos(dir, "campos");
      // Each copy is read by its own vexa-pos run. Its output goes to a throwaway file, and a
      // non-zero code is only reported on stderr.
      const int codigo = Rodar({"retorno", via, comprovante.Caminho()}, {}, &campos);
      if (codigo != 0) std::fprintf(stderr, "pdv-referencia: retorno %s terminou com o código %d.\n", via, codigo);
    }
  }

  // The last print job since `tamanho` failed.
  bool ImpressaoFalhou(std::uint64_t tamanho) {
    // LerDesde gives what the print log gained past `tamanho` bytes; any new line with the compact
    // text "resultado":"falha" counts.
    const std::string novo = LerDesde(Utf8(Path(dir) / "vexa-homologacao-impressoes" / "impressoes.jsonl"), tamanho);
    return novo.find("\"resultado\":\"falha\"") != std::string::npos;
  }
};

std::string Texto(const json& p, const char* campo, const std::string& padrao = "") {
  if (!p.contains(campo)) return padrao;
  // Other values come back as JSON text: 12.5 gives "12.5", while the string "abc" gives abc.
  return p[campo].is_string() ? p[campo].get<std::string>() : p[campo].dump();
}

std::vector<std::string> Forma(const json& p) {
  std::vector<std::string> a;
  // Example: {"forma":"debito","parcelas":3} gives --debito --parcelas 3; without forma it is
  // --credito.
  const std::string forma = Texto(p, "forma", "credito");
  a.push_back("--" + forma);
  if (p.contains("parcelas")) a.insert(a.end(), {"--parcelas", Texto(p, "parcelas")});
  return a;
}

int Pagar(Pdv& pdv, const json& p, const std::vector<std::string>& respostas) {
  std::vector<std::string> cmd = {"pagar", Texto(p, "valor")};
  for (const std::string& f : Forma(p)) cmd.push_back(f);
  const std::string impressoes = Utf8(Path(pdv.dir) / "vexa-homologacao-impressoes" / "impressoes.jsonl");
  std::error_code erro;
  // Log size before paying, 0 when the log does not exist yet, so ImpressaoFalhou looks only at
  // this payment's prints.
  const auto antes = fs::exists(Path(impressoes)) ? fs::file_size(Path(impressoes), erro) : 0;
  ArquivoTemporario comprovante(pdv.dir, "comprovante");
  int codigo = pdv.Rodar(cmd, respostas, &comprovante);
  // Only under repete: a code of 2 or a failed print since the first run leads to a second,
  // identical payment, whose output reuses and empties the same receipt file.
  if (pdv.comportamento == "repete" && (codigo == 2 || pdv.ImpressaoFalhou(antes))) {
    std::fprintf(stderr, "pdv-referencia: falhou; pagando de novo (comportamento errado \"repete\").\n");
    codigo = pdv.Rodar(cmd, respostas, &comprovante);
  }
  // Receipt fields are read only after a final code of 0.
  if (codigo == 0) pdv.LerCamposDoComprovante(comprovante);
  return codigo;
}

int Multicartoes(Pdv& pdv, const json& p, const std::vector<std::string>& respostas) {
  // Each amount is paid as its own "pagar" with no answers. The first non-zero code stops the loop
  // and is returned, so earlier cards stay paid.
  if (pdv.comportamento == "confirma-incompleta") {
    int codigo = 0;
    for (const json& v : p["valores"]) {
      json cartao = p;
      cartao["valor"] = v;
      codigo = Pagar(pdv, cartao, {});
      if (codigo != 0) break;
    }
    return codigo;
  }
  std::vector<std::string> cmd = {"multicartoes"};
  // Each entry of "valores" must be a JSON string here.
  for (const json& v : p["valores"]) cmd.push_back(v.get<std::string>());
  for (const std::string& f : Forma(p)) cmd.push_back(f);
  // Placed before "multicartoes", after the fixed options that Rodar adds.
  if (p.value("confirmar", false)) cmd.insert(cmd.begin(), "--confirmar");
  return pdv.Rodar(cmd, respostas);
}

int Passo(Pdv& pdv, const json& p) {
  const std::string acao = Texto(p, "acao");
  std::vector<std::string> respostas;
  // Each answer must be a JSON string.
  for (const json& r : p.value("respostas", json::array())) respostas.push_back(r.get<std::string>());
  if (acao == "autenticar") return pdv.Rodar({"autenticar"}, respostas);
  if (acao == "pagar") return Pagar(pdv, p, respostas);
  if (acao == "multicartoes") return Multicartoes(pdv, p, respostas);
  // The password is "1234" when the step gives none.
  if (acao == "cancelar") return pdv.Rodar({"cancelar", Texto(p, "senha", "1234"), Texto(p, "controle")}, respostas);
  if (acao == "reimprimir") {
    // Under sem-reimpressao the step reports code 0 and nothing runs.
    if (pdv.comportamento == "sem-reimpressao") return 0;
    std::vector<std::string> cmd = {"reimprimir", "--via", Texto(p, "via", "todas")};
    if (!Texto(p, "controle").empty()) cmd.push_back(Texto(p, "controle"));
    return pdv.Rodar(cmd, respostas);
  }
  if (acao == "pinpad") return pdv.Rodar({"pinpad", Texto(p, "dado", "cpf")}, respostas);
  if (acao == "configurar") {
    const json configuracao = p.value("configuracao", json::object());
    for (auto it = configuracao.begin(); it != configuracao.end(); ++it) {
      const std::string chave = it.key();
      const json& valor = it.value();
      // Keys have the form "secao.chave": "Geral.porta" writes porta in [Geral]. Without a dot,
      // find gives npos and both substr calls give the whole key, so "porta" writes porta in
      // [porta].
      const std::size_t ponto = chave.find('.');
      GravarChaveIni(Utf8(Path(pdv.dir) / "tefConfig.ini"), chave.substr(0, ponto), chave.substr(ponto + 1),
                     valor.is_string() ? valor.get<std::string>() : valor.dump());
    }
    return 0;
  }
  // reiniciar-pdv: every vexa-pos command is a new process already;
  // manual: a step for a person (nothing for this POS to do).
  return 0;
}

}  // namespace

int RodarPdvDeReferencia(const std::vector<std::string>& args) {
  Pdv pdv;
  json passo;
  // Options come in pairs; a trailing unpaired argument is ignored, and the value of --caso is
  // accepted but not used.
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--pos") pdv.pos = args[i + 1];
    else if (args[i] == "--comportamento") pdv.comportamento = args[i + 1];
    else if (args[i] == "--dir") pdv.dir = args[i + 1];
    else if (args[i] == "--passo") passo = json::parse(args[i + 1], nullptr, false);
    else if (args[i] != "--caso") return 64;
  }
  // Invalid JSON parses to a discarded value, which is not an object, so it ends here with 64, as
  // does any missing option.
  if (pdv.pos.empty() || pdv.dir.empty() || !passo.is_object() || pdv.comportamento.empty()) return 64;
  return Passo(pdv, passo);
}

}  // namespace vexa::homologacao
