// The control zorVexa without its COM binding: it owns one payment engine,
// adapts IzorVexa to it, keeps the four bound companions and the
// approved-operation object, and forwards the engine's two callbacks to the
// connected event sink.
//
// Threads: none; see <vexa/vexa.h>.
#pragma once

#include <memory>
#include <string>

#include <vexa/vexa.h>

#include "automation/RegistroChamadas.h"
#include "automation/zorTefAutomacao.h"
#include "engine/zorTEF.h"

namespace vexa::automation {

class TzorVexa final : public IzorVexaControl {
 public:
  // Creates the engine and wires it (see InitializeControl). Raises what the
  // engine's construction raises.
  TzorVexa();
  // Frees the engine first (its callbacks are cut before), then releases the
  // sink and the companions; companions still held elsewhere are then bound
  // to nothing.
  ~TzorVexa() override;
  TzorVexa(const TzorVexa&) = delete;
  TzorVexa& operator=(const TzorVexa&) = delete;

  // --- IzorVexa -------------------------------------------------------------------
  HResult LoadConfig(const std::u16string& aConfigFile) noexcept override;
  HResult SaveConfig(const std::u16string& aConfigFile) noexcept override;
  HResult CheckConfig() noexcept override;
  HResult Cancelar(const std::u16string& aSenha, const std::u16string& aNumeroControle,
                   std::u16string& Value) noexcept override;
  HResult Pagar(double aValor, std::int32_t aParcelas, TPagamento aPagamento, std::u16string& Value) noexcept override;
  HResult Reimprimir(TVia aVia, const std::u16string& aNumeroControle, std::u16string& Value) noexcept override;
  HResult Exportar(const std::u16string& aConteudoTef, const std::u16string& aNomeArquivo) noexcept override;
  HResult InformacaoPinPad(TInformacaoPinPad aDado, std::u16string& Value) noexcept override;
  HResult GetRetornoLojista(const std::u16string& aRetornoTxt,
                            std::shared_ptr<IRetornoLojista>& Value) noexcept override;
  HResult GetRetornoCliente(const std::u16string& aRetornoTxt,
                            std::shared_ptr<IRetornoCliente>& Value) noexcept override;
  HResult get_Config(std::shared_ptr<IzorTefConfig>& Value) noexcept override;
  HResult get_MultiTef(std::shared_ptr<IzorTefMultiTef>& Value) noexcept override;
  HResult get_Cartao(std::shared_ptr<IzorTefCartao>& Value) noexcept override;
  HResult get_UltimoNumeroControle(std::u16string& Value) noexcept override;
  HResult put_UltimoNumeroControle(const std::u16string& Value) noexcept override;
  HResult get_Impressao(std::shared_ptr<IzorTefImpressao>& Value) noexcept override;
  HResult get_Versao(std::u16string& Value) noexcept override;
  HResult Autenticar() noexcept override;
  HResult get_MensagemIteracao(std::u16string& Value) noexcept override;
  HResult get_RespostaOperacaoAprovada(std::shared_ptr<IzorRespostaOperacaoAprovada>& Value) noexcept override;
  HResult Imprimir(const std::u16string& aConteudoTef) noexcept override;

  // The engine this control owns. Raises EzorAutomacaoException once the
  // control is being destroyed.
  TzorTEF& Engine() const;
  // The engine, for objects bound to it that must lapse with it.
  std::weak_ptr<TzorTEF> EngineRef() const { return FTef; }
  // The control's record of calls, which its bound objects write to.
  std::shared_ptr<TzorRegistroChamadas> RegistroChamadas() const { return FRegistroChamadas; }

  // --- event sink --------------------------------------------------------------------
  HResult Advise(std::shared_ptr<IzorVexaEvents> aSink) noexcept override;
  HResult Unadvise() noexcept override;

 private:
  // In this order: the engine (no owner), the progress forwarder, the
  // parameter forwarder, the configuration, multi-card, card-data and
  // printing companions bound to the engine's objects, and the
  // approved-operation object with no response.
  void InitializeControl();
  // Engine OnProgress: to the sink's OnProgress, when one is connected.
  void EncaminharProgresso(const std::u16string& aMessage);
  // Engine OnParametrosRequisitados: to the sink's OnParametrosRequisitados
  // with the engine's own variable, when one is connected; otherwise
  // `aParametro` stays as the engine passed it.
  void EncaminharParametros(const std::u16string& aMensagem, std::u16string& aParametro);
  template <class F>
  HResult Chamar(F&& body) noexcept;
  // Chamar, written to the record of calls as `chamada` with the masked
  // arguments `argumentos()` and, when it returns, the outcome `desfecho()`.
  template <class A, class D, class F>
  HResult Chamar(const char* chamada, A&& argumentos, D&& desfecho, F&& body) noexcept;
  // Chamar, recorded with no arguments and an "ok" outcome.
  template <class F>
  HResult Chamar(const char* chamada, F&& body) noexcept;
  // A new receipt-copy object `Objeto` holding the four fields that `ler`
  // reads from the engine; on failure `Value` stays empty.
  template <class Objeto, class Interface, class Ler>
  HResult CriarRetorno(const char* chamada, const std::u16string& aRetornoTxt, std::shared_ptr<Interface>& Value,
                       Ler&& ler) noexcept;

  std::shared_ptr<TzorTEF> FTef;
  // The record of calls of this control and its companions.
  std::shared_ptr<TzorRegistroChamadas> FRegistroChamadas;
  std::shared_ptr<IzorVexaEvents> FEvents;
  std::shared_ptr<TzorTefConfigX> FConfig;
  std::shared_ptr<TzorTefMultiVexa> FMultiTef;
  std::shared_ptr<TzorTefCartaoX> FCartao;
  std::shared_ptr<TzorTefImpressaoX> FImpressao;
  std::shared_ptr<TzorRespostaOperacaoAprovadaX> FRespostaOperacaoAprovada;
};

}  // namespace vexa::automation
