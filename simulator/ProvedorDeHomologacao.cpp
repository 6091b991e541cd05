/*
 * Loads the case file into one Estado and serves objects of the mode it asks for. The public
 * factory calls pass through a TranscriptFactory wrapped around a Comutador, which checks the case
 * before each creation and delegates to the scripted or realistic provider. Clients are
 * ClienteComutado wrappers that also check at Authenticate and Start... and rebuild their inner
 * client when Estado::geracao moves. A reload validates the whole file into a CasoLido before
 * applying it, so a bad file leaves the previous case in place. The realistic provider is made
 * once and then only reconfigured, keeping its journal.
 */
#include "simulator/ProvedorDeHomologacao.h"

#include <optional>
#include <nlohmann/json.hpp>

#include "common/ComError.h"
#include "common/TextUtils.h"
#include "common/TextoJson.h"
#include "platform/Env.h"
#include "simulator/LinhaCarimbada.h"
#include "simulator/QuedaDeEnergia.h"
#include "simulator/ReciboDeHomologacao.h"
#include "simulator/Scenario.h"
#include "simulator/ScriptedProvider.h"
#include "simulator/Transcript.h"

namespace vexa::sim {

using json = nlohmann::json;
using namespace cappta;

namespace {

// Adds the separator the path already uses: a backslash if it has any, a slash otherwise. "C:\\h"
// gives "C:\\h\\" and "/h" gives "/h/"; an empty path stays empty.
std::u16string ComDelimitador(std::u16string dir) {
  if (!dir.empty() && dir.back() != u'/' && dir.back() != u'\\')
    dir += dir.find(u'\\') != std::u16string::npos ? u'\\' : u'/';
  return dir;
}

// A leading slash or backslash, or a drive form such as "C:", counts as absolute; anything else,
// e.g. "x.diario", is later prefixed with the host directory.
bool Absoluto(const std::u16string& nome) {
  return (!nome.empty() && (nome[0] == u'/' || nome[0] == u'\\')) || (nome.size() > 1 && nome[1] == u':');
}

// What a case file says, read in full before anything changes.
struct CasoLido {
  std::string caso;
  std::int32_t tentativa = 0;
  bool roteirizado = false;
  ConfiguracaoSimulador cfg;
  std::unique_ptr<ScriptedProvider> roteiro;
};

}  // namespace

// Hands out the objects of the mode the case asks for now.
class Comutador : public ICapptaFactory {
 public:
  explicit Comutador(ProvedorDeHomologacao::Estado& e) : e_(e) {}
  std::shared_ptr<IClienteCappta> CreateClienteCappta() override;
  std::shared_ptr<IConfiguracoes> CreateConfiguracoes() override;
  std::shared_ptr<IDetalhesCredito> CreateDetalhesCredito() override;
  std::shared_ptr<IDetalhesCrediario> CreateDetalhesCrediario() override;
  std::shared_ptr<IRequisicaoInformacaoPinpad> CreateRequisicaoInformacaoPinpad() override;
  bool Simulador() const override { return true; }

 private:
  ProvedorDeHomologacao::Estado& e_;
};

// All provider state behind the pointer; its heap address stays fixed, which the Comutador's
// reference and the somenteComCaso predicate rely on.
struct ProvedorDeHomologacao::Estado {
  std::u16string dir;
  std::u16string arquivoCaso;
  std::u16string transcricao;
  // The settings each case's "simulador" is applied on; a case never starts from the previous
  // case's settings.
  ConfiguracaoSimulador base;
  // False until the first Verificar completes, so the first check always loads, even with no file.
  bool carregado = false;
  std::optional<std::string> bytes;  // the case file as last loaded
  std::string caso;
  std::int32_t tentativa = 0;
  bool roteirizado = false;
  ConfiguracaoSimulador cfg;
  std::unique_ptr<RealisticProvider> realista;
  std::unique_ptr<ScriptedProvider> roteiro;
  // Changes with every load: client objects of an older one are made again.
  int geracao = 0;
  Comutador comutador{*this};
  std::unique_ptr<TranscriptFactory> transcrito;

  [[noreturn]] void Falhar(const std::u16string& oque) const {
    throw ERoteiroInvalido(u"Caso \"" + arquivoCaso + u"\" inválido: " + oque);
  }

  ICapptaFactory& Atual() {
    if (roteirizado) return *roteiro;
    return Realista();
  }

  RealisticProvider& Realista() {
    if (!realista) realista = std::make_unique<RealisticProvider>(cfg);
    return *realista;
  }

  void Verificar() {
    platform::Env* env = platform::CurrentEnv();
    std::optional<std::string> atual;
    // A missing file leaves atual empty, which stands for the no-case state with the base
    // settings.
    if (env->FileExists(arquivoCaso)) {
      try {
        atual = env->ReadFile(arquivoCaso);
      } catch (const platform::EnvError& e) {
        throw ERoteiroInvalido(u"Não foi possível ler o caso \"" + arquivoCaso + u"\": " + U16(e.what()));
      }
    }
    // Compares the whole content: unchanged bytes, or a file still absent, skip the reload and
    // write no Caso line.
    if (carregado && atual == bytes) return;
    // Ler throws before anything is applied, and bytes is not updated, so a bad file fails again
    // at every check until it changes.
    CasoLido lido = Ler(atual);
    Aplicar(std::move(lido));
    bytes = std::move(atual);
    carregado = true;
    // The Caso line is written only when a file is there; a failed write throws after the case was
    // already applied and recorded as loaded.
    if (bytes) {
      const std::string linha =
          "{\"chamada\":\"Caso\",\"caso\":" + TextoJson(caso) + ",\"tentativa\":" + std::to_string(tentativa) + "}";
      try {
        env->AppendToFile(transcricao, LinhaCarimbada(linha));
      } catch (const platform::EnvError& e) {
        throw EComError(kUnspecifiedFailure, u"Não foi possível gravar a transcrição: " + U16(e.what()));
      }
    }
  }

  // The same, a failure becoming the provider's EComError.
  void VerificarNaChamada() {
    try {
      Verificar();
    } catch (const ERoteiroInvalido& e) {
      throw EComError(kUnspecifiedFailure, e.Message());
    }
  }

  CasoLido Ler(const std::optional<std::string>& texto) {
    CasoLido r;
    r.cfg = base;
    // With no file none of the keys below apply, receipts stay unmarked, and only the journal path
    // is resolved.
    if (texto) {
      json j;
      try {
        j = json::parse(*texto);
      } catch (const json::exception& e) {
        Falhar(u"o conteúdo não é JSON válido (" + U16(e.what()) + u")");
      }
      if (!j.is_object()) Falhar(u"esperava um objeto JSON");
      if (!j.contains("caso") || !j["caso"].is_string()) Falhar(u"falta \"caso\" (texto)");
      r.caso = j["caso"].get<std::string>();
      if (j.contains("tentativa")) {
        const json& t = j["tentativa"];
        // Accepts 0 to 2147483647, the range of int32; a float or a string fails.
        if (!t.is_number_integer() || t.get<std::int64_t>() < 0 || t.get<std::int64_t>() > 2147483647)
          Falhar(u"\"tentativa\" deve ser um número inteiro de 0 a 2147483647");
        r.tentativa = static_cast<std::int32_t>(t.get<std::int64_t>());
      }
      if (j.contains("modo")) {
        const json& m = j["modo"];
        // A non-string "modo" equals neither text and fails too; when absent, the mode is
        // realistic.
        if (m != "realista" && m != "roteirizado") Falhar(u"\"modo\" deve ser \"realista\" ou \"roteirizado\"");
        r.roteirizado = m == "roteirizado";
      }
      if (j.contains("simulador")) {
        if (!j["simulador"].is_object()) Falhar(u"\"simulador\" deve ser um objeto");
        r.cfg = AplicarConfiguracaoSimulador(j["simulador"].dump(), r.cfg, arquivoCaso + u" (simulador)");
      }
      if (j.contains("roteiro") && !j["roteiro"].is_object()) Falhar(u"\"roteiro\" deve ser um objeto");
      if (r.roteirizado) {
        if (!j.contains("roteiro")) Falhar(u"o modo \"roteirizado\" precisa de \"roteiro\"");
        r.roteiro = std::make_unique<ScriptedProvider>();
        AplicarRoteiro(j["roteiro"].dump(), *r.roteiro, arquivoCaso + u" (roteiro)");
        // Every approval of the scenario gets the homologation mark on its three receipt texts.
        r.roteiro->AoAprovar([](Aprovacao& a) {
          a.CupomCliente = MarcarReciboDeHomologacao(a.CupomCliente);
          a.CupomLojista = MarcarReciboDeHomologacao(a.CupomLojista);
          a.CupomReduzido = MarcarReciboDeHomologacao(a.CupomReduzido);
        });
      }
      r.cfg.reciboDeHomologacao = true;
    }
    // Runs with or without a file, so a relative journal such as "x.diario" becomes dir +
    // "x.diario" in every case.
    if (!Absoluto(r.cfg.arquivoDiario)) r.cfg.arquivoDiario = dir + r.cfg.arquivoDiario;
    return r;
  }

  void Aplicar(CasoLido lido) {
    caso = std::move(lido.caso);
    tentativa = lido.tentativa;
    cfg = std::move(lido.cfg);
    roteirizado = lido.roteirizado;
    // A scripted case replaces the scenario but leaves the realistic provider, and so its journal,
    // untouched.
    if (roteirizado) {
      roteiro = std::move(lido.roteiro);
    } else {
      // An existing realistic provider is reconfigured rather than rebuilt, keeping its journal
      // and pending payments; otherwise Realista creates it from cfg.
      if (realista) realista->Reconfigurar(cfg);
      Realista();
    }
    // Runs in both modes whenever a realistic provider exists, so its power-loss record names the
    // current case and attempt.
    if (realista) realista->DefinirQueda({dir, transcricao, caso, tentativa});
    // Bumping the generation makes each ClienteComutado drop its inner client at its next call.
    ++geracao;
  }
};

namespace {

// A client that follows the case: checks it at Authenticate and Start...,
// and passes each call to a client of the mode loaded now.
class ClienteComutado : public IClienteCappta {
 public:
  explicit ClienteComutado(ProvedorDeHomologacao::Estado& e) : e_(e) {}

  std::int32_t StartCancellation(const std::u16string& senha, const std::u16string& controle) override {
    return Iniciar().StartCancellation(senha, controle);
  }
  std::int32_t StartDebitPayment(double valor) override { return Iniciar().StartDebitPayment(valor); }
  std::int32_t StartStoreCreditPayment(double valor, std::shared_ptr<IDetalhesCrediario> d) override {
    return Iniciar().StartStoreCreditPayment(valor, std::move(d));
  }
  std::int32_t StartCreditPayment(double valor, std::shared_ptr<IDetalhesCredito> d) override {
    return Iniciar().StartCreditPayment(valor, std::move(d));
  }
  std::int32_t StartReprint(const std::u16string& controle, std::int32_t via) override {
    return Iniciar().StartReprint(controle, via);
  }
  std::int32_t StartReprintLast(std::int32_t via) override { return Iniciar().StartReprintLast(via); }
  std::int32_t StartMultiCardSession(std::int32_t cartoes) override { return Iniciar().StartMultiCardSession(cartoes); }
  std::int32_t ConfirmPayments() override { return Alvo().ConfirmPayments(); }
  std::int32_t UndoPayments() override { return Alvo().UndoPayments(); }
  std::int32_t SendAnswer(const std::u16string& resposta, std::int32_t acao) override {
    return Alvo().SendAnswer(resposta, acao);
  }
  std::int32_t Authenticate(const std::u16string& cnpj, std::int32_t terminal, const std::u16string& chave) override {
    return Iniciar().Authenticate(cnpj, terminal, chave);
  }
  std::shared_ptr<IProviderIteration> NextIteration() override { return Alvo().NextIteration(); }
  std::u16string ReadPinPad(std::shared_ptr<IRequisicaoInformacaoPinpad> r) override {
    return Alvo().ReadPinPad(std::move(r));
  }
  std::int32_t ApplySettings(std::shared_ptr<IConfiguracoes> s) override { return Alvo().ApplySettings(std::move(s)); }

 private:
  // Only Authenticate and the Start... calls check the case file; the other calls go straight to
  // Alvo, so a step of a running operation never triggers a reload.
  IClienteCappta& Iniciar() {
    e_.VerificarNaChamada();
    return Alvo();
  }
  IClienteCappta& Alvo() {
    // The initial -1 never equals a generation, which is at least 1 after the constructor's load,
    // so the first call always creates the inner client from the current mode.
    if (!inner_ || geracao_ != e_.geracao) {
      inner_ = e_.Atual().CreateClienteCappta();
      geracao_ = e_.geracao;
    }
    return *inner_;
  }

  ProvedorDeHomologacao::Estado& e_;
  std::shared_ptr<IClienteCappta> inner_;
  int geracao_ = -1;
};

}  // namespace

std::shared_ptr<IClienteCappta> Comutador::CreateClienteCappta() {
  e_.VerificarNaChamada();
  e_.Atual().CreateClienteCappta();  // fails as the mode's creation fails (a scenario "not installed")
  return std::make_shared<ClienteComutado>(e_);
}
std::shared_ptr<IConfiguracoes> Comutador::CreateConfiguracoes() {
  e_.VerificarNaChamada();
  return e_.Atual().CreateConfiguracoes();
}
std::shared_ptr<IDetalhesCredito> Comutador::CreateDetalhesCredito() {
  e_.VerificarNaChamada();
  return e_.Atual().CreateDetalhesCredito();
}
std::shared_ptr<IDetalhesCrediario> Comutador::CreateDetalhesCrediario() {
  e_.VerificarNaChamada();
  return e_.Atual().CreateDetalhesCrediario();
}
std::shared_ptr<IRequisicaoInformacaoPinpad> Comutador::CreateRequisicaoInformacaoPinpad() {
  e_.VerificarNaChamada();
  return e_.Atual().CreateRequisicaoInformacaoPinpad();
}

// Sets the paths and settings first, then wraps the Comutador in the TranscriptFactory, and loads
// the case last; ERoteiroInvalido from that load is not converted, unlike in the calls.
ProvedorDeHomologacao::ProvedorDeHomologacao(std::u16string diretorio, OpcoesDeHomologacao opcoes)
    : e_(std::make_unique<Estado>()) {
  e_->dir = ComDelimitador(std::move(diretorio));
  e_->arquivoCaso = e_->dir + kArquivoCasoHomologacao;
  e_->transcricao = opcoes.transcricao.empty() ? e_->dir + kArquivoTranscricaoHomologacao : opcoes.transcricao;
  e_->base = std::move(opcoes.base);
  e_->cfg = e_->base;
  e_->transcrito = std::make_unique<TranscriptFactory>(e_->comutador, e_->transcricao, true);
  // The predicate reads bytes at each write, so writing follows whether the case file was present
  // at the last check.
  if (opcoes.somenteComCaso) e_->transcrito->GravarSomenteSe([e = e_.get()] { return e->bytes.has_value(); });
  e_->Verificar();
}

ProvedorDeHomologacao::~ProvedorDeHomologacao() = default;

bool ProvedorDeHomologacao::EmHomologacao(const std::u16string& diretorio) {
  return platform::CurrentEnv()->FileExists(ComDelimitador(diretorio) + kArquivoCasoHomologacao);
}

void ProvedorDeHomologacao::Verificar() { e_->Verificar(); }
std::string ProvedorDeHomologacao::Caso() const { return e_->caso; }
std::int32_t ProvedorDeHomologacao::Tentativa() const { return e_->tentativa; }
bool ProvedorDeHomologacao::Roteirizado() const { return e_->roteirizado; }
std::u16string ProvedorDeHomologacao::Transcricao() const { return e_->transcricao; }

std::shared_ptr<IClienteCappta> ProvedorDeHomologacao::CreateClienteCappta() {
  return e_->transcrito->CreateClienteCappta();
}
std::shared_ptr<IConfiguracoes> ProvedorDeHomologacao::CreateConfiguracoes() {
  return e_->transcrito->CreateConfiguracoes();
}
std::shared_ptr<IDetalhesCredito> ProvedorDeHomologacao::CreateDetalhesCredito() {
  return e_->transcrito->CreateDetalhesCredito();
}
std::shared_ptr<IDetalhesCrediario> ProvedorDeHomologacao::CreateDetalhesCrediario() {
  return e_->transcrito->CreateDetalhesCrediario();
}
std::shared_ptr<IRequisicaoInformacaoPinpad> ProvedorDeHomologacao::CreateRequisicaoInformacaoPinpad() {
  return e_->transcrito->CreateRequisicaoInformacaoPinpad();
}

// Queries the realistic provider even while a scripted case is loaded, creating it if none exists
// yet.
void ProvedorDeHomologacao::Consultar(TzorOperacaoRegistrada& aOperacao) { e_->Realista().Consultar(aOperacao); }

}  // namespace vexa::sim
