// The engine's settings: CNPJ, terminal number, the provider's
// authentication key, log directory, pause after provider messages and two
// display switches; and the INI object that loading and saving use.
// Setters store values unvalidated; CheckConfig tests them on demand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config/zorIniFile.h"

namespace vexa {

// The configuration file to use for `name` (the seven-step rule): empty
// gives "tefConfig.ini" in the host program directory; an existing file is
// used as is; a directory gets "tefConfig.ini"; and so on.
std::u16string ResolverArquivoConfig(const std::u16string& name);

class TzorTEFConfig {
 public:
  TzorTEFConfig();
  ~TzorTEFConfig();
  TzorTEFConfig(const TzorTEFConfig&) = delete;
  TzorTEFConfig& operator=(const TzorTEFConfig&) = delete;

  const std::u16string& CNPJ() const { return FCNPJ; }
  void SetCNPJ(const std::u16string& v) { FCNPJ = v; }
  std::int32_t NumeroPDV() const { return FNumeroPDV; }
  void SetNumeroPDV(std::int32_t v) { FNumeroPDV = v; }
  const std::u16string& ChaveAutenticacao() const { return FChaveAutenticacao; }
  void SetChaveAutenticacao(const std::u16string& v) { FChaveAutenticacao = v; }
  // The log directory as stored (may be relative or "\Log"); when never set
  // it becomes the absolute "<host dir>/Log/". The read creates the resolved
  // directory, raising EzorTEFException "O diretório para salvar os Logs, é
  // inválido." when it cannot.
  std::u16string DiretorioLog();
  // Stores the text unchanged.
  void SetDiretorioLog(const std::u16string& v) { FDiretorioLog = v; }
  // The stored text, without resolving or creating anything.
  const std::u16string& DiretorioLogArmazenado() const { return FDiretorioLog; }
  std::int32_t TempoEspera() const { return FTempoEspera; }
  void SetTempoEspera(std::int32_t v) { FTempoEspera = v; }
  bool AbrirPopUpNativo() const { return FAbrirPopUpNativo; }
  void SetAbrirPopUpNativo(bool v) { FAbrirPopUpNativo = v; }
  bool ExibirMensagemGpplus() const { return FExibirMensagemGpplus; }
  void SetExibirMensagemGpplus(bool v) { FExibirMensagemGpplus = v; }

  // The current INI object; on first use a file-backed one on
  // ResolverArquivoConfig("") (made without touching the disk).
  TzorCustomIni& Ini();
  // Replaces the INI object with one this object owns (frees an owned one).
  void SetOwnedIni(std::unique_ptr<TzorCustomIni> ini);
  // Replaces the INI object with a caller's one, which is never freed here
  // (frees an owned one).
  void SetBorrowedIni(TzorCustomIni* ini);

  // Tests the six rules in order; raises EzorTEFException with the first
  // broken rule's message, logged in the log directory.
  void CheckConfig();

 private:
  std::u16string FCNPJ;
  std::int32_t FNumeroPDV = 0;
  std::u16string FChaveAutenticacao;
  std::u16string FDiretorioLog;
  std::int32_t FTempoEspera = 0;
  std::unique_ptr<TzorCustomIni> FIniOwned;
  TzorCustomIni* FIni = nullptr;
  bool FAbrirPopUpNativo = false;
  bool FExibirMensagemGpplus = false;
};

}  // namespace vexa
