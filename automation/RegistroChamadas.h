// The record of the POS's calls: one JSON line per call of a member of the
// control or of its bound companions (settings, card, printing, multi-card,
// the record of operations, the approved operation and the receipt copies
// the control hands out), and per event the control raises, in
// "vexa-chamadas.jsonl" in the engine's log directory. Not written: the
// accessors that hand out the companions themselves and the connection of
// the event sink (the COM layer calls them on its own), and the objects made
// on their own, bound to no control.
//
// A call's line: {"ts", "pid", "chamada", "argumentos", "desfecho", "ms"};
// "desfecho" is {"tipo": "aprovada", "numeroControle"}, {"tipo": "negada",
// "codigo"}, {"tipo": "ok"} or {"tipo": "excecao", "classe", "mensagem"}. An
// event's line: {"ts", "pid", "evento", ...}: OnProgress with its
// "mensagem"; OnParametrosRequisitados with its "texto", "tratador" (a sink
// was connected) and "respondida" (the sink left an answer). Answers are
// never written, and card data, passwords and keys appear only masked.
//
// It records while the provider is the simulator or the engine's settings
// ask for it (TzorTEF::RegistroChamadas); otherwise it costs one check per
// call. A call is written when the record is on as it starts; over COM the
// provider is known to be the simulator once the engine made its client
// (the first authentication or operation), so the calls before that are
// written only when the settings ask for it. A line that cannot be written
// is lost: the call it describes goes on as if nothing was recorded.
//
// Threads: none; used on the control's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/zorTEF.h"

namespace vexa::automation {

// The masked arguments of one call, as a JSON object.
class TArgumentosChamada {
 public:
  TArgumentosChamada& Texto(std::string_view nome, const std::u16string& valor);
  TArgumentosChamada& Numero(std::string_view nome, double valor);
  // Asterisks in place of the secret; the last 4 characters of a long one
  // stay when `mostrarFinal` (see common/Mascara.h).
  TArgumentosChamada& Segredo(std::string_view nome, const std::u16string& valor, bool mostrarFinal = true);
  // A receipt text: its length and the control number it shows.
  TArgumentosChamada& Comprovante(std::string_view nome, const std::u16string& valor);
  std::string Json() const { return "{" + campos_ + "}"; }

 private:
  // Appends the separator and the member's name; the caller appends its
  // value to what it returns.
  std::string& Campo(std::string_view nome);
  std::string campos_;
};

class TzorRegistroChamadas {
 public:
  explicit TzorRegistroChamadas(std::weak_ptr<TzorTEF> aTef) : FTef(std::move(aTef)) {}

  // True when lines are written now.
  bool Ligado() const noexcept;
  // A recorded call starts: the progress lines of the events it raises are
  // kept and written with its own line, in one write, when it ends
  // (RegistrarChamada); a question is written at once, with what was kept
  // before it.
  void Comecar() noexcept { ++FProfundidade; }
  // Ends the call begun last with Comecar.
  void RegistrarChamada(std::string_view aChamada, const std::string& aArgumentos, const std::string& aDesfecho,
                        std::int64_t aMs) noexcept;
  void RegistrarProgresso(const std::u16string& aMensagem) noexcept;
  void RegistrarPergunta(const std::u16string& aTexto, bool aTratador, bool aRespondida) noexcept;

 private:
  // Adds one whole line to FPendentes: the time stamp and process id, then
  // the members `corpo(linha)` appends. A line that cannot be made (out of
  // memory) leaves nothing behind.
  template <class Corpo>
  void AcrescentarLinha(Corpo&& corpo) noexcept;
  // Writes FPendentes and empties it.
  void GravarPendentes() noexcept;
  // Appends `aLinhas` (whole lines) to the file.
  void Gravar(const std::string& aLinhas) noexcept;
  std::weak_ptr<TzorTEF> FTef;
  int FProfundidade = 0;
  std::string FPendentes;
  // The file, held open from its first line on, and the log directory
  // setting it was resolved from: resolved and opened again when the
  // setting changes or a write fails.
  std::u16string FDiretorioLog;
  std::unique_ptr<platform::AppendableFile> FArquivo;
};

// The outcomes of a call, as JSON objects.
std::string DesfechoOk();
// A payment, cancellation or reprint result: "code,reason" is a denial,
// anything else an approval with its control number (`aUltimoControle`
// when the text shows none).
std::string DesfechoDoResultado(const std::u16string& aResultado, const std::u16string& aUltimoControle);
// Must be called from inside a catch handler: the class and message of the
// exception being handled.
std::string DesfechoDaExcecao() noexcept;

}  // namespace vexa::automation
