// The durable record of operations: before an operation reaches the
// provider it is written to "vexa-operacoes.diario" in the host program
// directory, and closed once its result has been handed back, so that the
// next process using the directory learns of an operation that never
// returned (a crash, a kill, a power loss).
//
// The file holds one record per line (UTF-8, fields separated by ';',
// "chave=valor" pairs with '%', ';', '=' and control characters written as
// %XX), each line written with one append, preceded by a line break and
// closed by the field "fim" that proves it was written whole:
//   ABERTA;id=...;tipo=pagamento;centavos=1234;parcelas=1;forma=0;
//     inicio=2025-01-02 10:15:30;processo=4242;referencia=...;original=...;
//     trava=...;byte=3;fim
//   APROVADA;id=...;controle=00000000042;centavos=1234;fim
//   FECHADA;id=...;fim          (the result was handed back)
//   CIENTE;id=...;fim           (the POS took note of an interrupted one)
// Torn, unknown or malformed lines are ignored. Card data, passwords and
// what the customer typed are never written.
//
// What survives what:
// - the ABERTA line is on stable storage (flushed) before Abrir returns,
//   so before the provider hears of the operation: a power loss after that
//   leaves the operation reported as interrupted;
// - the APROVADA, FECHADA and CIENTE lines are handed to the operating
//   system before the call returns, not flushed: a crash or kill of the
//   process loses none of them; a power loss may. A lost FECHADA or CIENTE
//   makes a finished operation read as interrupted (the safe side); a lost
//   APROVADA loses only the control number, and the provider's view still
//   finds the operation by kind, amount and time.
//
// Each object holds a lock file of its own, "vexa-operacoes-<dono>.trava",
// open from its first operation to its end, with byte 0 locked for its
// lifetime and byte N locked while the operation recorded with
// "trava=<dono>;byte=N" is open. An open record whose byte is free (or whose
// lock file is gone) belongs to a process that ended or to an object that
// gave it up: locks do not depend on process ids, which the system reuses.
// Records written without "trava" hold byte 0 of "vexa-operacoes-<id>.trava".
// Appends and the compaction take byte 0 of "vexa-operacoes.trava" (kept
// open) so that a compaction never drops another process's line. The file
// is compacted (rewritten with the open records alone, flushed) at an
// object's first use when it holds leftovers of a crash or an
// acknowledgement, or is larger than 64 KiB.
//
// Not thread-safe; runs on the caller's thread. Files are reached through
// platform::CurrentEnv().
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/zorOperacaoRegistrada.h"
#include "platform/Env.h"

namespace vexa {

class TzorRegistroOperacoes {
 public:
  // `aDiretorio`: the directory of the file; empty: the host program
  // directory (GetDiretorioAtual()), found at first use.
  explicit TzorRegistroOperacoes(std::u16string aDiretorio = {});
  // Operations still open are not closed: their locks are freed (the lock
  // file is removed) and they read as interrupted.
  ~TzorRegistroOperacoes();
  TzorRegistroOperacoes(const TzorRegistroOperacoes&) = delete;
  TzorRegistroOperacoes& operator=(const TzorRegistroOperacoes&) = delete;

  // Written into the records opened from now on; at most 200 characters
  // (longer raises EzorTEFCheckParams and keeps the old one).
  void SetReferencia(const std::u16string& aReferencia);
  const std::u16string& Referencia() const { return FReferencia; }

  // Opens a record of `aOperacao` (Tipo, Valor, Parcelas, Forma, Original
  // are taken; Id, Inicio, Processo and Referencia are set here) and returns
  // its id. The line is on stable storage when the call returns. Raises
  // EzorTEFException when it cannot be written: the operation must not
  // start then.
  std::u16string Abrir(const TzorOperacaoRegistrada& aOperacao);
  // Writes the approval `aNumeroControle` of `aId` (not flushed; see
  // above); `aValor` adds to the record's amount (multi-card sessions).
  // Raises EzorTEFException when it cannot be written.
  void AnotarAprovacao(const std::u16string& aId, const std::u16string& aNumeroControle, double aValor = 0);
  // Closes `aId`: the line is written (not flushed; see above), then its
  // lock freed. Raises EzorTEFException when the line cannot be written;
  // the lock is freed all the same (the record then reads as interrupted).
  void Fechar(const std::u16string& aId);
  // Frees the lock of `aId` without closing it: it reads as interrupted.
  void Abandonar(const std::u16string& aId);

  // The records left open whose process no longer holds them, oldest
  // first, with what the provider says of each (ConsultaProvedor(); none
  // installed: u"desconhecido"). Raises EzorTEFException when the file
  // exists and cannot be read.
  std::vector<TzorOperacaoRegistrada> Interrompidas();
  // Closes the interrupted record `aId` (the POS took note). An id that is
  // not an interrupted record, or one still running in another process,
  // raises EzorTEFException.
  void Reconhecer(const std::u16string& aId);

  // The record's file, full path.
  std::u16string Arquivo();
  // Benchmarks only: false turns the record off (nothing written, nothing
  // locked). On by default.
  void SetAtivo(bool aAtivo) { FAtivo = aAtivo; }
  bool Ativo() const { return FAtivo; }

 private:
  struct Leitura;
  class TravaDoArquivo;
  // Where a record's process holds its lock: byte `byte` of the lock file
  // of owner `dono`.
  struct Trava {
    std::u16string dono;
    std::uint64_t byte = 0;
  };

  std::u16string Diretorio();
  std::u16string ArquivoTrava(const std::u16string& aDono);
  std::u16string NovoId();
  platform::ByteLockFile& TravaDono();
  void Liberar(std::uint64_t aByte);
  void RemoverTravaLivre(const std::u16string& aDono);
  void Iniciar();
  void Anexar(const std::string& aLinha, bool aDuravel);
  Leitura Ler();
  std::vector<TzorOperacaoRegistrada> Abandonadas();

  std::u16string FDiretorio;
  std::u16string FReferencia;
  bool FAtivo = true;
  bool FIniciado = false;
  std::unique_ptr<platform::ByteLockFile> FTravaArquivo;  // "vexa-operacoes.trava", byte 0: the file's lock
  std::u16string FDono;                                   // this object's lock file, once made
  std::unique_ptr<platform::ByteLockFile> FTravaDono;
  std::uint64_t FProximoByte = 1;
  std::map<std::u16string, std::uint64_t> FTravas;  // open operations of this object: their byte
};

}  // namespace vexa
