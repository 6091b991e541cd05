// A host program for the tests of VexaSimulador.dll under Wine: it pays
// R$ 10,00 in credit through the provider's registered COM classes (the
// provider client of Vexa.dll, provider/com) and confirms it, so that the
// simulator it loads reads the homologation files beside this program.
//
//   HospedeDeTeste.exe [RESPOSTA]
//   HospedeDeTeste.exe --comandos
//
// The card is read by the PIN pad (a blank answer to the card question,
// "8884" to its last digits); RESPOSTA (default "2") answers the query of
// a payment left pending. Prints "CONFIRMADO <controle>" and ends with 0
// when the payment was approved and confirmed; prints the denial or the
// failure and ends with 1 otherwise. A power loss of the simulator ends the
// program before it prints anything of the confirmation.
//
// With --comandos the program authenticates once and keeps its client alive
// while it reads commands from its standard input, one a line: "pagar" pays
// as above and prints one line, "CONFIRMADO <controle>" followed by " MARCA"
// when the customer's receipt carries the homologation mark; "fim" ends it.
#include <windows.h>

#include <cstdio>
#include <string>

#include "common/ComError.h"
#include "common/TextUtils.h"
#include "engine/CapptaApi.h"

namespace {

using namespace vexa;
using namespace vexa::cappta;

constexpr char16_t kMarca[] = u"HOMOLOGACAO - SEM VALOR";

bool Autenticar(IClienteCappta& cliente) {
  if (cliente.Authenticate(u"12345678000190", 1, u"chave-de-teste") == 0) return true;
  std::printf("NAO AUTENTICADO\n");
  return false;
}

// One payment on `cliente`; `marcar`: the line tells the receipt's mark.
int PagarCom(IClienteCappta& cliente, const std::u16string& respostaConsulta, bool marcar) {
  auto detalhes = CoDetalhesCredito::Create();
  detalhes->SetInstallmentCount(1);
  cliente.StartCreditPayment(10.0, detalhes);
  for (int passo = 0; passo < 100; ++passo) {
    auto it = cliente.NextIteration();
    const std::int32_t tipo = it->Kind();
    if (tipo == kIteracaoConsulta) {
      std::printf("CONSULTA %s\n", U8(it->AsQuery()->Text()).c_str());
      cliente.SendAnswer(respostaConsulta, kAcaoRespondida);
    } else if (tipo == kIteracaoPergunta) {
      const std::u16string texto = it->AsQuestion()->Text();
      if (texto == u"Cartao Credito Digite o Cartao") cliente.SendAnswer(u" ", kAcaoSemResposta);
      else cliente.SendAnswer(u"8884", kAcaoRespondida);
    } else if (tipo == kIteracaoNegada) {
      std::printf("NEGADA %d\n", static_cast<int>(it->AsDenial()->Code()));
      return 1;
    } else if (tipo == kIteracaoAprovada) {
      auto aprovada = it->AsRespostaOperacaoAprovada();
      const std::u16string controle = aprovada->NumeroControle();
      const bool marcado = aprovada->CupomCliente().find(kMarca) != std::u16string::npos;
      std::fflush(stdout);
      cliente.ConfirmPayments();
      std::printf("CONFIRMADO %s%s\n", U8(controle).c_str(), marcar && marcado ? " MARCA" : "");
      return 0;
    }
  }
  std::printf("SEM FIM\n");
  return 1;
}

int Pagar(const std::u16string& respostaConsulta) {
  auto cliente = CoClienteCappta::Create();
  if (!Autenticar(*cliente)) return 1;
  return PagarCom(*cliente, respostaConsulta, false);
}

// The commands of the standard input on one client kept alive.
int Comandos() {
  auto cliente = CoClienteCappta::Create();
  if (!Autenticar(*cliente)) return 1;
  std::printf("PRONTO\n");
  std::fflush(stdout);
  char linha[64];
  while (std::fgets(linha, sizeof linha, stdin)) {
    const std::string comando = U8(Trim(U16(std::string(linha))));
    if (comando == "fim") return 0;
    if (comando == "pagar") {
      try {
        PagarCom(*cliente, u"2", true);
      } catch (const EComError& e) {
        std::printf("FALHA %s\n", U8(e.Message()).c_str());
      }
    } else {
      std::printf("COMANDO DESCONHECIDO %s\n", comando.c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
  int rc = 1;
  try {
    if (argc > 1 && std::string(argv[1]) == "--comandos") rc = Comandos();
    else rc = Pagar(argc > 1 ? vexa::U16(argv[1]) : u"2");
  } catch (const vexa::EComError& e) {
    std::printf("FALHA %s\n", vexa::U8(e.Message()).c_str());
  }
  std::fflush(stdout);
  CoUninitialize();
  return rc;
}
