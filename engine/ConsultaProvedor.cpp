/*
 * Keeps the installed provider view in one file-level pointer; each install returns the previous
 * one so a scope can restore it.
 */
#include "engine/ConsultaProvedor.h"

namespace vexa {
namespace {
IConsultaProvedor* g_consulta = nullptr;
}  // namespace

IConsultaProvedor* SetConsultaProvedor(IConsultaProvedor* aConsulta) {
  IConsultaProvedor* previous = g_consulta;
  g_consulta = aConsulta;
  return previous;
}

IConsultaProvedor* ConsultaProvedor() { return g_consulta; }

}  // namespace vexa
