// One operation as the durable record of operations knows it (see
// engine/zorRegistroOperacoes.h): what it was, when and by which process it
// started, and what the provider says of it. Never card data, passwords or
// what the customer typed.
#pragma once

#include <cstdint>
#include <string>

namespace vexa {

struct TzorOperacaoRegistrada {
  // Never repeats for a directory: start time to the millisecond, process
  // id and a counter of the process, e.g. "20250102101530123-4242-1".
  std::u16string Id;
  // u"pagamento", u"cancelamento", u"reimpressao", u"pinpad", u"multicartoes".
  std::u16string Tipo;
  // Reais; for u"multicartoes" the sum of the payments approved in the session.
  double Valor = 0;
  std::int32_t Parcelas = 0;
  std::int32_t Forma = -1;  // TPagamento, or -1 when not a payment
  std::u16string Inicio;    // local time "AAAA-MM-DD hh:mm:ss"
  std::int64_t Processo = 0;
  // The caller's reference (SetReferenciaOperacao), may be empty.
  std::u16string Referencia;
  // The approval's control number when it was seen before the process
  // ended; for u"multicartoes" every approved payment's, separated by ','.
  std::u16string NumeroControle;
  // What the provider says of it: u"confirmada", u"pendente", u"desfeita",
  // u"nao-encontrada" or u"desconhecido" (no way to ask the provider).
  std::u16string EstadoNoProvedor;
  // The receipt as a reprint gives it, where the provider confirmed it.
  std::u16string Comprovante;
  // Cancellation and reprint: the control number the operation was about.
  std::u16string Original;
};

}  // namespace vexa
