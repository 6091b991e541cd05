// The provider's local TEF client, as the engine calls it.
//
// These interfaces mirror the provider's automation API member for member
// (the slot of each member in the provider's dual interfaces is given in the
// comments). Every call is synchronous; a failed call raises EComError with
// the provider's status code and description. Objects are reference counted.
//
// The objects are made by the creators (CoClienteCappta::Create() and
// friends), which reach the provider through the factory installed with
// SetCapptaFactory. Without one, they fail as a provider that is not
// installed does: EComError kClassNotRegistered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vexa::cappta {

// Answer actions of SendAnswer.
inline constexpr std::int32_t kAcaoRespondida = 1;
inline constexpr std::int32_t kAcaoSemResposta = 2;

// Iteration kinds of IProviderIteration::Kind.
inline constexpr std::int32_t kIteracaoAprovada = 1;
inline constexpr std::int32_t kIteracaoNegada = 2;
inline constexpr std::int32_t kIteracaoMensagem = 3;
inline constexpr std::int32_t kIteracaoPergunta = 4;
inline constexpr std::int32_t kIteracaoConsulta = 8;

class IConfiguracoes {
 public:
  virtual ~IConfiguracoes() = default;
  virtual void SetShowOwnMessages(bool value) = 0;  // slot 8
};

class IDetalhesCredito {
 public:
  virtual ~IDetalhesCredito() = default;
  virtual void SetInstallmentsEnabled(bool value) = 0;       // slot 8
  virtual void SetFinancingType(std::int32_t value) = 0;     // slot 10
  virtual void SetInstallmentCount(std::int32_t value) = 0;  // slot 12
};

class IDetalhesCrediario {
 public:
  virtual ~IDetalhesCrediario() = default;
  virtual void SetInstallmentCount(std::int32_t value) = 0;  // slot 8
};

class IRequisicaoInformacaoPinpad {
 public:
  virtual ~IRequisicaoInformacaoPinpad() = default;
  // 1 CPF, 2 telephone, 3 password.
  virtual void SetDataKind(std::int32_t value) = 0;  // slot 8
};

// Iteration kind 1.
class IRespostaOperacaoAprovada {
 public:
  virtual ~IRespostaOperacaoAprovada() = default;
  virtual std::u16string CodigoAutorizacaoAdquirente() = 0;  // slot 7
  virtual std::u16string CupomCliente() = 0;                 // slot 8
  virtual std::u16string CupomLojista() = 0;                 // slot 9
  virtual std::u16string CupomReduzido() = 0;                // slot 10
  // An automation date: days since 30/12/1899, the fraction being the time.
  virtual double DataHoraAutorizacao() = 0;            // slot 11
  virtual std::u16string NomeAdquirente() = 0;         // slot 12
  virtual std::u16string NomeBandeiraCartao() = 0;     // slot 13
  virtual std::u16string NumeroControle() = 0;         // slot 16
  virtual std::int32_t CodigoBandeiraCartao() = 0;     // slot 17
  virtual std::u16string NumeroCartaoCliente() = 0;    // slot 18
  virtual std::u16string NumeroAfiliacao() = 0;        // slot 19
};

// Iteration kind 2.
class IProviderDenial {
 public:
  virtual ~IProviderDenial() = default;
  virtual std::int32_t Code() = 0;      // slot 7
  virtual std::u16string Reason() = 0;  // slot 8
};

// Iteration kind 3.
class IProviderMessage {
 public:
  virtual ~IProviderMessage() = default;
  virtual std::u16string Text() = 0;  // slot 7
};

// Iteration kind 4.
class IProviderQuestion {
 public:
  virtual ~IProviderQuestion() = default;
  virtual std::u16string Text() = 0;  // slot 7
};

// Iteration kind 8.
class IProviderQuery {
 public:
  virtual ~IProviderQuery() = default;
  virtual std::u16string Text() = 0;  // slot 9
};

// One step of an operation. The As... members stand for asking the object
// for another of its interfaces: they return null when it does not offer it.
class IProviderIteration {
 public:
  virtual ~IProviderIteration() = default;
  virtual std::int32_t Kind() = 0;  // slot 7
  virtual std::shared_ptr<IRespostaOperacaoAprovada> AsRespostaOperacaoAprovada() = 0;
  virtual std::shared_ptr<IProviderDenial> AsDenial() = 0;
  virtual std::shared_ptr<IProviderMessage> AsMessage() = 0;
  virtual std::shared_ptr<IProviderQuestion> AsQuestion() = 0;
  virtual std::shared_ptr<IProviderQuery> AsQuery() = 0;
};

class IClienteCappta {
 public:
  virtual ~IClienteCappta() = default;
  // Values returned by the Start..., Confirm, Undo, SendAnswer and
  // ApplySettings members are not used by the engine.
  virtual std::int32_t StartCancellation(const std::u16string& password,
                                         const std::u16string& controlNumber) = 0;  // 7
  virtual std::int32_t StartDebitPayment(double amount) = 0;                        // 8
  virtual std::int32_t StartStoreCreditPayment(double amount,
                                               std::shared_ptr<IDetalhesCrediario> details) = 0;  // 9
  virtual std::int32_t StartCreditPayment(double amount, std::shared_ptr<IDetalhesCredito> details) = 0;  // 10
  virtual std::int32_t StartReprint(const std::u16string& controlNumber, std::int32_t copy) = 0;  // 11
  virtual std::int32_t StartReprintLast(std::int32_t copy) = 0;                                  // 12
  virtual std::int32_t StartMultiCardSession(std::int32_t cardCount) = 0;                         // 13
  virtual std::int32_t ConfirmPayments() = 0;                                                     // 14
  virtual std::int32_t UndoPayments() = 0;                                                        // 15
  virtual std::int32_t SendAnswer(const std::u16string& answer, std::int32_t action) = 0;         // 16
  // The authentication result code.
  virtual std::int32_t Authenticate(const std::u16string& cnpj, std::int32_t terminal,
                                    const std::u16string& key) = 0;  // 17
  virtual std::shared_ptr<IProviderIteration> NextIteration() = 0;  // 18
  virtual std::u16string ReadPinPad(std::shared_ptr<IRequisicaoInformacaoPinpad> request) = 0;  // 19
  virtual std::int32_t ApplySettings(std::shared_ptr<IConfiguracoes> settings) = 0;              // 20
};

// What stands for the provider's class registrations: makes each of its
// objects. Implemented by the simulator and, on Windows, by the COM binding.
class ICapptaFactory {
 public:
  virtual ~ICapptaFactory() = default;
  virtual std::shared_ptr<IClienteCappta> CreateClienteCappta() = 0;
  virtual std::shared_ptr<IConfiguracoes> CreateConfiguracoes() = 0;
  virtual std::shared_ptr<IDetalhesCredito> CreateDetalhesCredito() = 0;
  virtual std::shared_ptr<IDetalhesCrediario> CreateDetalhesCrediario() = 0;
  virtual std::shared_ptr<IRequisicaoInformacaoPinpad> CreateRequisicaoInformacaoPinpad() = 0;
  // True when the objects made are a stand-in for the provider (the
  // simulator) rather than the provider's own client.
  virtual bool Simulador() const { return false; }
};

// Installs the factory the creators use (null: none, the provider is not
// installed). Not owned; it must outlive every creator call. Returns the
// previous one.
ICapptaFactory* SetCapptaFactory(ICapptaFactory* factory);
// True when a factory is installed and it is the simulator's.
bool ProvedorSimulado();

// The creators, one per class of the provider.
struct CoClienteCappta {
  static std::shared_ptr<IClienteCappta> Create();
};
struct CoConfiguracoes {
  static std::shared_ptr<IConfiguracoes> Create();
};
struct CoDetalhesCredito {
  static std::shared_ptr<IDetalhesCredito> Create();
};
struct CoDetalhesCrediario {
  static std::shared_ptr<IDetalhesCrediario> Create();
};
struct CoRequisicaoInformacaoPinpad {
  static std::shared_ptr<IRequisicaoInformacaoPinpad> Create();
};

}  // namespace vexa::cappta
