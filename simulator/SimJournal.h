// The realistic simulator's journal: every payment, confirmation, undo and
// cancellation it approved, one record per line, appended to a file.
//
// Line format (UTF-8, fields separated by ';', "chave=valor" pairs, the
// closing field "fim" proves the line was written whole):
//   PAGAMENTO;controle=00000000042;tipo=credito;centavos=1000;parcelas=3;
//     financiamento=1;bandeira=VISA;codigoBandeira=1;final=1111;
//     data=20250102101530;autorizacao=123456;detalhe=...;fim
//   CONFIRMACAO;controle=00000000042;fim
//   DESFAZIMENTO;controle=00000000042;fim
//   ESTORNO;controle=00000000043;original=00000000042;data=...;autorizacao=...;fim
// A line that is torn, unknown or out of sequence (a confirmation of an
// unknown payment, a second cancellation) is ignored when the file is read.
// Card numbers are kept as their last four digits only.
//
// Not thread-safe; runs on the caller's thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/Env.h"

namespace vexa::sim {

enum class TipoTransacao { kCredito, kDebito, kCrediario, kEstorno };
enum class EstadoTransacao { kPendente, kConfirmada, kDesfeita, kCancelada };

// One approved operation as the journal knows it.
struct Transacao {
  std::u16string controle;  // 11 digits
  TipoTransacao tipo = TipoTransacao::kCredito;
  std::int64_t centavos = 0;
  std::int32_t parcelas = 1;
  std::int32_t financiamento = 0;
  std::u16string bandeira;
  std::int32_t codigoBandeira = 0;
  std::u16string finalCartao;  // last four digits
  platform::LocalDateTime data;
  std::u16string autorizacao;
  std::u16string detalhe;      // one free receipt line, may be empty
  std::u16string original;     // kEstorno: the cancelled payment
  std::u16string estorno;      // a cancelled payment: its cancellation
  EstadoTransacao estado = EstadoTransacao::kPendente;
};

class Diario {
 public:
  explicit Diario(std::u16string arquivo) : arquivo_(std::move(arquivo)) {}

  const std::u16string& Arquivo() const { return arquivo_; }

  // Reads the whole file again (a missing file is an empty journal).
  // Throws platform::EnvError when the file exists and cannot be read.
  void Carregar();

  // Appends one record and applies it. Throws platform::EnvError when the
  // file cannot be written; the record is then not applied.
  void GravarPagamento(const Transacao& t);
  void GravarConfirmacao(const std::u16string& controle);
  void GravarDesfazimento(const std::u16string& controle);
  void GravarEstorno(const Transacao& estorno);

  // Every operation read or written, by control number.
  const std::map<std::u16string, Transacao>& Transacoes() const { return transacoes_; }
  const Transacao* Buscar(const std::u16string& controle) const;
  // The control number after the highest one recorded, 11 digits.
  std::u16string ProximoControle() const;
  // Lines that were ignored by the last Carregar.
  int LinhasIgnoradas() const { return ignoradas_; }

  // The record line of each kind (without the line break); exposed for tests.
  static std::string LinhaPagamento(const Transacao& t);
  static std::string LinhaEstorno(const Transacao& t);

 private:
  void Anexar(const std::string& linha);
  bool Aplicar(const std::string& linha);

  std::u16string arquivo_;
  std::map<std::u16string, Transacao> transacoes_;
  std::int64_t ultimoControle_ = 0;
  int ignoradas_ = 0;
  bool terminaSemQuebra_ = false;
};

// Formats a control number: 11 digits, zero-padded.
std::u16string FormatarControle(std::int64_t numero);

}  // namespace vexa::sim
