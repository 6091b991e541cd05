// Vexa: card payments (TEF) for Brazilian point-of-sale programs.
//
// This is the library's programming interface for C++ programs: the control
// `zorVexa` (interface IzorVexa plus the connection of one event sink), its
// companion objects, the event-sink interface and the creators of every
// class. The same interfaces, member for member and type for type, are what
// a COM client sees of the ActiveX control on Windows.
//
// Calling convention of every member of the Izor.../IRetorno... interfaces:
// - it never throws; it returns a status: kS_OK (0) on success, a negative
//   status on failure: the provider's own status when a provider call failed
//   with one, kE_UNEXPECTED for every other failure;
// - a member with a result (the last parameter, `Value`) clears it first
//   (empty text, null reference), so a failed call leaves it empty;
// - on failure it publishes an error record for the calling thread (see
//   GetErrorRecord): the id of the object's default interface, the class's
//   ProgID and the failure's message, unchanged (Portuguese);
// - text is UTF-16; booleans are 16-bit (true = -1, false = 0; any non-zero
//   value written counts as true); enumerations are 32-bit.
//
// Threads: the library starts none and takes no lock. Each call runs to its
// end on the caller's thread and raises the events synchronously inside
// itself. Use one control, and its companions, from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexa/VexaIds.h"

namespace vexa::automation {

// --- statuses ----------------------------------------------------------------
using HResult = std::int32_t;
inline constexpr HResult kS_OK = 0;
inline constexpr HResult kS_FALSE = 1;
// Every failure that carries no negative status of its own.
inline constexpr HResult kE_UNEXPECTED = static_cast<HResult>(0x8000FFFFu);
// A null sink given to Advise.
inline constexpr HResult kE_POINTER = static_cast<HResult>(0x80004003u);
// Unadvise with no sink connected.
inline constexpr HResult kCONNECT_E_NOCONNECTION = static_cast<HResult>(0x80040200u);
// Advise while another sink is connected.
inline constexpr HResult kCONNECT_E_CANNOTCONNECT = static_cast<HResult>(0x80040202u);

constexpr bool Succeeded(HResult status) { return status >= 0; }
constexpr bool Failed(HResult status) { return status < 0; }

// --- booleans -------------------------------------------------------------------
using VariantBool = std::int16_t;
inline constexpr VariantBool kVariantTrue = -1;
inline constexpr VariantBool kVariantFalse = 0;

// --- enumerations (32-bit; values outside the members travel unchanged) ------------
enum TPagamento : std::int32_t { pgCredito = 0, pgDebito = 1, pgCrediario = 2 };
enum TVia : std::int32_t { vTodasVias = 1, vCliente = 2, vLoja = 3 };
enum TInformacaoPinPad : std::int32_t { inCPF = 0, inTelefone = 1, inSenha = 2 };
enum TmodoExportacao : std::int32_t { meTXT = 0, mePDF = 1 };
enum TModoImpressao : std::int32_t { miImprimir = 0, miExportar = 1 };
enum TParcelamento : std::int32_t { pAdmin = 1, pLoja = 2 };

// --- error records -------------------------------------------------------------------
// What a failed call tells about its failure.
struct TErrorRecord {
  TGuid Guid{};                 // default interface of the failing object
  std::u16string Source;        // ProgID of the failing object's class
  std::u16string Description;   // the failure's message
  std::u16string HelpFile;      // always empty
  std::uint32_t HelpContext = 0;
};

// Takes the error record that the last failed call on this thread published:
// true and the record in `Value` when there is one (the thread's record is
// then cleared); false and an empty `Value` otherwise. A successful call
// leaves the record alone, so read it right after the failed call.
bool GetErrorRecord(TErrorRecord& Value) noexcept;

// --- companions --------------------------------------------------------------------------
// The companions of a control are bound to its engine for the control's whole
// life and show the engine's live state: a write is seen at once by the
// engine and by every other reference. A companion created on its own, or
// one still held after its control was destroyed, is bound to nothing: every
// member fails with kE_UNEXPECTED and an error record.

// The engine's settings (default interface of "Vexa.zorTefConfigX"). Writes
// are not validated here; IzorVexa::CheckConfig tests them.
class IzorTefConfig {
 public:
  virtual ~IzorTefConfig() = default;
  virtual HResult get_CNPJ(std::u16string& Value) noexcept = 0;
  virtual HResult put_CNPJ(const std::u16string& Value) noexcept = 0;
  virtual HResult get_NumeroPDV(std::int32_t& Value) noexcept = 0;
  virtual HResult put_NumeroPDV(std::int32_t Value) noexcept = 0;
  // The provider's authentication key; kept encrypted in the INI file.
  virtual HResult get_ChaveAutenticacao(std::u16string& Value) noexcept = 0;
  virtual HResult put_ChaveAutenticacao(const std::u16string& Value) noexcept = 0;
  // The log directory; the read creates it (default "Log" beside the host
  // program) and fails when it cannot.
  virtual HResult get_DiretorioLog(std::u16string& Value) noexcept = 0;
  virtual HResult put_DiretorioLog(const std::u16string& Value) noexcept = 0;
  // Milliseconds to pause after each provider message.
  virtual HResult get_TempoEspera(std::int32_t& Value) noexcept = 0;
  virtual HResult put_TempoEspera(std::int32_t Value) noexcept = 0;
  // Questions go to the library's own input dialog even with a sink.
  virtual HResult get_AbrirPopUpNativo(VariantBool& Value) noexcept = 0;
  virtual HResult put_AbrirPopUpNativo(VariantBool Value) noexcept = 0;
  // The provider client shows its own messages.
  virtual HResult get_ExibirMensagemGpplus(VariantBool& Value) noexcept = 0;
  virtual HResult put_ExibirMensagemGpplus(VariantBool Value) noexcept = 0;
};

// The multi-card session (default interface of "Vexa.zorTefMultVexa").
class IzorTefMultiTef {
 public:
  virtual ~IzorTefMultiTef() = default;
  // Starts a session of `aQtdCartoes` (2 or more) payments; each approved
  // Pagar is then counted, and after the last one the sink is asked
  // (OnParametrosRequisitados) whether to confirm ("1") or undo them all.
  virtual HResult Iniciar(std::int32_t aQtdCartoes) noexcept = 0;
  // Confirms the session's payments with the provider and ends the session.
  virtual HResult ConfirmarPagamentos() noexcept = 0;
  // Undoes the session's payments with the provider and ends the session.
  virtual HResult CancelarPagamentos() noexcept = 0;
};

// Card data given in advance to answer the provider's questions (default
// interface of "Vexa.zorTefCartaoX"). A rejected value fails the put with
// the reason and keeps the old value; empty text always clears a field.
class IzorTefCartao {
 public:
  virtual ~IzorTefCartao() = default;
  // "MMAA" (4 characters) or empty.
  virtual HResult get_CreditoDataVencimento(std::u16string& Value) noexcept = 0;
  virtual HResult put_CreditoDataVencimento(const std::u16string& Value) noexcept = 0;
  // 16 characters or empty; kept encrypted in the INI file.
  virtual HResult get_NumeroCartao(std::u16string& Value) noexcept = 0;
  virtual HResult put_NumeroCartao(const std::u16string& Value) noexcept = 0;
  // Stored as its low 8 bits, unchecked; read back widened.
  virtual HResult get_CreditoTipoParcelamento(TParcelamento& Value) noexcept = 0;
  virtual HResult put_CreditoTipoParcelamento(TParcelamento Value) noexcept = 0;
  // Stored unchanged.
  virtual HResult get_CrediarioDataVencimento(std::u16string& Value) noexcept = 0;
  virtual HResult put_CrediarioDataVencimento(const std::u16string& Value) noexcept = 0;
  // Days to the first instalment: 0 or below (none), or 1..99.
  virtual HResult get_CrediarioDiaParcela(std::int32_t& Value) noexcept = 0;
  virtual HResult put_CrediarioDiaParcela(std::int32_t Value) noexcept = 0;
  // 3 digits or empty; kept encrypted in the INI file.
  virtual HResult get_CreditoCodigoSeguranca(std::u16string& Value) noexcept = 0;
  virtual HResult put_CreditoCodigoSeguranca(const std::u16string& Value) noexcept = 0;
};

// Printing and export settings (default interface of "Vexa.zorTefImpressaoX").
class IzorTefImpressao {
 public:
  virtual ~IzorTefImpressao() = default;
  // Printer for Imprimir and automatic printing; empty: the default printer.
  virtual HResult get_NomeImpressora(std::u16string& Value) noexcept = 0;
  virtual HResult put_NomeImpressora(const std::u16string& Value) noexcept = 0;
  virtual HResult get_ModeloRtm(std::u16string& Value) noexcept = 0;
  virtual HResult put_ModeloRtm(const std::u16string& Value) noexcept = 0;
  // Directory of exported files, with a trailing delimiter (default: the host
  // program directory). The put resolves the value against the host program
  // directory and creates it; it fails, keeping the old value, when the
  // directory cannot be created.
  virtual HResult get_DiretorioImpressao(std::u16string& Value) noexcept = 0;
  virtual HResult put_DiretorioImpressao(const std::u16string& Value) noexcept = 0;
  // Stored as its low 8 bits, unchecked (258 reads back 2); mePDF exports
  // PDF, anything else text.
  virtual HResult get_ModoExportacao(TmodoExportacao& Value) noexcept = 0;
  virtual HResult put_ModoExportacao(TmodoExportacao Value) noexcept = 0;
  // Stored as its low 8 bits, unchecked.
  virtual HResult get_ModoImpressao(TModoImpressao& Value) noexcept = 0;
  virtual HResult put_ModoImpressao(TModoImpressao Value) noexcept = 0;
  // Receipts of approved operations are printed or exported at once.
  virtual HResult get_ImpressaoAutomatica(VariantBool& Value) noexcept = 0;
  virtual HResult put_ImpressaoAutomatica(VariantBool Value) noexcept = 0;
};

// Four fields read from the merchant copy of a receipt (default interface of
// "Vexa.zorRetornoLojistaX"). The object holds its own copies; they start
// empty and its members touch nothing else, so it works without a control.
class IRetornoLojista {
 public:
  virtual ~IRetornoLojista() = default;
  virtual HResult get_Bandeira(std::u16string& Value) noexcept = 0;
  virtual HResult put_Bandeira(const std::u16string& Value) noexcept = 0;
  virtual HResult get_DataHora(std::u16string& Value) noexcept = 0;
  virtual HResult put_DataHora(const std::u16string& Value) noexcept = 0;
  virtual HResult get_Valor(std::u16string& Value) noexcept = 0;
  virtual HResult put_Valor(const std::u16string& Value) noexcept = 0;
  virtual HResult get_NumeroControle(std::u16string& Value) noexcept = 0;
  virtual HResult put_NumeroControle(const std::u16string& Value) noexcept = 0;
};

// The same four fields read from the customer copy (default interface of
// "Vexa.zorRetornoClienteX").
class IRetornoCliente {
 public:
  virtual ~IRetornoCliente() = default;
  virtual HResult get_Bandeira(std::u16string& Value) noexcept = 0;
  virtual HResult put_Bandeira(const std::u16string& Value) noexcept = 0;
  virtual HResult get_DataHora(std::u16string& Value) noexcept = 0;
  virtual HResult put_DataHora(const std::u16string& Value) noexcept = 0;
  virtual HResult get_Valor(std::u16string& Value) noexcept = 0;
  virtual HResult put_Valor(const std::u16string& Value) noexcept = 0;
  virtual HResult get_NumeroControle(std::u16string& Value) noexcept = 0;
  virtual HResult put_NumeroControle(const std::u16string& Value) noexcept = 0;
};

// The provider's response of the last approved payment (default interface of
// "Vexa.zorRespostaOperacaoAprovadaX"). The control has one such object for
// its whole life and points it at the new response after each Pagar that
// returns normally, so a reference taken earlier sees the new payment. Every
// read asks the provider's response at the moment of the call. Before the
// first such payment every member fails with kE_UNEXPECTED.
class IzorRespostaOperacaoAprovada {
 public:
  virtual ~IzorRespostaOperacaoAprovada() = default;
  virtual HResult get_CodigoAutorizacaoAdquirente(std::u16string& Value) noexcept = 0;
  virtual HResult get_CupomCliente(std::u16string& Value) noexcept = 0;
  virtual HResult get_CupomLojista(std::u16string& Value) noexcept = 0;
  virtual HResult get_CupomReduzido(std::u16string& Value) noexcept = 0;
  virtual HResult get_NomeAdquirente(std::u16string& Value) noexcept = 0;
  virtual HResult get_NomeBandeiraCartao(std::u16string& Value) noexcept = 0;
  virtual HResult get_NumeroControle(std::u16string& Value) noexcept = 0;
  // The authorisation's date and time in the user's regional formats: short
  // date, a space, long time; the time is left out at exactly midnight.
  virtual HResult get_DataHoraAutorizacao(std::u16string& Value) noexcept = 0;
  virtual HResult get_CodigoBandeiraCartao(std::int32_t& Value) noexcept = 0;
  virtual HResult get_NumeroCartaoCliente(std::u16string& Value) noexcept = 0;
  virtual HResult get_NumeroAfiliacao(std::u16string& Value) noexcept = 0;
};

// --- events ------------------------------------------------------------------------------------
// What a POS program implements to receive the control's events. Both are
// called synchronously inside the IzorVexa call that is running, on its
// thread. What they return, or throw, never stops the operation. They must
// not call back into the control.
class IzorVexaEvents {
 public:
  virtual ~IzorVexaEvents() = default;
  // A message for the operator (also kept in IzorVexa::MensagemIteracao).
  virtual HResult OnProgress(const std::u16string& aMessage) = 0;
  // A question for the operator. `aParametro` comes in as the library passes
  // it (empty); what the handler leaves in it is the answer, even when the
  // handler then fails. Left untouched, the answer is empty. The multi-card
  // confirmation confirms on "1" (spaces around allowed) and undoes on
  // anything else.
  virtual HResult OnParametrosRequisitados(const std::u16string& aMensagem, std::u16string& aParametro) = 0;
};

// --- the control --------------------------------------------------------------------------------
// The control's default interface: every member runs one engine operation.
class IzorVexa {
 public:
  virtual ~IzorVexa() = default;
  // Reads the settings of the configuration, printing and card objects from
  // an INI file (empty: "tefConfig.ini" beside the host program).
  virtual HResult LoadConfig(const std::u16string& aConfigFile) noexcept = 0;
  // Writes them to an INI file (empty: "tefConfig.ini" beside the host program).
  virtual HResult SaveConfig(const std::u16string& aConfigFile) noexcept = 0;
  // Fails with the first broken rule of the settings.
  virtual HResult CheckConfig() noexcept = 0;
  // Cancels the payment `aNumeroControle`; `Value` is the receipt text, or
  // "code,reason" when the provider refuses. Refused during a multi-card session.
  virtual HResult Cancelar(const std::u16string& aSenha, const std::u16string& aNumeroControle,
                           std::u16string& Value) noexcept = 0;
  // Pays `aValor` reais in `aParcelas` instalments; `Value` is the receipt
  // text (customer copy, CR LF, merchant copy) of an approval, or
  // "code,reason" of a denial. An approved payment is confirmed with the
  // provider (counted instead inside a multi-card session). Progress and
  // questions arrive meanwhile as events. Only when it returns normally is
  // RespostaOperacaoAprovada pointed at the engine's last approved response;
  // a failed call leaves it on the last good payment.
  virtual HResult Pagar(double aValor, std::int32_t aParcelas, TPagamento aPagamento,
                        std::u16string& Value) noexcept = 0;
  // Reprints `aVia` of `aNumeroControle` (empty: the last payment's control
  // number, or the provider's last receipt); `Value` as for Cancelar.
  virtual HResult Reimprimir(TVia aVia, const std::u16string& aNumeroControle, std::u16string& Value) noexcept = 0;
  // Exports a receipt text to the print directory as `aNomeArquivo` (no
  // extension, no directory; empty: the control number) with ".txt" or ".pdf".
  virtual HResult Exportar(const std::u16string& aConteudoTef, const std::u16string& aNomeArquivo) noexcept = 0;
  // What the customer typed on the PIN pad.
  virtual HResult InformacaoPinPad(TInformacaoPinPad aDado, std::u16string& Value) noexcept = 0;
  // A new object with the four fields of the merchant copy of `aRetornoTxt`;
  // fails (null `Value`) when the text holds no readable merchant copy. The
  // caller owns the object; nothing else keeps it.
  virtual HResult GetRetornoLojista(const std::u16string& aRetornoTxt,
                                    std::shared_ptr<IRetornoLojista>& Value) noexcept = 0;
  // Alike, with the customer copy.
  virtual HResult GetRetornoCliente(const std::u16string& aRetornoTxt,
                                    std::shared_ptr<IRetornoCliente>& Value) noexcept = 0;
  // The control's configuration object: the same one on every call.
  virtual HResult get_Config(std::shared_ptr<IzorTefConfig>& Value) noexcept = 0;
  // The control's multi-card session object: the same one on every call.
  virtual HResult get_MultiTef(std::shared_ptr<IzorTefMultiTef>& Value) noexcept = 0;
  // The control's card-data object: the same one on every call.
  virtual HResult get_Cartao(std::shared_ptr<IzorTefCartao>& Value) noexcept = 0;
  // The control number of the last approved operation.
  virtual HResult get_UltimoNumeroControle(std::u16string& Value) noexcept = 0;
  virtual HResult put_UltimoNumeroControle(const std::u16string& Value) noexcept = 0;
  // The control's printing object: the same one on every call.
  virtual HResult get_Impressao(std::shared_ptr<IzorTefImpressao>& Value) noexcept = 0;
  // The library's version, "2.0.6.70171".
  virtual HResult get_Versao(std::u16string& Value) noexcept = 0;
  // Checks the settings, authenticates the terminal with the provider and
  // applies the provider settings; the provider's answer becomes a progress
  // message.
  virtual HResult Autenticar() noexcept = 0;
  // The last progress message.
  virtual HResult get_MensagemIteracao(std::u16string& Value) noexcept = 0;
  // The control's approved-operation object: the same one on every call.
  virtual HResult get_RespostaOperacaoAprovada(std::shared_ptr<IzorRespostaOperacaoAprovada>& Value) noexcept = 0;
  // Prints a receipt text's copies on the configured printer; empty text
  // does nothing.
  virtual HResult Imprimir(const std::u16string& aConteudoTef) noexcept = 0;
};

// The control as a C++ program holds it: IzorVexa and the connection of its
// one event sink. Destroying the control (releasing the last reference)
// frees its engine first; companions still held are then bound to nothing.
class IzorVexaControl : public IzorVexa {
 public:
  // Connects `aSink` (shared with the caller) as the receiver of the events.
  // kE_POINTER for a null sink; kCONNECT_E_CANNOTCONNECT while another sink
  // is connected. No error record is published for these.
  virtual HResult Advise(std::shared_ptr<IzorVexaEvents> aSink) noexcept = 0;
  // Disconnects the sink; kCONNECT_E_NOCONNECTION when none is connected.
  // While no sink is connected progress goes nowhere and every question is
  // answered with empty text (so the multi-card confirmation undoes).
  virtual HResult Unadvise() noexcept = 0;
};

// --- operations left open ---------------------------------------------------------------------
// Every operation that reaches the provider (payment, cancellation, reprint,
// PIN-pad read, multi-card session) is recorded in the host program
// directory ("vexa-operacoes.diario") before it starts, and closed when its
// result has been handed back. One whose process ended first (a crash, a
// kill, a power loss) or that failed after its approval stays open: the
// next program on the same directory finds it here, with what the provider
// says of it. The library never confirms, undoes or cancels it on its own.
// No card data or password is ever recorded.

// One operation left open.
struct TOperacaoInterrompida {
  std::u16string Id;              // never repeats for a directory
  std::u16string Tipo;            // "pagamento", "cancelamento", "reimpressao", "pinpad", "multicartoes"
  double Valor = 0;               // reais; a multi-card session: the sum of its approved payments
  std::int32_t Parcelas = 0;
  std::int32_t Forma = -1;        // TPagamento, or -1
  std::u16string Inicio;          // local time "AAAA-MM-DD hh:mm:ss"
  std::int64_t Processo = 0;      // the process that ran it
  std::u16string Referencia;      // put_ReferenciaOperacao at its start
  std::u16string NumeroControle;  // the approval's, when seen ("," between a session's)
  // What the provider says: "confirmada", "pendente", "desfeita", "cancelada",
  // "nao-encontrada" or "desconhecido" (the provider cannot be asked).
  std::u16string EstadoNoProvedor;
  std::u16string Comprovante;     // the receipt as a reprint gives it, when confirmed
  std::u16string Original;        // cancellation and reprint: the control number it was about
};

// The record of operations of one control (ProgID "Vexa.zorVexaOperacoes"):
// made from the control with CozorVexaOperacoes::Create, bound to its engine
// like a companion (bound to nothing once the control is destroyed).
class IzorVexaOperacoes {
 public:
  virtual ~IzorVexaOperacoes() = default;
  // Written into the record of the operations that follow (e.g. the POS's
  // own sale or request id); at most 200 characters.
  virtual HResult get_ReferenciaOperacao(std::u16string& Value) noexcept = 0;
  virtual HResult put_ReferenciaOperacao(const std::u16string& Value) noexcept = 0;
  // The operations left open by processes (or controls) that no longer run
  // them, oldest first. One still running elsewhere is not among them.
  virtual HResult OperacoesInterrompidas(std::vector<TOperacaoInterrompida>& Value) noexcept = 0;
  // The POS took note of the operation `aId`: its record is closed. Fails
  // for an id that is no interrupted operation.
  virtual HResult ReconhecerOperacaoInterrompida(const std::u16string& aId) noexcept = 0;
};

// --- state of the last operation's printing ------------------------------------------------
// The printing object with one more member: what became of the printing of
// the last operation. The control's printing object (get_Impressao) is one:
// std::dynamic_pointer_cast<IzorTefImpressao2> of it never gives null. A
// printing object bound to nothing fails every member as usual.
class IzorTefImpressao2 : public IzorTefImpressao {
 public:
  // The message of the failure of the last operation's printing or export,
  // as OnProgress and MensagemIteracao gave it when the failure did not fail
  // the operation (automatic printing after an approval); empty when the
  // last operation printed or exported fine, or printed nothing. Pagar,
  // Cancelar, Reimprimir, InformacaoPinPad, Imprimir and Exportar clear it
  // when they start.
  virtual HResult get_UltimoErro(std::u16string& Value) noexcept = 0;
};

// --- creators (one per coclass) -----------------------------------------------------------------
// Each makes a new object into `Value` and returns kS_OK, or fails with
// kE_UNEXPECTED and an error record leaving `Value` null.

// "Vexa.zorVexa": a control with a new engine. Reads nothing from disk and
// talks to no provider until a member is called.
struct CozorVexa {
  static HResult Create(std::shared_ptr<IzorVexaControl>& Value) noexcept;
};
// The four below are bound to nothing (see "companions" above); a control's
// own companions come from its get_Config, get_MultiTef, get_Cartao and
// get_Impressao.
struct CozorTefConfigX {
  static HResult Create(std::shared_ptr<IzorTefConfig>& Value) noexcept;
};
struct CozorTefMultVexa {
  static HResult Create(std::shared_ptr<IzorTefMultiTef>& Value) noexcept;
};
struct CozorTefCartaoX {
  static HResult Create(std::shared_ptr<IzorTefCartao>& Value) noexcept;
};
struct CozorTefImpressaoX {
  static HResult Create(std::shared_ptr<IzorTefImpressao>& Value) noexcept;
};
// Four empty texts.
struct CozorRetornoLojistaX {
  static HResult Create(std::shared_ptr<IRetornoLojista>& Value) noexcept;
};
struct CozorRetornoClienteX {
  static HResult Create(std::shared_ptr<IRetornoCliente>& Value) noexcept;
};
// Holds no response: every member fails until a control rebinds it.
struct CozorRespostaOperacaoAprovadaX {
  static HResult Create(std::shared_ptr<IzorRespostaOperacaoAprovada>& Value) noexcept;
};

// "Vexa.zorVexaOperacoes": the record of operations of `aControle`, a
// control made by CozorVexa::Create (anything else fails).
struct CozorVexaOperacoes {
  static HResult Create(const std::shared_ptr<IzorVexaControl>& aControle,
                        std::shared_ptr<IzorVexaOperacoes>& Value) noexcept;
};

}  // namespace vexa::automation
