// Reading receipt texts: whether a text holds a copy, its control number,
// the two copies for printing, and four fields of either copy.
//
// Searches: "contains" ignores case; positions are case-sensitive and
// 1-based. All functions are pure.
#pragma once

#include <string>

namespace vexa {

// The print texts of the two copies; the other fields stay empty.
struct TzorRespostaTEF {
  std::u16string Identificacao, Valor, StatusTransacao, NomeDaRede, TipoDaTransacao, NumeroTransacao,
      CodigoAutorizacao, DataHoraTransacaoHost, DataHoraTransacaoLocal, TipoParcelamento, QtdeParcelas,
      Finalizacao, DataTransacaoComprovante, HoraTransacaoComprovante, TextoImpressaoCliente,
      TextoImpressaoEstabelecimento, RetornoCompleto;
};

// Four fields read from one copy.
struct TzorRespostaCliente {
  std::u16string Bandeira, DataHora, Valor, NumeroControle;
};
struct TzorRespostaLojista {
  std::u16string Bandeira, DataHora, Valor, NumeroControle;
};

// True when the text contains "VIA CLIENTE" or "VIA LOJISTA" (any case).
bool ContemVia(const std::u16string& text);
// The 11 characters after "CONTROLE=" and one more character.
std::u16string ExtrairNumeroControle(const std::u16string& text);
std::u16string ExtrairPrimeiraVia(const std::u16string& text);
std::u16string ExtrairSegundaVia(const std::u16string& text);
// Raises EzorTEFConteudoImpressaoInvalidoException when neither copy is there.
TzorRespostaTEF SepararVias(const std::u16string& text);
std::u16string NormalizarVia(const std::u16string& text, bool lojista);
// Raise EzorTEFImpressaoViaClienteInvalidaException "Via do cliente inválida."
// / EzorTEFImpressaoViaLojistaInvalidaException "Via do lojista inválida.".
TzorRespostaCliente LerRetornoCliente(const std::u16string& aRetornoTxt);
TzorRespostaLojista LerRetornoLojista(const std::u16string& aRetornoTxt);

}  // namespace vexa
