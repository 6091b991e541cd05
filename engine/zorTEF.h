// The payment engine: the one object through which every operation runs.
//
// It owns the configuration, card data, printing object, multi-card session
// and the holder of shared instances; keeps the last control number, the
// last approved response and the last progress message; and carries the two
// callbacks through which it reports progress and asks for data.
//
// Threads: none. Every call runs to its end on the caller's thread, which
// must be the thread that created the engine; callbacks are called
// synchronously from inside the running call. A callback must not call back
// into the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/zorTEFSingletons.h"
#include "common/zorTEFTypes.h"
#include "config/zorIniFile.h"
#include "config/zorTEFCartao.h"
#include "config/zorTEFConfig.h"
#include "engine/CapptaApi.h"
#include "engine/zorOperacaoRegistrada.h"
#include "engine/zorRegistroOperacoes.h"
#include "engine/zorTEFMultiTef.h"
#include "receipts/zorTEFImpressao.h"
#include "receipts/zorTEFVias.h"

namespace vexa {

using TOnProgressEvent = std::function<void(const std::u16string& aMessage)>;
// Receives a question; the engine hands `aParametro` in empty and takes what
// the callback leaves in it as the answer.
using TOnParametrosRequisitadosEvent =
    std::function<void(const std::u16string& aMensagem, std::u16string& aParametro)>;

class TzorTEF {
 public:
  // Builds the configuration, holder, card data, printing object and
  // multi-card session, in this order. Reads nothing from disk.
  TzorTEF();
  // Frees the holder, printing object, card data, session and configuration.
  ~TzorTEF();
  TzorTEF(const TzorTEF&) = delete;
  TzorTEF& operator=(const TzorTEF&) = delete;

  TzorTEFConfig& Config() { return *FConfig; }
  TzorTefMultiTef& MultiTef() { return *FMultiTef; }
  TzorTefCartao& Cartao() { return *FCartao; }
  TzorTEFImpressao& Impressao() { return *FImpressao; }

  // Always "2.0.6.70171"; writes are accepted and ignored.
  std::u16string Versao() const { return u"2.0.6.70171"; }
  void SetVersao(const std::u16string&) {}
  const std::u16string& MensagemIteracao() const { return FMensagemIteracao; }
  void SetMensagemIteracao(const std::u16string& v) { FMensagemIteracao = v; }
  std::shared_ptr<cappta::IRespostaOperacaoAprovada> RespostaOperacaoAprovada() const {
    return FRespostaOperacaoAprovada;
  }
  void SetRespostaOperacaoAprovada(std::shared_ptr<cappta::IRespostaOperacaoAprovada> v) {
    FRespostaOperacaoAprovada = std::move(v);
  }
  const std::u16string& UltimoNumeroControle() const { return FUltimoNumeroControle; }
  void SetUltimoNumeroControle(const std::u16string& v) { FUltimoNumeroControle = v; }
  const TOnProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TOnProgressEvent v) { FOnProgress = std::move(v); }
  const TOnParametrosRequisitadosEvent& OnParametrosRequisitados() const { return FOnParametrosRequisitados; }
  void SetOnParametrosRequisitados(TOnParametrosRequisitadosEvent v) { FOnParametrosRequisitados = std::move(v); }
  // Approved payments counted in the running multi-card session.
  std::int32_t QtdePagAutorizadosMultiTEF() const { return FQtdePagAutorizadosMultiTEF; }

  // --- operations -------------------------------------------------------------
  // Checks the settings, authenticates the terminal and applies the provider
  // settings; the result code is reported as a progress message.
  void Autenticar();
  // Pays `aValor` reais; returns the receipt text, or "code,reason" when
  // denied. A kind outside TPagamento raises EzorTEFCheckParams and starts
  // nothing.
  std::u16string Pagar(double aValor, std::int32_t aParcelas, TPagamento aPagamento);
  std::u16string Cancelar(const std::u16string& aSenha, const std::u16string& aNumeroControle);
  std::u16string Reimprimir(TVia aVia, const std::u16string& aNumeroControle);
  std::u16string InformacaoPinPad(TInformacaoPinPad aDado);

  // --- the durable record of operations (engine/zorRegistroOperacoes.h) --------------
  // Every operation that reaches the provider (payment, cancellation,
  // reprint, PIN-pad read, multi-card session) is recorded in the host
  // program directory before it starts, and closed when its result has been
  // handed back (or, when it fails before any approval was seen, when its
  // error is); one that fails after an approval stays open, as one whose
  // process was killed does. An operation that cannot be recorded does not
  // start (EzorTEFException).
  //
  // Written into the record of the operations that follow (e.g. the
  // caller's own operation id); at most 200 characters.
  void SetReferenciaOperacao(const std::u16string& aReferencia);
  // The operations left open by processes (or engines) that no longer
  // run them, oldest first, each with what the provider says of it. An
  // operation still running in a live process is not among them.
  std::vector<TzorOperacaoRegistrada> OperacoesInterrompidas();
  // The POS took note of the interrupted operation `aId`: its record is
  // closed. An id that is no interrupted operation raises EzorTEFException.
  void ReconhecerOperacaoInterrompida(const std::u16string& aId);
  TzorRegistroOperacoes& RegistroOperacoes() { return *FRegistro; }

  // --- homologation ---------------------------------------------------------------------
  // The INI setting [HOMOLOGACAO] RegistroChamadas=1 (read by LoadConfig,
  // never written by SaveConfig): the automation layer records the POS's
  // calls (automation/RegistroChamadas.h). Off by default.
  bool RegistroChamadas() const { return FRegistroChamadas; }
  void SetRegistroChamadas(bool v) { FRegistroChamadas = v; }

  // --- configuration -------------------------------------------------------------
  void LoadConfig(const std::u16string& aConfigFile);
  // `aIniContent` is read and never kept or freed; null raises.
  void LoadConfig(TzorCustomIni* aIniContent);
  void SaveConfig(const std::u16string& aConfigFile);
  void SaveConfig(TzorCustomIni* aIniContent);
  void CheckConfig();

  // --- receipts ---------------------------------------------------------------------
  // Every operation below and every provider operation above starts by
  // clearing Impressao().UltimoErro(); a print or export that fails sets it
  // to the failure's message (also when, after an approval, the failure is
  // reported as progress and the receipt is still returned).
  //
  // Empty text: nothing happens.
  void Imprimir(const std::u16string& aConteudoTef);
  // Refused during a multi-card session.
  void Exportar(const std::u16string& aConteudoTef, const std::u16string& aNomeArquivo);
  TzorRespostaCliente GetRetornoCliente(const std::u16string& aRetornoTxt);
  TzorRespostaLojista GetRetornoLojista(const std::u16string& aRetornoTxt);

 private:
  friend class TzorTefMultiTef;
  class OperacaoEmCurso;

  std::shared_ptr<cappta::IClienteCappta> ObterCliente();
  void ExecutarIteracoes(std::u16string& aResultado);
  void TratarAprovacao(std::u16string& aResultado, const std::shared_ptr<cappta::IRespostaOperacaoAprovada>& r);
  void TratarRecusa(std::u16string& aResultado, const std::shared_ptr<cappta::IProviderDenial>& d);
  void ResponderPergunta(const std::shared_ptr<cappta::IProviderQuestion>& q);
  void ResponderConsulta(const std::shared_ptr<cappta::IProviderQuery>& q);
  void EnviarResposta(const std::u16string& aResposta);
  std::u16string PerguntarOperador(const std::u16string& aPergunta);
  std::u16string ValorOuPerguntar(const std::u16string& aValor, const std::u16string& aPergunta);
  void FinalizarOperacao(const std::u16string& aResultado, bool aCancelamento);
  void ImprimirOuExportar(const std::u16string& aTexto);
  // Clears the state of the last operation's printing.
  void IniciarEstadoImpressao();
  // Runs `imprimir`; a failure is kept as the printing state, then rethrown.
  template <class F>
  void ComEstadoImpressao(F&& imprimir);
  // ImprimirOuExportar after an approved payment or cancellation: a failure
  // is reported through NotificarProgresso and the receipt text is kept.
  void ImprimirSemPerderRecibo(const std::u16string& aResultado);
  void PerguntarConfirmacaoMultiTef();
  void NotificarProgresso(const std::u16string& aMessage);
  void GravarLog(const std::u16string& aLine);
  void LerIni();
  void GravarIni();

  std::unique_ptr<TzorTEFConfig> FConfig;
  std::unique_ptr<TzorTefMultiTef> FMultiTef;
  std::unique_ptr<TzorTEFImpressao> FImpressao;
  std::unique_ptr<TzorTefCartao> FCartao;
  TOnProgressEvent FOnProgress;
  std::u16string FUltimoNumeroControle;
  std::int32_t FQtdePagAutorizadosMultiTEF = 0;
  std::unique_ptr<TzorSingletonHolder> FSingletonHolder;
  bool FParcelaAVista = false;
  bool FCrediarioPredatado = false;
  TOnParametrosRequisitadosEvent FOnParametrosRequisitados;
  std::u16string FMensagemIteracao;
  std::shared_ptr<cappta::IRespostaOperacaoAprovada> FRespostaOperacaoAprovada;
  std::unique_ptr<TzorRegistroOperacoes> FRegistro;
  // The record of the operation running now (empty: none) and what it pays.
  std::u16string FOperacaoAtual;
  double FValorAtual = 0;
  bool FAprovacaoVista = false;
  bool FRegistroChamadas = false;
};

}  // namespace vexa
