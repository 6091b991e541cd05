#include "automation/RegistroChamadas.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>

#include "automation/AutomationError.h"
#include "common/CarimboDeTempo.h"
#include "common/ComError.h"
#include "common/ErrorText.h"
#include "common/Mascara.h"
#include "common/TextUtils.h"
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

std::string NumeroJson(double valor) {
  if (!std::isfinite(valor)) return "null";
  char buffer[64];
  auto [fim, erro] = std::to_chars(buffer, buffer + sizeof buffer, valor);
  if (erro != std::errc()) return "null";
  return std::string(buffer, fim);
}

std::string NomeJson(std::string_view nome) { return "\"" + std::string(nome) + "\""; }

std::string Booleano(bool v) { return v ? "true" : "false"; }

}  // namespace

std::string TextoJson(const std::u16string& texto) {
  const std::string utf8 = U8(texto);
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// --- arguments ------------------------------------------------------------------------------

void TArgumentosChamada::Campo(std::string_view nome, const std::string& json) {
  if (!campos_.empty()) campos_ += ",";
  campos_ += NomeJson(nome) + ":" + json;
}

TArgumentosChamada& TArgumentosChamada::Texto(std::string_view nome, const std::u16string& valor) {
  Campo(nome, TextoJson(valor));
  return *this;
}

TArgumentosChamada& TArgumentosChamada::Numero(std::string_view nome, double valor) {
  Campo(nome, NumeroJson(valor));
  return *this;
}

TArgumentosChamada& TArgumentosChamada::Segredo(std::string_view nome, const std::u16string& valor,
                                                bool mostrarFinal) {
  Campo(nome, TextoJson(MascararSegredo(valor, mostrarFinal)));
  return *this;
}

TArgumentosChamada& TArgumentosChamada::Comprovante(std::string_view nome, const std::u16string& valor) {
  Campo(nome, "{\"tamanho\":" + std::to_string(valor.size()) +
                  ",\"numeroControle\":" + TextoJson(ExtrairNumeroControle(valor)) + "}");
  return *this;
}

// --- outcomes -------------------------------------------------------------------------------

std::string DesfechoOk() { return "{\"tipo\":\"ok\"}"; }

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
  if (cappta::ProvedorSimulado()) return !FTef.expired();
  std::shared_ptr<TzorTEF> tef = FTef.lock();
  return tef && tef->RegistroChamadas();
}

void TzorRegistroChamadas::RegistrarChamada(std::string_view aChamada, const std::string& aArgumentos,
                                            const std::string& aDesfecho, std::int64_t aMs) noexcept {
  if (FProfundidade > 0) --FProfundidade;
  try {
    FPendentes += Linha("\"chamada\":" + NomeJson(aChamada) + ",\"argumentos\":" + aArgumentos +
                        ",\"desfecho\":" + aDesfecho + ",\"ms\":" + std::to_string(aMs));
  } catch (...) {
    // Out of memory: the line is lost, the call goes on.
  }
  if (FProfundidade == 0) {
    Gravar(FPendentes);
    FPendentes.clear();
  }
}

void TzorRegistroChamadas::RegistrarProgresso(const std::u16string& aMensagem) noexcept {
  try {
    FPendentes += Linha("\"evento\":\"OnProgress\",\"mensagem\":" + TextoJson(aMensagem));
  } catch (...) {
  }
  if (FProfundidade == 0) {
    Gravar(FPendentes);
    FPendentes.clear();
  }
}

void TzorRegistroChamadas::RegistrarPergunta(const std::u16string& aTexto, bool aTratador, bool aRespondida) noexcept {
  try {
    FPendentes += Linha("\"evento\":\"OnParametrosRequisitados\",\"texto\":" + TextoJson(aTexto) +
                        ",\"tratador\":" + Booleano(aTratador) + ",\"respondida\":" + Booleano(aRespondida));
  } catch (...) {
  }
  Gravar(FPendentes);
  FPendentes.clear();
}

std::string TzorRegistroChamadas::Linha(std::string_view aCorpo) {
  return AberturaCarimbada() + "," + std::string(aCorpo) + "}\n";
}

void TzorRegistroChamadas::Gravar(const std::string& linha) noexcept {
  if (linha.empty()) return;
  try {
    std::shared_ptr<TzorTEF> tef = FTef.lock();
    if (!tef) return;
    auto* env = platform::CurrentEnv();
    if (tef->Config().DiretorioLogArmazenado() == FDiretorioLog && !FArquivo.empty()) {
      try {
        env->AppendToFile(FArquivo, linha);
        return;
      } catch (...) {
        // The directory may have gone: resolved and created again below.
      }
    }
    FArquivo.clear();
    // Resolves the default when never set, and creates the directory.
    const std::u16string diretorio = tef->Config().DiretorioLog();
    const std::u16string dir = ResolverCaminho(diretorio);
    if (!env->DirectoryExists(dir)) env->CreateDirectories(dir);
    const std::u16string arquivo = IncludeTrailingPathDelimiter(dir) + kArquivo;
    env->AppendToFile(arquivo, linha);
    FDiretorioLog = diretorio;
    FArquivo = arquivo;
  } catch (...) {
    // A record that cannot be written never changes the POS's call.
  }
}

}  // namespace vexa::automation
