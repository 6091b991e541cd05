// vexa-pos's command line: the global options, the command, its arguments
// and the command options, as given (checked against the command table by
// Comandos.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <vexa/vexa.h>

namespace vexa::pos {

struct Opcoes {
  std::optional<std::string> dir;
  std::optional<std::string> config;
  std::optional<std::string> roteiro;
  std::optional<std::string> transcricao;
  std::optional<std::string> respostas;
  bool naoInterativo = false;
  bool confirmar = false;
  std::string modoImpressao = "txt";
  bool ajuda = false;
  bool versao = false;
  // Command options.
  std::optional<std::string> parcelas;
  std::optional<automation::TPagamento> pagamento;
  std::optional<std::string> via;
  std::optional<std::string> nome;
  std::optional<automation::TmodoExportacao> formato;
  std::optional<std::string> espera;
  std::optional<std::string> ciente;
  std::vector<std::string> argumentos;  // the command and its positional arguments
  std::vector<std::string> opcoesDeComando;
  // pagar and multicartoes: the amounts and --parcelas, read before the
  // library is touched.
  std::vector<double> valores;
  int numeroParcelas = 1;
  // demo: --espera, read before any directory is made.
  int esperaMs = 300;
};

// Reads argv. Options may come anywhere, as "--nome valor" or
// "--nome=valor"; "--" ends them. ErroUso for an unknown option, a missing
// or unexpected value, two payment kinds or two export formats, and a bad
// --modo-impressao.
Opcoes LerLinhaDeComando(int argc, char** argv);

// `texto` as a whole number from `minimo` to `maximo` (at most 9 digits);
// ErroUso naming `opcao` otherwise.
int LerInteiro(const std::string& texto, const std::string& opcao, int minimo, int maximo);

// The payment kind asked for (credit by default).
automation::TPagamento Pagamento(const Opcoes& o);

}  // namespace vexa::pos
