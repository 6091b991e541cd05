/*
 * Builds the power-loss record from the context and passes it to SimularQuedaDeEnergia. An empty
 * directory becomes the current one, or stays empty if that lookup throws. An empty transcript
 * becomes the homologation transcript in that directory.
 */
#include "simulator/QuedaDeEnergia.h"

#include "common/zorTEFPaths.h"

namespace vexa::sim {

void SimularQueda(const ContextoDaQueda& c, const std::string& chamada, std::int32_t ocorrencia, bool depois) {
  QuedaDeEnergia queda;
  queda.diretorio = c.diretorio;
  try {
    if (queda.diretorio.empty()) queda.diretorio = GetDiretorioAtual();
  } catch (...) {
  }
  queda.transcricao = c.transcricao.empty() ? queda.diretorio + kArquivoTranscricaoHomologacao : c.transcricao;
  queda.caso = c.caso;
  queda.tentativa = c.tentativa;
  queda.chamada = chamada;
  queda.ocorrencia = ocorrencia;
  queda.depois = depois;
  SimularQuedaDeEnergia(queda);
}

}  // namespace vexa::sim
