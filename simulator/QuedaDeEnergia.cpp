#include "simulator/QuedaDeEnergia.h"

#include <cstdlib>

#include "common/zorTEFPaths.h"
#include "platform/Env.h"
#include "simulator/LinhaCarimbada.h"

namespace vexa::sim {

void SimularQueda(const ContextoDaQueda& c, const std::string& chamada, std::int32_t ocorrencia, bool depois) {
  platform::Env* env = platform::CurrentEnv();
  const std::string momento = depois ? "depois" : "antes";
  std::u16string dir = c.diretorio;
  try {
    if (dir.empty()) dir = GetDiretorioAtual();
  } catch (...) {
  }
  const std::u16string transcricao = c.transcricao.empty() ? dir + kArquivoTranscricaoHomologacao : c.transcricao;
  try {
    env->AppendToFile(transcricao, LinhaCarimbada("{\"chamada\":" + TextoJson(chamada) +
                                                  ",\"queda\":" + TextoJson(momento) + "}"));
  } catch (...) {
  }
  try {
    const std::string registro = "{\"caso\":" + TextoJson(c.caso) + ",\"tentativa\":" + std::to_string(c.tentativa) +
                                 ",\"chamada\":" + TextoJson(chamada) + ",\"ocorrencia\":" +
                                 std::to_string(ocorrencia) + ",\"momento\":" + TextoJson(momento) +
                                 ",\"ts\":" + TextoJson(CarimboDeTempo(env->Now())) +
                                 ",\"pid\":" + std::to_string(env->ProcessId()) + "}\n";
    env->ReplaceFileAtomically(dir + kArquivoQueda, registro);
  } catch (...) {
  }
  env->EndProcessNow(kCodigoDeSaidaQueda);
  std::abort();  // not reached
}

}  // namespace vexa::sim
