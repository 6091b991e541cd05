// The companion automation objects of the control: thin adapters from the
// automation interfaces to the engine's objects, and the two receipt-record
// objects.
//
// The four engine adapters of a control also write each call to its record
// of calls (automation/RegistroChamadas.h).
//
// The four engine adapters hold a weak reference to the engine object they
// are bound to (the control owns the engine): a call on an adapter whose
// engine is gone, or that was never bound, fails with kE_UNEXPECTED and an
// error record instead of touching freed memory. While a call runs it keeps
// the engine alive. No adapter ever frees an engine object.
//
// Threads: none; see <vexa/vexa.h>.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <vexa/vexa.h>

#include "automation/AutomationError.h"
#include "automation/RegistroChamadas.h"
#include "config/zorTEFCartao.h"
#include "config/zorTEFConfig.h"
#include "engine/CapptaApi.h"
#include "engine/zorTEFMultiTef.h"
#include "receipts/zorTEFImpressao.h"
#include "receipts/zorTEFVias.h"
#include "vexa/VexaIds.h"

namespace vexa::automation {

// Engine true/false as -1/0.
constexpr VariantBool ParaVariantBool(bool value) { return value ? kVariantTrue : kVariantFalse; }
// Any non-zero value is true.
constexpr bool DeVariantBool(VariantBool value) { return value != 0; }
// The low 8 bits of an enumeration stored in one byte.
constexpr std::uint8_t ByteBaixo(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

class TzorTefConfigX final : public IzorTefConfig {
 public:
  // Bound to `aTefConfig` (may be empty: bound to nothing).
  explicit TzorTefConfigX(std::weak_ptr<TzorTEFConfig> aTefConfig = {},
                          std::shared_ptr<TzorRegistroChamadas> aRegistro = {})
      : fTefConfig(std::move(aTefConfig)), fRegistro(std::move(aRegistro)) {}

  HResult get_CNPJ(std::u16string& Value) noexcept override;
  HResult put_CNPJ(const std::u16string& Value) noexcept override;
  HResult get_NumeroPDV(std::int32_t& Value) noexcept override;
  HResult put_NumeroPDV(std::int32_t Value) noexcept override;
  HResult get_ChaveAutenticacao(std::u16string& Value) noexcept override;
  HResult put_ChaveAutenticacao(const std::u16string& Value) noexcept override;
  HResult get_DiretorioLog(std::u16string& Value) noexcept override;
  HResult put_DiretorioLog(const std::u16string& Value) noexcept override;
  HResult get_TempoEspera(std::int32_t& Value) noexcept override;
  HResult put_TempoEspera(std::int32_t Value) noexcept override;
  HResult get_AbrirPopUpNativo(VariantBool& Value) noexcept override;
  HResult put_AbrirPopUpNativo(VariantBool Value) noexcept override;
  HResult get_ExibirMensagemGpplus(VariantBool& Value) noexcept override;
  HResult put_ExibirMensagemGpplus(VariantBool Value) noexcept override;

 private:
  // Runs `body` on the bound object inside the catch boundary, written to
  // the record of calls (when bound to one) as `chamada`.
  template <class A, class F>
  HResult Chamar(const char* chamada, A&& argumentos, F&& body) noexcept;
  std::weak_ptr<TzorTEFConfig> fTefConfig;
  std::shared_ptr<TzorRegistroChamadas> fRegistro;
};

class TzorTefMultiVexa final : public IzorTefMultiTef {
 public:
  explicit TzorTefMultiVexa(std::weak_ptr<TzorTefMultiTef> aTefMultTef = {},
                            std::shared_ptr<TzorRegistroChamadas> aRegistro = {})
      : fTefMultTef(std::move(aTefMultTef)), fRegistro(std::move(aRegistro)) {}

  HResult Iniciar(std::int32_t aQtdCartoes) noexcept override;
  HResult ConfirmarPagamentos() noexcept override;
  HResult CancelarPagamentos() noexcept override;

 private:
  // Runs `body` on the bound object inside the catch boundary, written to
  // the record of calls (when bound to one) as `chamada`.
  template <class A, class F>
  HResult Chamar(const char* chamada, A&& argumentos, F&& body) noexcept;
  std::weak_ptr<TzorTefMultiTef> fTefMultTef;
  std::shared_ptr<TzorRegistroChamadas> fRegistro;
};

class TzorTefCartaoX final : public IzorTefCartao {
 public:
  explicit TzorTefCartaoX(std::weak_ptr<TzorTefCartao> aTefCartao = {},
                          std::shared_ptr<TzorRegistroChamadas> aRegistro = {})
      : fTefCartao(std::move(aTefCartao)), fRegistro(std::move(aRegistro)) {}

  HResult get_CreditoDataVencimento(std::u16string& Value) noexcept override;
  HResult put_CreditoDataVencimento(const std::u16string& Value) noexcept override;
  HResult get_NumeroCartao(std::u16string& Value) noexcept override;
  HResult put_NumeroCartao(const std::u16string& Value) noexcept override;
  HResult get_CreditoTipoParcelamento(TParcelamento& Value) noexcept override;
  HResult put_CreditoTipoParcelamento(TParcelamento Value) noexcept override;
  HResult get_CrediarioDataVencimento(std::u16string& Value) noexcept override;
  HResult put_CrediarioDataVencimento(const std::u16string& Value) noexcept override;
  HResult get_CrediarioDiaParcela(std::int32_t& Value) noexcept override;
  HResult put_CrediarioDiaParcela(std::int32_t Value) noexcept override;
  HResult get_CreditoCodigoSeguranca(std::u16string& Value) noexcept override;
  HResult put_CreditoCodigoSeguranca(const std::u16string& Value) noexcept override;

 private:
  // Runs `body` on the bound object inside the catch boundary, written to
  // the record of calls (when bound to one) as `chamada`.
  template <class A, class F>
  HResult Chamar(const char* chamada, A&& argumentos, F&& body) noexcept;
  std::weak_ptr<TzorTefCartao> fTefCartao;
  std::shared_ptr<TzorRegistroChamadas> fRegistro;
};

class TzorTefImpressaoX final : public IzorTefImpressao2 {
 public:
  explicit TzorTefImpressaoX(std::weak_ptr<TzorTEFImpressao> aTefImpressao = {},
                             std::shared_ptr<TzorRegistroChamadas> aRegistro = {})
      : fTefImpressao(std::move(aTefImpressao)), fRegistro(std::move(aRegistro)) {}

  HResult get_NomeImpressora(std::u16string& Value) noexcept override;
  HResult put_NomeImpressora(const std::u16string& Value) noexcept override;
  HResult get_ModeloRtm(std::u16string& Value) noexcept override;
  HResult put_ModeloRtm(const std::u16string& Value) noexcept override;
  HResult get_DiretorioImpressao(std::u16string& Value) noexcept override;
  HResult put_DiretorioImpressao(const std::u16string& Value) noexcept override;
  HResult get_ModoExportacao(TmodoExportacao& Value) noexcept override;
  HResult put_ModoExportacao(TmodoExportacao Value) noexcept override;
  HResult get_ModoImpressao(TModoImpressao& Value) noexcept override;
  HResult put_ModoImpressao(TModoImpressao Value) noexcept override;
  HResult get_ImpressaoAutomatica(VariantBool& Value) noexcept override;
  HResult put_ImpressaoAutomatica(VariantBool Value) noexcept override;
  HResult get_UltimoErro(std::u16string& Value) noexcept override;

 private:
  // Runs `body` on the bound object inside the catch boundary, written to
  // the record of calls (when bound to one) as `chamada`.
  template <class A, class F>
  HResult Chamar(const char* chamada, A&& argumentos, F&& body) noexcept;
  std::weak_ptr<TzorTEFImpressao> fTefImpressao;
  std::shared_ptr<TzorRegistroChamadas> fRegistro;
};

// The four texts of one receipt copy, held by value; touches nothing else.
// `Interface` is IRetornoLojista or IRetornoCliente, `Record` the matching
// record; failures are published under `Iid` and `ProgId`. Once bound to a
// control's record of calls (Registrar), its members' calls are written
// there as "<Nome>.<member>".
template <class Interface, class Record, const TGuid& Iid, const char16_t* ProgId, const char* Nome>
class TzorRetornoViaX final : public Interface {
 public:
  // From now on its calls go to `aRegistro` (null: to none).
  void Registrar(std::shared_ptr<TzorRegistroChamadas> aRegistro) noexcept { fRegistro = std::move(aRegistro); }

  HResult get_Bandeira(std::u16string& Value) noexcept override {
    return Ler(Value, &Record::Bandeira, "get_Bandeira");
  }
  HResult put_Bandeira(const std::u16string& Value) noexcept override {
    return Gravar(Value, &Record::Bandeira, "put_Bandeira");
  }
  HResult get_DataHora(std::u16string& Value) noexcept override {
    return Ler(Value, &Record::DataHora, "get_DataHora");
  }
  HResult put_DataHora(const std::u16string& Value) noexcept override {
    return Gravar(Value, &Record::DataHora, "put_DataHora");
  }
  HResult get_Valor(std::u16string& Value) noexcept override {
    return Ler(Value, &Record::Valor, "get_Valor");
  }
  HResult put_Valor(const std::u16string& Value) noexcept override {
    return Gravar(Value, &Record::Valor, "put_Valor");
  }
  HResult get_NumeroControle(std::u16string& Value) noexcept override {
    return Ler(Value, &Record::NumeroControle, "get_NumeroControle");
  }
  HResult put_NumeroControle(const std::u16string& Value) noexcept override {
    return Gravar(Value, &Record::NumeroControle, "put_NumeroControle");
  }

 private:
  HResult Ler(std::u16string& Value, std::u16string Record::*campo, const char* membro) noexcept {
    Value.clear();
    return SafeCallRegistrada(Iid, ProgId, fRegistro.get(), Chamada(membro).c_str(), SemArgumentos, DesfechoOk,
                              [&] { Value = fRet.*campo; });
  }
  HResult Gravar(const std::u16string& Value, std::u16string Record::*campo, const char* membro) noexcept {
    return SafeCallRegistrada(
        Iid, ProgId, fRegistro.get(), Chamada(membro).c_str(),
        [&] { return TArgumentosChamada().Texto("Value", Value).Json(); }, DesfechoOk, [&] { fRet.*campo = Value; });
  }
  // "<Nome>.<membro>"; only built while the record is on.
  std::string Chamada(const char* membro) const {
    return fRegistro && fRegistro->Ligado() ? std::string(Nome) + "." + membro : std::string();
  }
  static std::string SemArgumentos() { return "{}"; }
  Record fRet;
  std::shared_ptr<TzorRegistroChamadas> fRegistro;
};

inline constexpr char kNomeRetornoLojista[] = "RetornoLojista";
inline constexpr char kNomeRetornoCliente[] = "RetornoCliente";
using TzorRetornoLojistaX = TzorRetornoViaX<IRetornoLojista, TzorRespostaLojista, IID_IRetornoLojista,
                                            kProgId_zorRetornoLojistaX, kNomeRetornoLojista>;
using TzorRetornoClienteX = TzorRetornoViaX<IRetornoCliente, TzorRespostaCliente, IID_IRetornoCliente,
                                            kProgId_zorRetornoClienteX, kNomeRetornoCliente>;

// Asks the provider's response it holds at the moment of each call. Bound to
// a control's record of calls (null: none), its members' calls are written
// there as "RespostaOperacaoAprovada.<member>".
class TzorRespostaOperacaoAprovadaX final : public IzorRespostaOperacaoAprovada {
 public:
  explicit TzorRespostaOperacaoAprovadaX(std::shared_ptr<TzorRegistroChamadas> aRegistro = {})
      : FRegistro(std::move(aRegistro)) {}

  // Holds `aResposta` from now on (null: no response), releasing the one it
  // held before.
  void Vincular(std::shared_ptr<cappta::IRespostaOperacaoAprovada> aResposta) noexcept {
    FRespostaOpAprovada = std::move(aResposta);
  }

  HResult get_CodigoAutorizacaoAdquirente(std::u16string& Value) noexcept override;
  HResult get_CupomCliente(std::u16string& Value) noexcept override;
  HResult get_CupomLojista(std::u16string& Value) noexcept override;
  HResult get_CupomReduzido(std::u16string& Value) noexcept override;
  HResult get_NomeAdquirente(std::u16string& Value) noexcept override;
  HResult get_NomeBandeiraCartao(std::u16string& Value) noexcept override;
  HResult get_NumeroControle(std::u16string& Value) noexcept override;
  HResult get_DataHoraAutorizacao(std::u16string& Value) noexcept override;
  HResult get_CodigoBandeiraCartao(std::int32_t& Value) noexcept override;
  HResult get_NumeroCartaoCliente(std::u16string& Value) noexcept override;
  HResult get_NumeroAfiliacao(std::u16string& Value) noexcept override;

 private:
  template <class F>
  HResult Texto(const char* chamada, std::u16string& Value, F&& ler) noexcept;
  template <class F>
  HResult Chamar(const char* chamada, F&& body) noexcept;
  // The response held now; raises EzorAutomacaoException when there is none.
  std::shared_ptr<cappta::IRespostaOperacaoAprovada> Resposta() const;
  std::shared_ptr<cappta::IRespostaOperacaoAprovada> FRespostaOpAprovada;
  std::shared_ptr<TzorRegistroChamadas> FRegistro;
};

}  // namespace vexa::automation
