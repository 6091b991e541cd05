// One vexa-pos run's session with the library: the provider (scripted,
// realistic, optionally transcribed), the control and its companions, the
// configuration, and turning failed calls into ErroFalha.
#pragma once

#include <memory>
#include <string>

#include <vexa/vexa.h>

#include "engine/ConsultaProvedor.h"
#include "simulator/ProvedorDeHomologacao.h"
#include "simulator/RealisticProvider.h"
#include "simulator/ScriptedProvider.h"
#include "simulator/Transcript.h"
#include "tools/vexa-pos/Operador.h"
#include "tools/vexa-pos/Opcoes.h"

namespace vexa::pos {

class Sessao {
 public:
  Sessao(const Opcoes& o, std::string dir) : opcoes_(o), dir_(std::move(dir)) {}

  // Installs the provider: the scenario of --roteiro; else, in homologation
  // mode (the case file in DIR), the homologation provider; else the
  // realistic simulator (settings from DIR/vexa-simulador.json when
  // present). With --transcricao, every call written to that file; in
  // homologation mode without it, to the homologation transcript in DIR.
  void InstalarProvedor();
  // Creates the control, its companions and the event sink.
  void CriarControle(Operador& operador);

  // Turns a failed call into ErroFalha with the library's message (the
  // authentication key, should it appear, masked).
  void Checar(automation::HResult status);

  // LoadConfig (--config or the default file), then --modo-impressao.
  void CarregarConfiguracao();
  // Authenticates; the provider's refusal (any answer but "Sucesso", which
  // the library reports only as a progress message) is a failure.
  void Autenticar();
  // When the template is the default one in DIR/Impressao and is missing,
  // puts the template shipped with vexa-pos there.
  void GarantirModelo();
  // Where automatic printing exported the receipt of `texto`, when it did.
  void InformarExportacaoAutomatica(const std::u16string& texto);
  // The file Exportar writes for `texto` and `nome`: the print directory,
  // the name or the receipt's control number, the format's extension.
  std::string CaminhoExportado(const std::u16string& texto, const std::u16string& nome,
                               automation::TmodoExportacao formato);

  automation::IzorVexaControl& Controle() { return *controle_; }
  automation::IzorTefConfig& Config() { return *config_; }
  automation::IzorTefImpressao& Impressao() { return *impressao_; }
  automation::IzorTefCartao& Cartao() { return *cartao_; }
  automation::IzorTefMultiTef& Multi() { return *multi_; }
  automation::IzorVexaOperacoes& Operacoes() { return *operacoes_; }
  const std::string& Dir() const { return dir_; }

 private:
  void AplicarModoImpressao();
  void InstalarRealista();
  sim::ConfiguracaoSimulador LerConfiguracaoDoDir();

  const Opcoes& opcoes_;
  std::string dir_;
  std::unique_ptr<sim::ScriptedProvider> roteirizado_;
  std::unique_ptr<sim::RealisticProvider> realista_;
  std::unique_ptr<sim::ProvedorDeHomologacao> homologacao_;
  std::unique_ptr<sim::TranscriptFactory> transcricao_;
  cappta::ICapptaFactory* provedor_ = nullptr;
  std::unique_ptr<sim::ScopedProvider> escopo_;
  std::unique_ptr<ScopedConsultaProvedor> consulta_;
  std::shared_ptr<automation::IzorVexaControl> controle_;
  std::shared_ptr<automation::IzorTefConfig> config_;
  std::shared_ptr<automation::IzorTefImpressao> impressao_;
  std::shared_ptr<automation::IzorTefCartao> cartao_;
  std::shared_ptr<automation::IzorTefMultiTef> multi_;
  std::shared_ptr<automation::IzorVexaOperacoes> operacoes_;
};

}  // namespace vexa::pos
