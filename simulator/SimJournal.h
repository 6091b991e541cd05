// The realistic simulator's journal: every payment, confirmation, undo and
// cancellation it approved, one record per line, appended to a file.
//
// Line format (UTF-8, fields separated by ';', "chave=valor" pairs, the
// closing field "fim" proves the line was written whole):
//   PAGAMENTO;controle=00000000042;tipo=credito;centavos=1000;parcelas=3;
//     financiamento=1;bandeira=VISA;codigoBandeira=1;final=1111;
//     data=20250102101530;autorizacao=123456;detalhe=...;fim
//   CONFIRMACAO;controle=00000000042;fim
//   DESFAZIMENTO;controle=00000000044,00000000045;fim
//   ESTORNO;controle=00000000043;original=00000000042;data=...;autorizacao=...;fim
// A confirmation or undo names every payment it settles (separated by ','),
// so that the payments of one multi-card session are settled by one line,
// written with one append: a crash leaves all of them settled or none.
// Files that settle one payment per line read as before.
// A line that is torn, unknown or out of sequence (a confirmation of no
// pending payment, a second cancellation) is ignored when the file is read.
// Card numbers are kept as their last four digits only.
//
// The file is only appended to. It is read once, then only what was
// appended since (by this or another process); in memory the journal keeps
// 16 bytes per operation and the pending payments, and reads an older
// operation's record from the file when asked for it.
//
// Not thread-safe; runs on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Env.h"

namespace vexa::sim {

enum class TipoTransacao : std::uint8_t { kCredito, kDebito, kCrediario, kEstorno };
enum class EstadoTransacao : std::uint8_t { kPendente, kConfirmada, kDesfeita, kCancelada };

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
  EstadoTransacao estado = EstadoTransacao::kPendente;
};

class Diario {
 public:
  explicit Diario(std::u16string arquivo) : arquivo_(std::move(arquivo)) {}

  const std::u16string& Arquivo() const { return arquivo_; }

  // Brings the journal up to date with its file, reading only the bytes
  // appended since the last call (all of them on the first call; all again
  // when the file became shorter or went away: another file). A missing
  // file is an empty journal. Throws platform::EnvError when the file exists
  // and cannot be read.
  void Carregar();

  // Appends one record, then reads it back together with anything another
  // process appended before it. Throws platform::EnvError when the file
  // cannot be written; nothing is applied then.
  void GravarPagamento(const Transacao& t);
  // Confirms or undoes all the payments `controles` with one record, so that
  // a crash leaves either all of them settled or none. Nothing is written
  // for an empty list.
  void GravarConfirmacao(const std::vector<std::u16string>& controles);
  void GravarDesfazimento(const std::vector<std::u16string>& controles);
  void GravarEstorno(const Transacao& estorno);

  // The payments neither confirmed nor undone, by control number.
  const std::map<std::u16string, Transacao>& Pendentes() const { return pendentes_; }
  // The operation `controle` with its state now; std::nullopt when the
  // journal has no such operation. Reads the operation's record from the
  // file (and, for a cancellation, the cancelled payment's); throws
  // platform::EnvError when the file cannot be read.
  std::optional<Transacao> Buscar(const std::u16string& controle) const;
  // The final operation (a payment confirmed or cancelled, or a
  // cancellation) with the highest control number; read as Buscar reads.
  std::optional<Transacao> UltimaFinal() const;
  // How many operations (payments and cancellations) are recorded.
  std::size_t Operacoes() const { return indice_.size(); }
  // The control number after the highest one recorded, 11 digits.
  std::u16string ProximoControle() const;
  // Lines ignored so far; an unfinished last line counts until it is
  // finished.
  int LinhasIgnoradas() const { return ignoradas_ + (terminaSemQuebra_ && !ultimaLinhaAplicada_ ? 1 : 0); }

  // The record line of each kind (without the line break); exposed for tests.
  static std::string LinhaPagamento(const Transacao& t);
  static std::string LinhaEstorno(const Transacao& t);
  static std::string LinhaResolucao(bool confirmar, const std::vector<std::u16string>& controles);

 private:
  // What the journal keeps of every operation: 16 bytes, so that a long day
  // of sales costs little memory. The record itself stays in the file.
  struct Entrada {
    std::int64_t numero;
    std::uint64_t posicao : 56;  // where its record line starts in the file
    std::uint64_t tipo : 4;      // TipoTransacao
    std::uint64_t estado : 4;    // EstadoTransacao
  };

  void Esvaziar();
  void Ler(const std::string& bytes);
  void Anexar(const std::string& linha);
  bool Aplicar(std::string_view linha, std::uint64_t posicao);
  bool AplicarResolucao(const std::string& controles, EstadoTransacao estado);
  Entrada* Procurar(std::int64_t numero);
  const Entrada* Procurar(std::int64_t numero) const;

  std::u16string arquivo_;
  std::vector<Entrada> indice_;  // by control number
  std::map<std::u16string, Transacao> pendentes_;
  std::int64_t ultimoControle_ = 0;
  std::int64_t ultimaFinal_ = 0;  // 0: none
  std::uint64_t lido_ = 0;        // bytes of whole lines read
  int ignoradas_ = 0;
  bool terminaSemQuebra_ = false;
  bool ultimaLinhaAplicada_ = false;
};

// Formats a control number: 11 digits, zero-padded.
std::u16string FormatarControle(std::int64_t numero);

}  // namespace vexa::sim
