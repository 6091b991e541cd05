/*
 * Picks the configuration file for a caller's name and holds the engine settings.
 * ResolverArquivoConfig first normalises the name with NomeNativo. It then tries these in order:
 * an existing file, an existing directory, an existing parent directory, the name in the host
 * directory, a bare name, and finally the default file. FIni always points at the current INI
 * object, and FIniOwned holds it only when this object owns it. CheckConfig reads DiretorioLog for
 * every exception it raises, so a failed check can create the log directory.
 */
#include "config/zorTEFConfig.h"

#include "common/Mascara.h"
#include "common/TextUtils.h"
#include "common/zorTEFException.h"
#include "common/zorTEFPaths.h"
#include "platform/Env.h"
#include "platform/PathSyntax.h"

namespace vexa {
namespace {

constexpr char16_t kArquivoConfigPadrao[] = u"tefConfig.ini";

// A file name from the caller in this platform's form. Where "/" is the
// delimiter, "\" is one too, and a name beginning with a single "\" (the
// root of the current drive elsewhere) is taken from the host program
// directory, as every path of the library is.
std::u16string NomeNativo(const std::u16string& s) {
  // Where the native delimiter is not "/", the name is returned unchanged.
  if constexpr (platform::kPathDelimiter != u'/') {
    return s;
  } else {
    std::u16string out = s;
    // A single leading "\" is taken from the host directory: "\conf\abs.ini" becomes host dir +
    // "conf\abs.ini", then "<host>/conf/abs.ini". A leading "\\" is left alone.
    if (out.size() >= 1 && out[0] == u'\\' && (out.size() == 1 || !platform::IsPathDelimiter(out[1])))
      out = GetDiretorioAtual() + out.substr(1);
    // Every "\" and "/" becomes the native delimiter, so "sub\" becomes "sub/".
    for (auto& c : out)
      if (platform::IsPathDelimiter(c)) c = platform::kPathDelimiter;
    return out;
  }
}

// Everything before the last delimiter; the root keeps its delimiter.
std::u16string DiretorioDe(const std::u16string& s) {
  std::u16string dir = ExtractFilePath(s);
  // Keeps "/" itself, so a file directly under the root is tested against "/" and not against an
  // empty string.
  if (dir.size() == 1 && platform::IsPathDelimiter(dir[0])) return dir;
  return ExcludeTrailingPathDelimiter(dir);
}

}  // namespace

std::u16string ResolverArquivoConfig(const std::u16string& name) {
  if (name.empty()) return GetDiretorioAtual() + kArquivoConfigPadrao;
  auto* env = platform::CurrentEnv();
  const std::u16string s = NomeNativo(name);
  const std::u16string fileName = ExtractFileName(s);
  const std::u16string dirPart = DiretorioDe(s);
  // Step 2: an existing file is returned as its full path, which also resolves relative names and
  // "..", e.g. "conf/../conf/./abs.ini" becomes "conf/abs.ini".
  if (env->FileExists(s)) return env->FullPath(s);
  // Step 3: "conf/" gives "conf/tefConfig.ini", but "conf" without a trailing delimiter gives the
  // parent's default file.
  if (env->DirectoryExists(s)) return ExtractFilePath(s) + kArquivoConfigPadrao;
  // Step 4: the parent exists, so the name is returned as given, possibly relative, even though
  // the file is not there yet.
  if (!dirPart.empty() && env->DirectoryExists(dirPart) && !fileName.empty()) return s;
  if (!fileName.empty()) {
    std::u16string inHost = GetDiretorioAtual() + fileName;
    // Step 5: the file name alone, found in the host directory.
    if (env->FileExists(inHost)) return inHost;
    // Step 6: a bare name with no directory goes to the host directory even if it does not exist.
    if (ExtractFilePath(s).empty()) return inHost;
  }
  // Step 7: the directory is missing or no file name was given.
  return GetDiretorioAtual() + kArquivoConfigPadrao;
}

TzorTEFConfig::TzorTEFConfig() = default;
TzorTEFConfig::~TzorTEFConfig() = default;

std::u16string TzorTEFConfig::DiretorioLog() {
  // The first read stores the resolved absolute "<host>/Log/", so later reads return it.
  if (FDiretorioLog.empty()) FDiretorioLog = ResolverCaminho(u"Log/");
  // The stored text is resolved on every read, but the caller gets the stored form back.
  std::u16string d = ResolverCaminho(FDiretorioLog);
  auto* env = platform::CurrentEnv();
  // Creation is only tried when the directory is missing.
  if (!env->DirectoryExists(d) && !env->CreateDirectories(d))
    throw EzorTEFException(u"O diretório para salvar os Logs, é inválido.");
  return FDiretorioLog;
}

TzorCustomIni& TzorTEFConfig::Ini() {
  if (FIni == nullptr) SetOwnedIni(std::make_unique<TzorIniFile>(ResolverArquivoConfig(u"")));
  return *FIni;
}

void TzorTEFConfig::SetOwnedIni(std::unique_ptr<TzorCustomIni> ini) {
  // Move-assigning frees any previously owned object before FIni is repointed.
  FIniOwned = std::move(ini);
  FIni = FIniOwned.get();
}

void TzorTEFConfig::SetBorrowedIni(TzorCustomIni* ini) {
  FIniOwned.reset();
  FIni = ini;
}

void TzorTEFConfig::CheckConfig() {
  // Building each message calls DiretorioLog, which may itself throw its own exception first.
  if (FCNPJ.empty()) throw EzorTEFException(u"A propriedade CNPJ está vazia.", DiretorioLog());
  // Only the length in UTF-16 units is checked, so "abcdefghijklmn" passes.
  if (FCNPJ.size() != 14) throw EzorTEFException(kFmt, u"O CNPJ não possui 14 digitos. %s", {FCNPJ}, DiretorioLog());
  if (FNumeroPDV <= 0)
    throw EzorTEFException(u"A propriedade NumeroPDV está vazia ou seu valor é zero.", DiretorioLog());
  // Counts decimal characters: 999 passes and 1000 fails. Negatives were already rejected above.
  if (IntToStr(FNumeroPDV).size() > 3)
    throw EzorTEFException(kFmt, u"A propriedade NumeroPDV pode conter no máximo 3 dígitos. %s",
                           {IntToStr(FNumeroPDV)}, DiretorioLog());
  if (FChaveAutenticacao.empty())
    throw EzorTEFException(u"A propriedade ChaveAutenticacao está vazia.", DiretorioLog());
  // The message shows the key masked; in the tests every character but the last four becomes "*".
  if (FChaveAutenticacao.size() > 36)
    throw EzorTEFException(kFmt, u"A chave de autenticação pode conter no máximo 36 dígitos. %s",
                           {MascararSegredo(FChaveAutenticacao)}, DiretorioLog());
}

}  // namespace vexa
