// What the provider says of an operation that a process left open when it
// ended: Vexa's own port, not part of the provider's API. Installed like the
// provider's factory (cappta::SetCapptaFactory); the simulator implements
// it from its journal.
#pragma once

#include "engine/zorOperacaoRegistrada.h"

namespace vexa {

class IConsultaProvedor {
 public:
  virtual ~IConsultaProvedor() = default;
  // Fills aOperacao.EstadoNoProvedor (u"confirmada", u"pendente",
  // u"desfeita", u"nao-encontrada" or u"desconhecido") and, for a confirmed
  // operation, Comprovante with the receipt as a reprint gives it; may fill
  // NumeroControle when the operation was found by kind, amount and time.
  // Never changes anything at the provider. May throw: the state is then
  // u"desconhecido".
  virtual void Consultar(TzorOperacaoRegistrada& aOperacao) = 0;
};

// Installs the view the engine asks (null: none; every state is then
// u"desconhecido"). Not owned; it must outlive its use. Returns the
// previous one.
IConsultaProvedor* SetConsultaProvedor(IConsultaProvedor* aConsulta);
IConsultaProvedor* ConsultaProvedor();

// Installs a view for the lifetime of this object, then puts back the
// previous one.
class ScopedConsultaProvedor {
 public:
  explicit ScopedConsultaProvedor(IConsultaProvedor* aConsulta) : previous_(SetConsultaProvedor(aConsulta)) {}
  ~ScopedConsultaProvedor() { SetConsultaProvedor(previous_); }
  ScopedConsultaProvedor(const ScopedConsultaProvedor&) = delete;
  ScopedConsultaProvedor& operator=(const ScopedConsultaProvedor&) = delete;

 private:
  IConsultaProvedor* previous_;
};

}  // namespace vexa
