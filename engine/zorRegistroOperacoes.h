// The durable record of operations: before an operation reaches the
// provider it is written to "vexa-operacoes.diario" in the host program
// directory, and closed once its result has been handed back, so that the
// next process using the directory learns of an operation that never
// returned (a crash, a kill, a power loss).
//
// The file holds one record per line (UTF-8, fields separated by ';',
// "chave=valor" pairs with '%', ';', '=' and control characters written as
// %XX), each line written with one append and flushed to stable storage,
// preceded by a line break and closed by the field "fim" that proves it was
// written whole:
//   ABERTA;id=...;tipo=pagamento;centavos=1234;parcelas=1;forma=0;
//     inicio=2025-01-02 10:15:30;processo=4242;referencia=...;original=...;fim
//   APROVADA;id=...;controle=00000000042;centavos=1234;fim
//   FECHADA;id=...;fim          (the result was handed back)
//   CIENTE;id=...;fim           (the POS took note of an interrupted one)
// Torn, unknown or malformed lines are ignored. Card data, passwords and
// what the customer typed are never written.
//
// An open operation holds the lock of its own lock file
// ("vexa-operacoes-<id>.trava") while its process runs: an operation left
// open whose lock is free belongs to a process that ended (the lock does not
// depend on process ids, which the system reuses). Appends and the
// compaction take the lock of "vexa-operacoes.trava" so that a compaction
// never drops another process's line.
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
  // Operations still open are not closed: their locks are freed and they
  // read as interrupted.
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
  // Writes the approval `aNumeroControle` of `aId`; `aValor` adds to the
  // record's amount (multi-card sessions). Raises EzorTEFException when it
  // cannot be written.
  void AnotarAprovacao(const std::u16string& aId, const std::u16string& aNumeroControle, double aValor = 0);
  // Closes `aId`: the line is written, then its lock freed and its lock
  // file removed. Raises EzorTEFException when the line cannot be written;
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

  std::u16string Diretorio();
  std::u16string ArquivoTrava(const std::u16string& aId);
  void Iniciar();
  void Anexar(const std::string& aLinha);
  Leitura Ler();
  std::vector<TzorOperacaoRegistrada> Abandonadas();

  std::u16string FDiretorio;
  std::u16string FReferencia;
  bool FAtivo = true;
  bool FIniciado = false;
  std::map<std::u16string, std::unique_ptr<platform::FileLock>> FTravas;  // open operations of this object
};

}  // namespace vexa
