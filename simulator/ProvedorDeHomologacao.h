// The provider of homologation mode, for a host whose directory holds the
// case file (kArquivoCasoHomologacao) a homologation kit writes before each
// case.
//
// Install it as the realistic provider is installed: cappta::SetCapptaFactory
// (or ScopedProvider), and SetConsultaProvedor (or ScopedConsultaProvedor).
// The case file is read when the provider is made and checked again when
// each client object is made and at each Authenticate and Start...; when its
// bytes changed it is read again (a "Caso" line goes to the transcript) and
// the next calls follow it, with no new host process:
//   {"caso": "H14", "tentativa": 1, "modo": "realista" | "roteirizado",
//    "simulador": {settings as in vexa-simulador.json}, "roteiro": {scenario}}
// In the realistic mode ("modo" absent or "realista") the one realistic
// provider keeps its journal and its pending payments across cases (only the
// settings change); the scripted mode plays the case's "roteiro" (no
// journal). Other top-level keys are left to other readers of the file.
//
// Every call is written to the transcript with "ts" and "pid", receipts carry
// the homologation mark (ReciboDeHomologacao.h), and the injected failures of
// the case's "simulador" may end the host as a power loss (QuedaDeEnergia.h).
// Without the case file the provider runs the realistic mode with the base
// settings, still writing the transcript, unless the host asks it to be the
// plain realistic simulator then (OpcoesDeHomologacao::somenteComCaso).
//
// A case file that cannot be read or is invalid fails the creation or the
// call with EComError carrying the reason; the previous case stays loaded.
// Not thread-safe, as the providers it holds.
#pragma once

#include <memory>
#include <string>

#include "engine/CapptaApi.h"
#include "engine/ConsultaProvedor.h"
#include "simulator/RealisticProvider.h"
#include "simulator/Scenario.h"

namespace vexa::sim {

struct OpcoesDeHomologacao {
  // The settings the case's "simulador" keys are applied on (those of the
  // host's vexa-simulador.json, say).
  ConfiguracaoSimulador base;
  // The transcript; empty: kArquivoTranscricaoHomologacao in the directory.
  std::u16string transcricao;
  // For a host that runs the simulator with or without a kit (a service, a
  // COM server): while no case file is there, the calls are not written to
  // the transcript, so that the host behaves as the realistic simulator over
  // the base settings; the case file appearing turns homologation mode on at
  // the next check, and its removal turns it off, with the same realistic
  // provider (journal and pending payments) all along.
  bool somenteComCaso = false;
};

class ProvedorDeHomologacao : public cappta::ICapptaFactory, public IConsultaProvedor {
 public:
  // `diretorio` is the host directory. Throws ERoteiroInvalido when the case
  // file is there and cannot be read or is invalid.
  explicit ProvedorDeHomologacao(std::u16string diretorio, OpcoesDeHomologacao opcoes = {});
  ~ProvedorDeHomologacao() override;
  ProvedorDeHomologacao(const ProvedorDeHomologacao&) = delete;
  ProvedorDeHomologacao& operator=(const ProvedorDeHomologacao&) = delete;

  // True while the case file exists in `diretorio` (the host directory).
  static bool EmHomologacao(const std::u16string& diretorio);

  // Reads the case file again when its bytes changed since the last read.
  // Throws ERoteiroInvalido as the constructor does.
  void Verificar();
  // The case loaded now ("" without a case file) and its attempt.
  std::string Caso() const;
  std::int32_t Tentativa() const;
  // True while the case plays a scenario.
  bool Roteirizado() const;
  // The transcript's full path.
  std::u16string Transcricao() const;

  std::shared_ptr<cappta::IClienteCappta> CreateClienteCappta() override;
  std::shared_ptr<cappta::IConfiguracoes> CreateConfiguracoes() override;
  std::shared_ptr<cappta::IDetalhesCredito> CreateDetalhesCredito() override;
  std::shared_ptr<cappta::IDetalhesCrediario> CreateDetalhesCrediario() override;
  std::shared_ptr<cappta::IRequisicaoInformacaoPinpad> CreateRequisicaoInformacaoPinpad() override;
  bool Simulador() const override { return true; }

  // What the realistic provider's journal says (RealisticProvider::Consultar).
  void Consultar(TzorOperacaoRegistrada& aOperacao) override;

  struct Estado;

 private:
  std::unique_ptr<Estado> e_;
};

}  // namespace vexa::sim
