// vexa-pos: a command-line POS that takes card payments through Vexa.
//
// It drives the library only through its public interface (<vexa/vexa.h>:
// the control, its companions and the event sink), on the provider
// simulator: realistic by default, scripted with --roteiro. Progress goes to
// standard error as it happens, the result text to standard output.
//
// Exit status: 0 approved or done; 1 denied (the denial on standard output)
// or a multi-card sale undone; 2 failed (the library's message on standard
// error, also for missing or invalid files); 64 wrong usage.
//
// The commands, their usage, checks and handlers are in the command table
// (TabelaDeComandos.h); this file reads the command line and runs one.
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <vexa/vexa.h>

#include "common/TextUtils.h"
#include "platform/Env.h"
#include "report/ReportComponent.h"
#include "tools/vexa-pos/AmbienteDoPdv.h"
#include "tools/vexa-pos/DiretorioDoPrograma.h"
#include "tools/vexa-pos/Interrompidas.h"
#include "tools/vexa-pos/Opcoes.h"
#include "tools/vexa-pos/Operador.h"
#include "tools/vexa-pos/Saida.h"
#include "tools/vexa-pos/Sessao.h"
#include "tools/vexa-pos/TabelaDeComandos.h"

namespace {

using namespace vexa::pos;

int MostrarVersao() {
  std::shared_ptr<vexa::automation::IzorVexaControl> c;
  std::u16string v;
  if (vexa::automation::Succeeded(vexa::automation::CozorVexa::Create(c))) c->get_Versao(v);
  std::printf("vexa-pos (Vexa %s)\n", vexa::U8(v).c_str());
  return kSaidaOk;
}

// Runs `comando` in its program directory, with the operator at the
// console, the provider and the control ready.
int Rodar(const Comando& comando, const Opcoes& o) {
  DiretorioDoPrograma dir(o, comando.diretorioNovo);
  Operador operador(o);
  const bool dirProprio = o.dir || comando.diretorioNovo;
  AmbienteDoPdv env(vexa::platform::DefaultEnv(),
                    dirProprio ? std::optional<std::u16string>(vexa::U16(dir.Caminho())) : std::nullopt, operador);
  vexa::platform::ScopedEnv escopoEnv(&env);
  vexa::report::InstallReportComponent();

  Sessao s(o, dir.Caminho());
  s.InstalarProvedor();
  s.CriarControle(operador);
  if (!comando.semAviso) AvisarInterrompidas(s);
  Contexto contexto{s, o, operador};
  return comando.executar(contexto);
}

int Executar(int argc, char** argv) {
  Opcoes o = LerLinhaDeComando(argc, argv);
  if (PedeAjuda(o)) {
    std::fputs(TextoDeAjuda().c_str(), stdout);
    return kSaidaOk;
  }
  if (o.versao) return MostrarVersao();
  if (o.argumentos.empty()) throw ErroUso{"Falta o comando."};
  // The command's arguments are checked before anything is touched.
  const Comando& comando = ConferirComando(o);
  return Rodar(comando, o);
}

}  // namespace

int main(int argc, char** argv) {
  int rc = kSaidaFalha;
  try {
    rc = Executar(argc, argv);
  } catch (const ErroUso& e) {
    std::fprintf(stderr, "vexa-pos: %s\nUse \"vexa-pos --ajuda\" para ver os comandos e opções.\n", e.mensagem.c_str());
    rc = kSaidaUso;
  } catch (const ErroFalha& e) {
    std::fprintf(stderr, "Erro: %s\n", e.mensagem.c_str());
    rc = kSaidaFalha;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Erro: %s\n", e.what());
    rc = kSaidaFalha;
  } catch (...) {
    std::fprintf(stderr, "Erro: falha inesperada.\n");
    rc = kSaidaFalha;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return rc;
}
