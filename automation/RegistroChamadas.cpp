/*
 * Turns the POS's calls and the control's events into JSON lines and appends them to the record
 * file. TArgumentosChamada gathers "name":value members in one string that Json() wraps in braces,
 * and the Desfecho functions make the outcome object from a result text or from the exception
 * being handled. TzorRegistroChamadas keeps lines in FPendentes while FProfundidade counts calls
 * begun with Comecar and not yet ended by RegistrarChamada. The batch is written in one Gravar
 * when that count returns to zero, or at once for a question. A line or batch that fails is
 * dropped without an exception.
 */
#include "automation/RegistroChamadas.h"

#include <charconv>
#include <cmath>
#include <exception>

#include "automation/AutomationError.h"
#include "common/CarimboDeTempo.h"
#include "common/ComError.h"
#include "common/ErrorText.h"
#include "common/Mascara.h"
#include "common/TextUtils.h"
#include "common/TextoJson.h"
#include "common/zorException.h"
#include "common/zorTEFException.h"
#include "common/zorTEFPaths.h"
#include "engine/CapptaApi.h"
#include "engine/Negacao.h"
#include "platform/Env.h"
#include "receipts/zorTEFVias.h"

namespace vexa::automation {
namespace {

constexpr char16_t kArquivo[] = u"vexa-chamadas.jsonl";

// JSON has no NaN or infinity, so those become null. A whole, non-negative value below 1e15 takes
// the integer overload; signbit keeps -0.0 out of that branch, so it prints "-0", and 1e20 goes to
// the double form, "1e+20".
std::string NumeroJson(double valor) {
  if (!std::isfinite(valor)) return "null";
  char buffer[64];
  // A whole number (amounts in whole reais, counts, copies) prints the same
  // as an integer, and faster.
  if (valor == std::trunc(valor) && std::fabs(valor) < 1e15 && !std::signbit(valor))
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(valor)).ptr);
  auto [fim, erro] = std::to_chars(buffer, buffer + sizeof buffer, valor);
  if (erro != std::errc()) return "null";
  return std::string(buffer, fim);
}

const char* Booleano(bool v) { return v ? "true" : "false"; }

}  // namespace

// --- arguments ------------------------------------------------------------------------------

std::string& TArgumentosChamada::Campo(std::string_view nome) {
  if (!campos_.empty()) campos_ += ',';
  campos_ += '"';
  campos_ += nome;
  campos_ += "\":";
  return campos_;
}

TArgumentosChamada& TArgumentosChamada::Texto(std::string_view nome, const std::u16string& valor) {
  AcrescentarTextoJson(Campo(nome), valor);
  return *this;
}

TArgumentosChamada& TArgumentosChamada::Numero(std::string_view nome, double valor) {
  Campo(nome) += NumeroJson(valor);
  return *this;
}

TArgumentosChamada& TArgumentosChamada::Segredo(std::string_view nome, const std::u16string& valor,
                                                bool mostrarFinal) {
  AcrescentarTextoJson(Campo(nome), MascararSegredo(valor, mostrarFinal));
  return *this;
}

// The receipt text itself is never written: only its length in UTF-16 units and the control number
// that ExtrairNumeroControle finds in it.
TArgumentosChamada& TArgumentosChamada::Comprovante(std::string_view nome, const std::u16string& valor) {
  Campo(nome) += "{\"tamanho\":" + std::to_string(valor.size()) +
                 ",\"numeroControle\":" + TextoJson(ExtrairNumeroControle(valor)) + "}";
  return *this;
}

// --- outcomes -------------------------------------------------------------------------------

std::string DesfechoOk() { return "{\"tipo\":\"ok\"}"; }

// A denial is tested first and writes only its code, never its reason. An approval whose text
// shows no control number falls back to aUltimoControle.
std::string DesfechoDoResultado(const std::u16string& aResultado, const std::u16string& aUltimoControle) {
  if (const std::optional<Negacao> negacao = LerNegacao(aResultado))
    return "{\"tipo\":\"negada\",\"codigo\":" + std::to_string(negacao->codigo) + "}";
  std::u16string controle = ExtrairNumeroControle(aResultado);
  if (controle.empty()) controle = aUltimoControle;
  return "{\"tipo\":\"aprovada\",\"numeroControle\":" + TextoJson(controle) + "}";
}

std::string DesfechoDaExcecao() noexcept {
  try {
    std::u16string classe, mensagem;
    try {
      // Rethrows the exception being handled in order to classify it. Handlers are tried in order,
      // so a type that matches several gets the first one's class name. With no exception being
      // handled, the bare throw calls std::terminate.
      throw;
    } catch (const EComError& e) {
      classe = u"EComError";
      mensagem = e.Message();
    } catch (const EzorAutomacaoException& e) {
      classe = u"EzorAutomacaoException";
      mensagem = e.Message();
    } catch (const EzorException& e) {
      classe = e.ClassName();
      mensagem = e.Message();
    } catch (const base::EzorBaseException& e) {
      classe = e.ClassName();
      mensagem = ExceptionMessage(e);
    } catch (const std::exception& e) {
      classe = u"std::exception";
      mensagem = ExceptionMessage(e);
    } catch (...) {
      classe = u"desconhecida";
      mensagem = u"Falha desconhecida.";
    }
    return "{\"tipo\":\"excecao\",\"classe\":" + TextoJson(classe) + ",\"mensagem\":" + TextoJson(mensagem) + "}";
  } catch (...) {
    return "{\"tipo\":\"excecao\"}";
  }
}

// --- the record ------------------------------------------------------------------------------

bool TzorRegistroChamadas::Ligado() const noexcept {
  // With the simulator, the record is on while the engine object lives; otherwise the engine's
  // setting decides. An expired engine means off either way.
  if (cappta::ProvedorSimulado()) return !FTef.expired();
  std::shared_ptr<TzorTEF> tef = FTef.lock();
  return tef && tef->RegistroChamadas();
}

template <class Corpo>
void TzorRegistroChamadas::AcrescentarLinha(Corpo&& corpo) noexcept {
  // The size before the line, so a failure can cut back to it and FPendentes holds only whole
  // lines.
  const size_t antes = FPendentes.size();
  try {
    AcrescentarAberturaCarimbada(FPendentes);
    FPendentes += ',';
    corpo(FPendentes);
    FPendentes += "}\n";
  } catch (...) {
    // Out of memory: the line is lost, the call goes on.
    FPendentes.resize(antes);
  }
}

void TzorRegistroChamadas::GravarPendentes() noexcept {
  Gravar(FPendentes);
  // Cleared even when Gravar could not write, so a failed batch is dropped rather than written
  // with the next one.
  FPendentes.clear();
}

void TzorRegistroChamadas::RegistrarChamada(std::string_view aChamada, const std::string& aArgumentos,
                                            const std::string& aDesfecho, std::int64_t aMs) noexcept {
  // Example: a call begun inside another raises the depth to 2. Its end brings the depth to 1 and
  // only queues its line; the outer call's end brings it to 0 and writes both lines in one Gravar.
  // The guard keeps the count from going below zero.
  if (FProfundidade > 0) --FProfundidade;
  AcrescentarLinha([&](std::string& linha) {
    linha += "\"chamada\":\"";
    linha += aChamada;
    linha += "\",\"argumentos\":";
    linha += aArgumentos;
    linha += ",\"desfecho\":";
    linha += aDesfecho;
    linha += ",\"ms\":";
    linha += std::to_string(aMs);
  });
  if (FProfundidade == 0) GravarPendentes();
}

void TzorRegistroChamadas::RegistrarProgresso(const std::u16string& aMensagem) noexcept {
  AcrescentarLinha([&](std::string& linha) {
    linha += "\"evento\":\"OnProgress\",\"mensagem\":";
    AcrescentarTextoJson(linha, aMensagem);
  });
  if (FProfundidade == 0) GravarPendentes();
}

void TzorRegistroChamadas::RegistrarPergunta(const std::u16string& aTexto, bool aTratador, bool aRespondida) noexcept {
  AcrescentarLinha([&](std::string& linha) {
    linha += "\"evento\":\"OnParametrosRequisitados\",\"texto\":";
    AcrescentarTextoJson(linha, aTexto);
    linha += ",\"tratador\":";
    linha += Booleano(aTratador);
    linha += ",\"respondida\":";
    linha += Booleano(aRespondida);
  });
  // Written whatever the depth, so the question and all that was kept before it reach the file
  // while the call that raised it is still running.
  GravarPendentes();
}

void TzorRegistroChamadas::Gravar(const std::string& linhas) noexcept {
  if (linhas.empty()) return;
  try {
    std::shared_ptr<TzorTEF> tef = FTef.lock();
    if (!tef) return;
    // The open file is reused only while the stored log-directory setting equals the one it was
    // opened under. A changed setting or a failed Append falls through to opening the file again.
    if (FArquivo && tef->Config().DiretorioLogArmazenado() == FDiretorioLog) {
      try {
        FArquivo->Append(linhas);
        return;
      } catch (...) {
        // The directory may have gone: resolved and created again below.
      }
    }
    FArquivo.reset();
    // Resolves the default when never set, and creates the directory.
    const std::u16string diretorio = tef->Config().DiretorioLog();
    const std::u16string dir = ResolverCaminho(diretorio);
    auto* env = platform::CurrentEnv();
    if (!env->DirectoryExists(dir)) env->CreateDirectories(dir);
    std::unique_ptr<platform::AppendableFile> arquivo =
        env->OpenAppendableFile(IncludeTrailingPathDelimiter(dir) + kArquivo);
    arquivo->Append(linhas);
    // Kept only after a successful Append, so after any failure FArquivo stays empty and the next
    // batch resolves and opens the file again.
    FDiretorioLog = diretorio;
    FArquivo = std::move(arquivo);
  } catch (...) {
    // A record that cannot be written never changes the POS's call.
  }
}

}  // namespace vexa::automation
