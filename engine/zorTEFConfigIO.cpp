// The engine's configuration operations: loading and saving the settings of
// the configuration, printing and card-data objects from and to an INI file
// or a caller's INI object, and the configuration check.
#include <exception>
#include <memory>

#include "common/ErrorText.h"
#include "common/zorTEFException.h"
#include "config/zorSecretValue.h"
#include "engine/zorTEF.h"
#include "platform/Env.h"
#include "platform/PathSyntax.h"

namespace vexa {
namespace {

constexpr char16_t kTEF[] = u"TEF";
constexpr char16_t kIMPRESSAO[] = u"IMPRESSAO";
constexpr char16_t kCARTAO[] = u"CARTAO";

// One BeginUpdate/EndUpdate group on an INI object. Encerrar ends it and
// lets a store failure out; when the group is left by an exception instead,
// the destructor still stores what was written and drops a failure of its
// own, so the first failure is the one reported.
class GrupoIni {
 public:
  explicit GrupoIni(TzorCustomIni& ini) : ini_(&ini) { ini_->BeginUpdate(); }
  ~GrupoIni() {
    if (ini_ == nullptr) return;
    try {
      ini_->EndUpdate();
    } catch (...) {
    }
  }
  GrupoIni(const GrupoIni&) = delete;
  GrupoIni& operator=(const GrupoIni&) = delete;
  void Encerrar() {
    TzorCustomIni* ini = ini_;
    ini_ = nullptr;
    ini->EndUpdate();
  }

 private:
  TzorCustomIni* ini_;
};

// Runs `operacao` on a caller's INI object, which is never kept: afterwards,
// on failure too, the configuration holds a fresh empty object of its own.
template <class F>
void ComIniDoChamador(TzorTEFConfig& config, TzorCustomIni& ini, F operacao) {
  config.SetBorrowedIni(&ini);
  try {
    operacao();
  } catch (...) {
    config.SetOwnedIni(std::make_unique<TzorMemIniFile>());
    throw;
  }
  config.SetOwnedIni(std::make_unique<TzorMemIniFile>());
}

}  // namespace

void TzorTEF::LoadConfig(const std::u16string& aConfigFile) {
  const std::u16string path = ResolverArquivoConfig(aConfigFile);
  if (!platform::CurrentEnv()->FileExists(path))
    throw EzorConfigINIException(kFmt, u"Arquivo %s não foi encontrado", {path}, FConfig->DiretorioLog());
  FConfig->SetOwnedIni(std::make_unique<TzorIniFile>(path));
  LerIni();
}

void TzorTEF::LoadConfig(TzorCustomIni* aIniContent) {
  if (aIniContent == nullptr)
    throw EzorConfigINIException(u"O parâmetro não pode ser nil para realizar o LoadConfig", FConfig->DiretorioLog());
  ComIniDoChamador(*FConfig, *aIniContent, [this] { LerIni(); });
}

void TzorTEF::SaveConfig(const std::u16string& aConfigFile) {
  const std::u16string path = ResolverArquivoConfig(aConfigFile);
  FConfig->SetOwnedIni(std::make_unique<TzorIniFile>(path));
  GravarIni();
}

void TzorTEF::SaveConfig(TzorCustomIni* aIniContent) {
  if (aIniContent == nullptr)
    throw EzorConfigINIException(u"O parâmetro não pode ser nil para realizar o SaveConfig");
  ComIniDoChamador(*FConfig, *aIniContent, [this] { GravarIni(); });
}

void TzorTEF::CheckConfig() { FConfig->CheckConfig(); }

// Reads every key in table order; a file-backed object reads its file once.
void TzorTEF::LerIni() {
  try {
    TzorCustomIni& ini = FConfig->Ini();
    GrupoIni grupo(ini);
    TzorTEFConfig& cfg = *FConfig;
    cfg.SetCNPJ(ini.ReadString(kTEF, u"CNPJ", u""));
    cfg.SetNumeroPDV(ini.ReadInteger(kTEF, u"NumeroPDV", 0));
    cfg.SetChaveAutenticacao(LerSegredo(ini, kTEF, u"ChaveAutenticacao"));
    cfg.SetDiretorioLog(ini.ReadString(kTEF, u"DiretorioLog", u"\\Log"));
    cfg.SetTempoEspera(ini.ReadInteger(kTEF, u"TempoEspera", 500));
    cfg.SetAbrirPopUpNativo(ini.ReadBool(kTEF, u"AbrirPopUpNativo", false));
    cfg.SetExibirMensagemGpplus(ini.ReadBool(kTEF, u"ExibirMensagemGpplus", false));

    TzorTEFImpressao& imp = *FImpressao;
    const std::u16string modeloPadrao =
        FSingletonHolder->OrvoUtils().GetActualDir() + platform::WithNativeDelimiters(u"Impressao/tef.rtm");
    imp.SetModeloRtm(ini.ReadString(kIMPRESSAO, u"ModeloRtm", modeloPadrao));
    imp.SetNomeImpressora(ini.ReadString(kIMPRESSAO, u"NomeImpressora", u""));
    imp.SetDiretorioImpressao(ini.ReadString(kIMPRESSAO, u"DiretorioImpressao", imp.DiretorioImpressao()));
    imp.SetImpressaoAutomatica(ini.ReadBool(kIMPRESSAO, u"ImpressaoAutomatica", true));
    FRegistroChamadas = ini.ReadBool(u"HOMOLOGACAO", u"RegistroChamadas", false);

    TzorTefCartao& cartao = *FCartao;
    cartao.SetCreditoDataVencimento(ini.ReadString(kCARTAO, u"CreditoDataVencimento", u""));
    cartao.SetNumeroCartao(LerSegredo(ini, kCARTAO, u"NumeroCartao"));
    cartao.SetCreditoTipoParcelamento(StrToParcelamento(ini.ReadString(kCARTAO, u"CreditoTipoParcelamento", u"Admin")));
    cartao.SetCreditoCodigoSeguranca(LerSegredo(ini, kCARTAO, u"CreditoCodigoSeguranca"));
    cartao.SetCrediarioDataVencimento(ini.ReadString(kCARTAO, u"CrediarioDataVencimento", u""));
    cartao.SetCrediarioDiaParcela(ini.ReadInteger(kCARTAO, u"CrediarioDiaParcela", 1));
    grupo.Encerrar();
  } catch (const std::exception& e) {
    throw EzorTEFConfigException(u"Erro ao carregar configurações: " + ExceptionMessage(e), FConfig->DiretorioLog());
  }
}

// Writes every key in write order; a file-backed object stores them in one
// atomic replace, also when a later key fails (the keys written before the
// failure stay written).
void TzorTEF::GravarIni() {
  try {
    TzorCustomIni& ini = FConfig->Ini();
    GrupoIni grupo(ini);
    TzorTEFConfig& cfg = *FConfig;
    ini.WriteString(kTEF, u"CNPJ", cfg.CNPJ());
    ini.WriteInteger(kTEF, u"NumeroPDV", cfg.NumeroPDV());
    GravarSegredo(ini, kTEF, u"ChaveAutenticacao", cfg.ChaveAutenticacao());
    ini.WriteString(kTEF, u"DiretorioLog", cfg.DiretorioLog());
    ini.WriteInteger(kTEF, u"TempoEspera", cfg.TempoEspera());
    ini.WriteBool(kTEF, u"ExibirMensagemGpplus", cfg.ExibirMensagemGpplus());

    TzorTEFImpressao& imp = *FImpressao;
    ini.WriteString(kIMPRESSAO, u"ModeloRtm", imp.ModeloRtm());
    ini.WriteString(kIMPRESSAO, u"NomeImpressora", imp.NomeImpressora());
    ini.WriteString(kIMPRESSAO, u"DiretorioImpressao", imp.DiretorioImpressao());
    ini.WriteBool(kIMPRESSAO, u"ImpressaoAutomatica", imp.ImpressaoAutomatica());

    TzorTefCartao& cartao = *FCartao;
    ini.WriteString(kCARTAO, u"CreditoDataVencimento", cartao.CreditoDataVencimento());
    GravarSegredo(ini, kCARTAO, u"NumeroCartao", cartao.NumeroCartao());
    ini.WriteString(kCARTAO, u"CreditoTipoParcelamento", ParcelamentoToStr(cartao.CreditoTipoParcelamento()));
    ini.WriteString(kCARTAO, u"CrediarioDataVencimento", cartao.CrediarioDataVencimento());
    ini.WriteInteger(kCARTAO, u"CrediarioDiaParcela", cartao.CrediarioDiaParcela());
    GravarSegredo(ini, kCARTAO, u"CreditoCodigoSeguranca", cartao.CreditoCodigoSeguranca());
    grupo.Encerrar();
  } catch (const std::exception& e) {
    throw EzorTEFConfigException(u"Erro ao salvar configurações: " + ExceptionMessage(e), FConfig->DiretorioLog());
  }
}

}  // namespace vexa
