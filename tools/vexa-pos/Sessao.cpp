/*
 * Sets up and drives one run's session with the library. InstalarProvedor chooses the provider:
 * the scripted one from --roteiro, the homologation provider when the directory is in
 * homologation, or else the realistic simulator. It optionally wraps that provider in a transcript
 * and installs it for the session's scope. CriarControle creates the control object, subscribes
 * Eventos for progress and questions, and fetches the sub-interfaces that every later method uses,
 * so it must run before them. Each library status passes through Checar, which throws ErroFalha
 * carrying the error description.
 */
#include "tools/vexa-pos/Sessao.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/CaminhosDoPrograma.h"
#include "common/ComError.h"
#include "common/Mascara.h"
#include "common/TextUtils.h"
#include "simulator/Scenario.h"
#include "tools/vexa-pos/Saida.h"
#include "tools/vexa-pos/Texto.h"

namespace vexa::pos {

using namespace automation;

namespace {

// The library's events: progress to standard error, questions to the operator.
class Eventos : public IzorVexaEvents {
 public:
  explicit Eventos(Operador& operador) : operador_(operador) {}
  HResult OnProgress(const std::u16string& aMessage) override {
    // Flushes after each message so the progress appears as it arrives.
    std::fprintf(stderr, "%s\n", ParaTerminal(aMessage).c_str());
    std::fflush(stderr);
    return kS_OK;
  }
  HResult OnParametrosRequisitados(const std::u16string& aMensagem, std::u16string& aParametro) override {
    // Always returns kS_OK; an empty answer is passed on as the parameter.
    aParametro = operador_.Perguntar(aMensagem);
    return kS_OK;
  }

 private:
  Operador& operador_;
};

// Opens the transcript for appending (creating it, as its first line would)
// so that a place where it cannot be written is named before any call.
void ConferirTranscricao(const std::string& caminho) {
  const std::string erro = "Não foi possível gravar a transcrição em \"" + caminho + "\": ";
  // A directory is checked first so that it gets its own message rather than the open error.
  if (DiretorioExiste(caminho)) throw ErroFalha{erro + "é um diretório."};
  // O_APPEND with O_CREAT keeps any existing content and creates a missing file empty.
  const int fd = ::open(caminho.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  const int codigo = errno;
  const size_t barra = caminho.find_last_of('/');
  // The directory part of the path: "t.txt" gives ".", "/t.txt" gives "/", and "a/b/t.txt" gives
  // "a/b".
  const std::string diretorio = barra == std::string::npos ? "." : barra == 0 ? "/" : caminho.substr(0, barra);
  // Only ENOENT with a missing directory gets the message that names the directory; every other
  // failure reports strerror.
  if (codigo == ENOENT && !DiretorioExiste(diretorio))
    throw ErroFalha{erro + "o diretório \"" + diretorio + "\" não existe."};
  throw ErroFalha{erro + std::strerror(codigo) + "."};
}

}  // namespace

void Sessao::InstalarProvedor() {
  // --roteiro takes precedence even in a homologation directory.
  const bool homologacao = sim::ProvedorDeHomologacao::EmHomologacao(U16(dir_));
  if (opcoes_.roteiro) {
    roteirizado_ = std::make_unique<sim::ScriptedProvider>();
    // The file is read only to fail early with a clear message; its content is discarded.
    LerArquivo(*opcoes_.roteiro, "O roteiro");  // a clear message for a missing file
    try {
      sim::CarregarRoteiro(U16(*opcoes_.roteiro), *roteirizado_);
    } catch (const sim::ERoteiroInvalido& e) {
      throw ErroFalha{e.what()};
    }
    provedor_ = roteirizado_.get();
  } else if (homologacao) {
    sim::OpcoesDeHomologacao o;
    o.base = LerConfiguracaoDoDir();
    if (opcoes_.transcricao) {
      ConferirTranscricao(*opcoes_.transcricao);
      o.transcricao = U16(*opcoes_.transcricao);
    }
    try {
      homologacao_ = std::make_unique<sim::ProvedorDeHomologacao>(U16(dir_), std::move(o));
    } catch (const sim::ERoteiroInvalido& e) {
      throw ErroFalha{e.what()};
    } catch (const EComError& e) {
      throw ErroFalha{U8(e.Message())};
    }
    provedor_ = homologacao_.get();
    // consulta_ is installed for the homologation and realistic providers, but not for the
    // scripted one.
    consulta_ = std::make_unique<ScopedConsultaProvedor>(homologacao_.get());
  } else {
    InstalarRealista();
  }
  // The homologation provider receives the transcript through its own options. Any other provider
  // gets a TranscriptFactory wrapper when --transcricao is given, or when --roteiro was used in a
  // homologation directory, in which case the default transcript file is used.
  if (!homologacao_ && (opcoes_.transcricao || homologacao)) {
    if (opcoes_.transcricao) ConferirTranscricao(*opcoes_.transcricao);
    const std::u16string arquivo = opcoes_.transcricao ? U16(*opcoes_.transcricao)
                                                       : U16(dir_ + "/") + sim::kArquivoTranscricaoHomologacao;
    // The wrapper is built over the provider chosen above before provedor_ is reassigned to the
    // wrapper.
    transcricao_ = std::make_unique<sim::TranscriptFactory>(*provedor_, arquivo, homologacao);
    provedor_ = transcricao_.get();
    // A power loss marks the same transcript.
    if (realista_) realista_->DefinirQueda({U16(dir_ + "/"), arquivo, "", 0});
  }
  // Installed last, so the outermost provider, with any transcript wrapper, is the one in scope.
  escopo_ = std::make_unique<sim::ScopedProvider>(provedor_);
}

sim::ConfiguracaoSimulador Sessao::LerConfiguracaoDoDir() {
  sim::ConfiguracaoSimulador cfg;
  // Without this file, the default configuration is used.
  std::string arquivo = dir_ + "/vexa-simulador.json";
  if (ArquivoExiste(arquivo)) {
    try {
      cfg = sim::LerConfiguracaoSimulador(U16(arquivo));
    } catch (const sim::ERoteiroInvalido& e) {
      throw ErroFalha{e.what()};
    }
  }
  return cfg;
}

void Sessao::InstalarRealista() {
  realista_ = std::make_unique<sim::RealisticProvider>(LerConfiguracaoDoDir());
  provedor_ = realista_.get();
  consulta_ = std::make_unique<ScopedConsultaProvedor>(realista_.get());
}

void Sessao::CriarControle(Operador& operador) {
  // Create must come first because every later call goes through controle_. The sub-interfaces are
  // fetched once here and kept.
  Checar(CozorVexa::Create(controle_));
  Checar(controle_->Advise(std::make_shared<Eventos>(operador)));
  Checar(controle_->get_Config(config_));
  Checar(controle_->get_Impressao(impressao_));
  Checar(controle_->get_Cartao(cartao_));
  Checar(controle_->get_MultiTef(multi_));
  Checar(CozorVexaOperacoes::Create(controle_, operacoes_));
}

void Sessao::Checar(HResult status) {
  if (Succeeded(status)) return;
  TErrorRecord erro;
  // Without an error record, a generic text is used.
  std::u16string msg = GetErrorRecord(erro) ? erro.Description : u"falha sem descrição";
  std::u16string chave;
  // Once config_ has been fetched and the authentication key has at least four characters, every
  // occurrence of the key in the message is replaced by its masked form.
  if (config_ && Succeeded(config_->get_ChaveAutenticacao(chave)) && chave.size() >= 4)
    msg = ReplaceAll(msg, chave, MascararSegredo(chave));
  char codigo[16];
  // The status is printed as eight hex digits of its unsigned bits. kE_UNEXPECTED gets no code
  // suffix.
  std::snprintf(codigo, sizeof codigo, "%08X", static_cast<unsigned>(status));
  throw ErroFalha{U8(msg) + (status == kE_UNEXPECTED ? "" : std::string(" (código 0x") + codigo + ")")};
}

void Sessao::CarregarConfiguracao() {
  // Without --config an empty path is passed. The print mode is applied after the load, so the
  // command line's mode is the one in effect.
  Checar(controle_->LoadConfig(opcoes_.config ? U16(*opcoes_.config) : u""));
  AplicarModoImpressao();
}

void Sessao::AplicarModoImpressao() {
  // The default "txt" and also "pdf" select export mode with that format; only "imprimir" prints.
  if (opcoes_.modoImpressao == "imprimir") {
    Checar(impressao_->put_ModoImpressao(miImprimir));
  } else {
    Checar(impressao_->put_ModoImpressao(miExportar));
    Checar(impressao_->put_ModoExportacao(opcoes_.modoImpressao == "pdf" ? mePDF : meTXT));
  }
}

void Sessao::Autenticar() {
  std::fprintf(stderr, "Autenticando o terminal...\n");
  Checar(controle_->Autenticar());
  std::u16string resposta;
  Checar(controle_->get_MensagemIteracao(resposta));
  // A successful call is not enough: a refusal arrives as an iteration message other than
  // "Sucesso".
  if (resposta != u"Sucesso")
    throw ErroFalha{"Autenticação recusada pelo provedor: " +
                    (resposta.empty() ? std::string("(sem mensagem)") : ParaTerminal(resposta))};
}

void Sessao::GarantirModelo() {
  std::u16string modelo;
  Checar(impressao_->get_ModeloRtm(modelo));
  // Backslashes become slashes, so a backslash path still compares equal to the default path.
  std::string m = U8(ReplaceAll(modelo, u"\\", u"/"));
  std::string padrao = dir_ + "/Impressao/tef.rtm";
  // The template is copied only when the library points at the default path under dir_ and that
  // file is missing; any other template path is left alone.
  if (m != padrao || ArquivoExiste(m)) return;
  std::string origem = DiretorioDoExecutavel() + "/Impressao/tef.rtm";
  if (!ArquivoExiste(origem)) return;  // the library reports the missing template itself
  if (!CopiarArquivo(origem, padrao))
    throw ErroFalha{"Não foi possível copiar o modelo de comprovante para " + padrao + "."};
  std::fprintf(stderr, "Modelo de comprovante copiado para %s\n", padrao.c_str());
}

void Sessao::InformarExportacaoAutomatica(const std::u16string& texto) {
  VariantBool automatica = kVariantFalse;
  Checar(impressao_->get_ImpressaoAutomatica(automatica));
  // There is nothing to report when automatic printing is off or the mode is "imprimir".
  if (automatica == kVariantFalse || opcoes_.modoImpressao == "imprimir") return;
  std::string caminho = CaminhoExportado(texto, u"", opcoes_.modoImpressao == "pdf" ? mePDF : meTXT);
  // The path is reported only when the file is actually there.
  if (!caminho.empty() && ArquivoExiste(caminho))
    std::fprintf(stderr, "Comprovante exportado em %s\n", caminho.c_str());
}

std::string Sessao::CaminhoExportado(const std::u16string& texto, const std::u16string& nome,
                                     TmodoExportacao formato) {
  std::u16string diretorio;
  Checar(impressao_->get_DiretorioImpressao(diretorio));
  // An explicit nome becomes the file name. Otherwise the customer copy's control number is used,
  // and failing that the merchant copy's.
  std::u16string base = nome;
  if (base.empty()) {
    std::shared_ptr<IRetornoCliente> cliente;
    std::shared_ptr<IRetornoLojista> lojista;
    if (Succeeded(controle_->GetRetornoCliente(texto, cliente)) && cliente) cliente->get_NumeroControle(base);
    if (base.empty() && Succeeded(controle_->GetRetornoLojista(texto, lojista)) && lojista)
      lojista->get_NumeroControle(base);
    TErrorRecord descartado;
    // Any error record left by a failed lookup is read into a throwaway.
    GetErrorRecord(descartado);
    if (base.empty()) return "";
  }
  // The directory is joined with no separator added. For example, "/p/Comprovantes/" with "000123"
  // in PDF gives "/p/Comprovantes/000123.pdf".
  return U8(diretorio + base + (formato == mePDF ? u".pdf" : u".txt"));
}

}  // namespace vexa::pos
