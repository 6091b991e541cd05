// The realistic simulator of the provider's local TEF client: behaves as a
// terminal with a simulated PIN pad and card network would, keeping its
// payments in a journal file so that separate runs see each other's work.
//
// Install it with cappta::SetCapptaFactory(&provider) (or ScopedProvider).
// Every client object it makes shares the provider's state. The rules it
// follows (authentication, the question sequences, denials, confirmation
// and undo, cancellation checks, receipts, the journal) are documented in
// simulator/README.md.
//
// Provider calls that cannot be honoured (NextIteration with no operation
// running, an answer with no question pending, a journal that cannot be
// written) raise EComError with a Portuguese description.
//
// Threads: none; every call runs on the caller's thread. The file system,
// the clock and the pauses are reached through platform::CurrentEnv().
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/CapptaApi.h"
#include "engine/ConsultaProvedor.h"
#include "simulator/FalhasInjetadas.h"
#include "simulator/QuedaDeEnergia.h"
#include "simulator/ScriptedProvider.h"
#include "simulator/SimJournal.h"

namespace vexa::sim {

// What a payment whose cents (the amount's last two digits) match meets.
struct RegraDeCentavos {
  std::int32_t centavos = 51;
  // Denied by the network with `codigo` and `motivo`.
  bool negar = true;
  std::int32_t codigo = 6;
  std::u16string motivo = u"Transação negada pela rede adquirente";
  // The customer cancels at the PIN pad: denial 4, no question after the
  // card prompt.
  bool cancelamentoPinPad = false;
  // One pause before the network step ("AGUARDANDO RESPOSTA DA REDE").
  std::int32_t pausaMs = 0;
};

// The settings of the realistic mode, with their defaults.
struct ConfiguracaoSimulador {
  // Fixed credentials: when `cnpj` is not empty, Authenticate accepts only
  // this CNPJ, terminal and key; otherwise any 14-digit CNPJ, a terminal
  // from 1 to 999 and a non-blank key.
  std::u16string cnpj;
  std::int32_t terminal = 0;
  std::u16string chave;
  // The administrator password that cancellations must give.
  std::u16string senhaAdministrador = u"1234";
  // The card the simulated PIN pad reads when no card number is typed.
  std::u16string cartaoPinPad = u"5555666677778884";
  // What ReadPinPad answers for each data kind.
  std::u16string cpfPinPad = u"12345678909";
  std::u16string telefonePinPad = u"11987654321";
  std::u16string senhaPinPad = u"1234";
  // Pause before each step handed out and each PIN-pad read, in ms.
  std::int32_t latenciaMs = 0;
  // Highest instalment count accepted.
  std::int32_t maxParcelas = 12;
  // Store name and affiliation shown on receipts and responses.
  std::u16string nomeLoja = u"LOJA SIMULADA";
  std::u16string numeroAfiliacao = u"0001234567";
  std::u16string nomeAdquirente = u"ADQUIRENTE SIMULADO";
  // The journal file: a relative name is taken in the host program
  // directory (GetDiretorioAtual()).
  std::u16string arquivoDiario = u"vexa-simulador.diario";
  // Failures injected at the n-th call of a member (EComError or a power
  // loss, before or after the call).
  std::vector<FalhaInjetada> falhas;
  // Rules by the cents of a payment's amount; the first that matches
  // applies. By default 51 cents are denied with code 6.
  std::vector<RegraDeCentavos> regrasPorCentavos = {RegraDeCentavos{}};
  // Homologation mode: every receipt copy carries kLinhaDeHomologacao after
  // its CONTROLE= line. Not a key of the settings file.
  bool reciboDeHomologacao = false;
};

// Also the provider's view of operations left open (IConsultaProvedor):
// install it with SetConsultaProvedor(&provider) (or ScopedConsultaProvedor)
// wherever it is the provider.
class RealisticProvider : public cappta::ICapptaFactory, public IConsultaProvedor {
 public:
  explicit RealisticProvider(ConfiguracaoSimulador configuracao = {});
  ~RealisticProvider() override;

  const ConfiguracaoSimulador& Configuracao() const { return cfg_; }
  // New settings from now on: the journal, the pending payments and the
  // operation in progress stay; the injected failures count from zero. The
  // journal's file is the one already in use.
  void Reconfigurar(ConfiguracaoSimulador configuracao);
  // What an injected power loss names and where it leaves its marks.
  void DefinirQueda(ContextoDaQueda contexto) { queda_ = std::move(contexto); }
  // The journal's full path (resolved on first use).
  std::u16string ArquivoDiario();
  // The journal as last read or written.
  const Diario& Journal();

  // --- ICapptaFactory ---------------------------------------------------------
  std::shared_ptr<cappta::IClienteCappta> CreateClienteCappta() override;
  std::shared_ptr<cappta::IConfiguracoes> CreateConfiguracoes() override;
  std::shared_ptr<cappta::IDetalhesCredito> CreateDetalhesCredito() override;
  std::shared_ptr<cappta::IDetalhesCrediario> CreateDetalhesCrediario() override;
  std::shared_ptr<cappta::IRequisicaoInformacaoPinpad> CreateRequisicaoInformacaoPinpad() override;
  bool Simulador() const override { return true; }

  // --- IConsultaProvedor ------------------------------------------------------------
  // From the journal, changing nothing: the operation is found by its
  // control numbers when it has them, else as the earliest of its kind and
  // amount (a cancellation: of its original payment) recorded at or after
  // its start. A payment reads u"confirmada", u"pendente", u"desfeita",
  // u"cancelada" (confirmed, then cancelled) or u"nao-encontrada"; a
  // cancellation u"confirmada" when the journal has it; several control
  // numbers read as their common state (u"desconhecido" when they differ).
  // A reprint or PIN-pad read moves no money: u"desconhecido". Comprovante
  // is the receipt a reprint gives, for what is confirmed.
  void Consultar(TzorOperacaoRegistrada& aOperacao) override;

 private:
  class Cliente;
  friend class Cliente;

  // A step waiting to be handed out. `gerar`, when set, builds the step at
  // hand-out time (approvals are recorded then). `resposta` takes the
  // answer to a question or query.
  struct Etapa {
    Passo passo;
    std::function<Passo()> gerar;
    std::function<void(const std::u16string& resposta, bool respondida)> resposta;
  };
  // What the operation is about, filled while its questions are answered.
  struct Venda {
    TipoTransacao tipo = TipoTransacao::kCredito;
    std::int64_t centavos = 0;
    std::int32_t parcelas = 1;
    std::int32_t financiamento = 0;
    std::u16string cartao;  // full number, kept in memory for this operation only
    std::u16string detalhe;
    bool predatado = false;
    bool pagamento = false;
  };

  // --- operations -------------------------------------------------------------
  void NovaOperacao();
  void IniciarCredito(double valor, bool parcelado, std::int32_t financiamento, std::int32_t parcelas);
  void IniciarDebito(double valor);
  void IniciarCrediario(double valor, std::int32_t parcelas);
  void IniciarReimpressao(const std::u16string& controle, bool ultima, std::int32_t via);
  void IniciarCancelamento(const std::u16string& senha, const std::u16string& controle);
  // Runs `continuar` after settling the payments left unconfirmed.
  void ResolverPendentes(std::function<void()> continuar);
  void LerCartaoPinPad(std::function<void()> continuar);
  void FluxoCredito();
  void FluxoCartaoDebito(std::function<void()> continuar);
  void FluxoCrediarioParcelas();
  void ConsultarParcelas(const platform::LocalDateTime& primeira);
  void Autorizar();

  // --- steps ------------------------------------------------------------------
  void Mensagem(const std::u16string& texto);
  void Perguntar(const std::u16string& texto, std::function<void(const std::u16string&, bool)> resposta);
  void Consultar(const std::u16string& texto, std::function<void(const std::u16string&, bool)> resposta);
  void Negar(std::int32_t codigo, const std::u16string& motivo);
  void AprovarDepois(std::function<Passo()> gerar);

  std::shared_ptr<cappta::IProviderIteration> ProximaIteracao();
  void Responder(const std::u16string& resposta, std::int32_t acao);
  void Confirmar();
  void Desfazer();
  std::int32_t Autenticar(const std::u16string& cnpj, std::int32_t terminal, const std::u16string& chave);
  std::u16string LerPinPad(std::int32_t tipo);
  void IniciarSessao(std::int32_t cartoes);

  Diario& CarregarDiario();
  Passo MontarAprovacao(const Transacao& t, std::int32_t via, const std::u16string& linhaExtra);
  Passo RegistrarPagamento();
  void Pausa();
  // The cents rule of the payment in progress, or null.
  const RegraDeCentavos* Regra() const;
  // True (and the denial queued) when the customer cancels at the PIN pad.
  bool CanceladoNoPinPad();
  // Runs `chamada`, the member `nome`, with the injected failures around it.
  template <class F>
  auto Chamar(const char* nome, F&& chamada);
  void Disparar(const FalhaInjetada& falha, const char* nome);

  ConfiguracaoSimulador cfg_;
  FalhasInjetadas falhas_;
  ContextoDaQueda queda_;
  std::unique_ptr<Diario> diario_;
  std::deque<Etapa> etapas_;
  std::function<void(const std::u16string&, bool)> pendente_;
  bool emOperacao_ = false;
  bool autenticado_ = false;
  std::u16string cnpjAutenticado_;
  std::int32_t terminalAutenticado_ = 0;
  bool sessaoAtiva_ = false;
  std::set<std::u16string> pagamentosDaSessao_;
  Venda venda_;
};

}  // namespace vexa::sim
