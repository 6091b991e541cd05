// The engine's receipt operations: printing, export, the automatic print of
// an operation's receipt, and reading fields out of a receipt text.
#include "common/ErrorText.h"
#include "common/zorTEFException.h"
#include "engine/zorTEF.h"
#include "receipts/zorTEFVias.h"

namespace vexa {

void TzorTEF::IniciarEstadoImpressao() { FImpressao->SetUltimoErro(u""); }

template <class F>
void TzorTEF::ComEstadoImpressao(F&& imprimir) {
  try {
    imprimir();
  } catch (const std::exception& e) {
    FImpressao->SetUltimoErro(ExceptionMessage(e));
    throw;
  }
}

void TzorTEF::Imprimir(const std::u16string& aConteudoTef) {
  IniciarEstadoImpressao();
  if (aConteudoTef.empty()) return;
  ComEstadoImpressao([&] { FImpressao->Imprimir(aConteudoTef); });
}

void TzorTEF::Exportar(const std::u16string& aConteudoTef, const std::u16string& aNomeArquivo) {
  IniciarEstadoImpressao();
  if (FMultiTef->Ativado())
    throw EzorTEFException(u"Não é possível exportar um cupom com uma sessão multitef em andamento.",
                           FConfig->DiretorioLog());
  ComEstadoImpressao([&] { FImpressao->Exportar(aConteudoTef, aNomeArquivo); });
}

// Not guarded by a multi-card session: the receipts of the session's own
// payments are printed or exported as they are approved.
void TzorTEF::ImprimirOuExportar(const std::u16string& aTexto) {
  ComEstadoImpressao([&] {
    switch (FImpressao->ModoImpressao()) {
      case miImprimir:
        FImpressao->Imprimir(aTexto);
        break;
      case miExportar:
        FImpressao->Exportar(aTexto, u"");
        break;
      default:
        break;
    }
  });
}

TzorRespostaCliente TzorTEF::GetRetornoCliente(const std::u16string& aRetornoTxt) {
  return LerRetornoCliente(aRetornoTxt);
}

TzorRespostaLojista TzorTEF::GetRetornoLojista(const std::u16string& aRetornoTxt) {
  return LerRetornoLojista(aRetornoTxt);
}

}  // namespace vexa
