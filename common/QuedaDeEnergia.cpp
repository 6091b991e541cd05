/*
 * Writes two marks of a simulated power loss, the transcript line and the queda file, then ends
 * the process. Each write has its own catch-all, so a failure in one skips neither the other nor
 * the exit.
 */
#include "common/QuedaDeEnergia.h"

#include <cstdlib>

#include "common/CarimboDeTempo.h"
#include "common/TextoJson.h"
#include "platform/Env.h"

namespace vexa {

void SimularQuedaDeEnergia(const QuedaDeEnergia& q) {
  platform::Env* env = platform::CurrentEnv();
  const char* momento = q.depois ? "depois" : "antes";
  try {
    std::string linha = AberturaCarimbada();
    linha += ",\"chamada\":";
    AcrescentarTextoJson(linha, q.chamada);
    linha += ",\"queda\":\"";
    linha += momento;
    linha += "\"}\n";
    env->AppendToFileDurably(q.transcricao, linha);
  } catch (...) {
  }
  try {
    std::string registro = "{\"caso\":";
    AcrescentarTextoJson(registro, q.caso);
    registro += ",\"tentativa\":" + std::to_string(q.tentativa) + ",\"chamada\":";
    AcrescentarTextoJson(registro, q.chamada);
    registro += ",\"ocorrencia\":" + std::to_string(q.ocorrencia) + ",\"momento\":\"" + momento + "\",\"ts\":\"" +
                CarimboDeTempo(env->Now()) + "\",\"pid\":" + std::to_string(env->ProcessId()) + "}\n";
    // q.diretorio already ends with its delimiter, so plain concatenation gives the file path.
    env->ReplaceFileAtomically(q.diretorio + kArquivoQueda, registro);
  } catch (...) {
  }
  // std::abort keeps the [[noreturn]] promise should EndProcessNow ever return.
  env->EndProcessNow(kCodigoDeSaidaQueda);
  std::abort();  // not reached
}

}  // namespace vexa
