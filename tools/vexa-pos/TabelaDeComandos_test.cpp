// The command table: the help, the usage errors and the option checks all
// come from it.
#include "tools/vexa-pos/TabelaDeComandos.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tools/vexa-pos/Saida.h"

namespace vexa::pos {
namespace {

// A parsed command line: the name, `argumentos` copies of "1" (a valid amount for commands that
// read one), and the given command options.
Opcoes Linha(const std::string& comando, std::size_t argumentos, std::vector<std::string> opcoes = {}) {
  Opcoes o;
  o.argumentos.push_back(comando);
  for (std::size_t i = 0; i < argumentos; ++i) o.argumentos.push_back("1");
  o.opcoesDeComando = std::move(opcoes);
  return o;
}

// The message ConferirComando raises for `o`; empty when it accepts it.
std::string Erro(Opcoes o) {
  // The parameter is a copy, so whatever preparar writes into it never reaches the caller.
  try {
    ConferirComando(o);
  } catch (const ErroUso& e) {
    return e.mensagem;
  }
  return "";
}

TEST(TabelaDeComandos, AjudaListaCadaComandoComSeuUsoEDescricao) {
  const std::string ajuda = TextoDeAjuda();
  for (const Comando& c : TabelaDeComandos()) {
    // Each usage must start a line after the two-space indent. Only the first line of a
    // description is looked for, because later lines carry the continuation indent.
    EXPECT_NE(ajuda.find("\n  " + std::string(c.uso)), std::string::npos) << c.nome;
    const std::string descricao = c.descricao;
    EXPECT_NE(ajuda.find(descricao.substr(0, descricao.find('\n'))), std::string::npos) << c.nome;
  }
  EXPECT_EQ(ajuda.rfind("Uso: vexa-pos [OPÇÕES] COMANDO [ARGUMENTOS]\n", 0), 0u);
  EXPECT_NE(ajuda.find("\n  --ajuda, -h           esta ajuda\n"), std::string::npos);
}

TEST(TabelaDeComandos, NumeroErradoDeArgumentosCitaOUsoDaTabela) {
  for (const Comando& c : TabelaDeComandos()) {
    if (c.executar == nullptr) continue;
    const std::string uso = std::string("Uso: vexa-pos ") + c.uso;
    // Skips multicartoes (maximum 1000). For the others, one argument past the maximum must
    // produce exactly the table's usage line.
    if (c.maximo < 100) {
      EXPECT_EQ(Erro(Linha(c.nome, c.maximo + 1)), uso) << c.nome;
    }
    if (c.minimo > 0) {
      EXPECT_EQ(Erro(Linha(c.nome, c.minimo - 1)), uso) << c.nome;
    }
  }
}

TEST(TabelaDeComandos, CadaComandoAceitaSoAsSuasOpcoes) {
  std::set<std::string> todas;
  // The union of every option any command accepts. Each runnable command is tried with each of
  // them, at its minimum argument count so that the count check passes.
  for (const Comando& c : TabelaDeComandos()) todas.insert(c.opcoes.begin(), c.opcoes.end());
  ASSERT_FALSE(todas.empty());
  for (const Comando& c : TabelaDeComandos()) {
    if (c.executar == nullptr) continue;
    const std::set<std::string> suas(c.opcoes.begin(), c.opcoes.end());
    for (const std::string& op : todas) {
      const std::string erro = Erro(Linha(c.nome, c.minimo, {op}));
      if (suas.count(op) == 0) {
        EXPECT_EQ(erro, "A opção " + op + " não se aplica ao comando " + c.nome + ".");
      } else {
        EXPECT_EQ(erro.find("não se aplica"), std::string::npos) << c.nome << " " << op;
      }
    }
  }
}

TEST(TabelaDeComandos, ComandoDesconhecidoOuAjudaNaoSaoExecutados) {
  EXPECT_EQ(Erro(Linha("pagarr", 1)), "Comando desconhecido: \"pagarr\".");
  // ajuda has no handler, so ConferirComando treats it as unknown, while PedeAjuda still
  // recognises it despite the extra arguments.
  EXPECT_EQ(Erro(Linha("ajuda", 0)), "Comando desconhecido: \"ajuda\".");
  EXPECT_TRUE(PedeAjuda(Linha("ajuda", 3)));
  EXPECT_FALSE(PedeAjuda(Linha("pagar", 1)));
}

TEST(TabelaDeComandos, ValoresEParcelasSaoLidosAntesDaBiblioteca) {
  // Linha only supplies the other fields; the arguments are replaced with real amounts.
  Opcoes o = Linha("multicartoes", 0);
  o.argumentos = {"multicartoes", "10,50", "0.01"};
  o.parcelas = "3";
  o.opcoesDeComando = {"--parcelas"};
  EXPECT_EQ(std::string(ConferirComando(o).nome), "multicartoes");
  EXPECT_EQ(o.valores, (std::vector<double>{10.50, 0.01}));
  EXPECT_EQ(o.numeroParcelas, 3);

  o = Linha("pagar", 0);
  o.argumentos = {"pagar", "10,555"};
  EXPECT_EQ(Erro(o), "Valor inválido: \"10,555\". Use reais com vírgula ou ponto decimal e até 2 casas, maior que "
                     "zero (ex.: 10,50).");
  o.argumentos = {"pagar", "10"};
  o.parcelas = "100";
  // The amount is valid, so the failure comes from the --parcelas check inside LerValores.
  EXPECT_EQ(Erro(o), "Valor inválido para --parcelas: \"100\" (use um número de 1 a 99).");
}

}  // namespace
}  // namespace vexa::pos
