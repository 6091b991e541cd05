/*
 * Prints or exports a TEF receipt through the shared report component. The constructor builds a
 * dataset holding the two copies; Imprimir and Exportar split the receipt text and refill that
 * dataset in PrepararRelatorio, which sends it serialised as report data. They then set printer,
 * template and, for export, file path and format before asking the component to print or export.
 * Export file names are checked so the file stays in the print directory.
 */
#include "receipts/zorTEFImpressao.h"

#include "common/TextUtils.h"
#include "common/zorTEFException.h"
#include "common/zorTEFPaths.h"
#include "platform/Env.h"
#include "receipts/zorDataSet.h"
#include "receipts/zorReportSerializer.h"

namespace vexa {
namespace {

constexpr char16_t kViaCliente[] = u"ViaCliente";
constexpr char16_t kViaEstabelecimento[] = u"ViaEstabelecimento";
constexpr std::int32_t kTamanhoVia = 500;

// Backslash, solidus and colon can each name a directory or a drive.
bool TemDiretorio(const std::u16string& nome) { return nome.find_first_of(u"\\/:") != std::u16string::npos; }

// C0 and C1 control characters and DEL: line ends, terminal escapes and NUL
// have no place in a file name.
bool TemCaractereDeControle(const std::u16string& nome) {
  for (char16_t c : nome)
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return false;
}

[[noreturn]] void FalharDiretorio() {
  throw EzorTEFNomeArquivoComDiretorioException(u"Não é permitido diretório no nome do arquivo.");
}

// A name that could choose another directory, or hold control characters,
// is refused with the directory class.
void ValidarCaracteres(const std::u16string& nome) {
  if (TemDiretorio(nome)) FalharDiretorio();
  if (TemCaractereDeControle(nome))
    throw EzorTEFNomeArquivoComDiretorioException(u"Não é permitido caractere de controle no nome do arquivo.");
}

}  // namespace

// The dataset member is declared before the data source, so FDataSetImpressao.get() is already set
// when the data source is built.
TzorTEFImpressao::TzorTEFImpressao(TzorSingletonHolder* aSingletonHolder)
    : FDataSetImpressao(std::make_unique<TzorDataSet>(u"Dados")),
      FDataSourceImpressao(std::make_unique<TzorDataSource>(FDataSetImpressao.get())),
      FSingletonHolder(aSingletonHolder) {
  FDataSetImpressao->ClearFields();
  FDataSetImpressao->AddField(kViaCliente, TzorFieldType::ftString, kTamanhoVia);
  FDataSetImpressao->AddField(kViaEstabelecimento, TzorFieldType::ftString, kTamanhoVia);
}

TzorTEFImpressao::~TzorTEFImpressao() = default;

std::shared_ptr<IPrintSettings> TzorTEFImpressao::Settings() { return FSingletonHolder->Orvo().PrintSettings(); }

void TzorTEFImpressao::PrepararRelatorio(const TzorRespostaTEF& vias) {
  // meTXT squeezes pairs of spaces out of both copies, for printing too.
  auto texto = [this](const std::u16string& via) {
    // Example: "A  B" becomes "AB".
    return FModoExportacao == meTXT ? ReplaceAll(via, u"  ", u"") : via;
  };
  // Emptying then appending leaves exactly one record, current, which SetValue needs; a previous
  // call's record is dropped.
  FDataSetImpressao->EmptyDataSet();
  FDataSetImpressao->Append();
  FDataSetImpressao->SetValue(kViaCliente, texto(vias.TextoImpressaoCliente));
  FDataSetImpressao->SetValue(kViaEstabelecimento, texto(vias.TextoImpressaoEstabelecimento));
  TzorDataSourceList lista{FDataSourceImpressao.get()};
  // Imprimir and Exportar set ReportFile again, to ModeloRtm, after this call.
  Settings()->SetReportFile(GetDiretorioAtual() + u"tef.rtm");
  Settings()->SetReportData(SerializeDataSources(&lista));
}

void TzorTEFImpressao::Imprimir(const std::u16string& aConteudoTEF) {
  TzorRespostaTEF vias = SepararVias(aConteudoTEF);
  PrepararRelatorio(vias);
  Settings()->SetPrinterName(FNomeImpressora);
  Settings()->SetReportFile(FModeloRtm);
  FSingletonHolder->Orvo().PrintReport();
}

void TzorTEFImpressao::Exportar(const std::u16string& aConteudoTEF, const std::u16string& aNomeArquivo) {
  // The name is checked before the receipt is split, so a bad name raises before the print data is
  // touched.
  ValidarNomeArquivo(aNomeArquivo);
  TzorRespostaTEF vias = SepararVias(aConteudoTEF);
  PrepararRelatorio(vias);
  Settings()->SetExportFileName(CaminhoExportacao(aConteudoTEF, aNomeArquivo));
  Settings()->SetExportFormat(FormatoExportacao(FModoExportacao));
  Settings()->SetPrinterName(FNomeImpressora);
  Settings()->SetReportFile(FModeloRtm);
  FSingletonHolder->Orvo().ExportReport();
}

void TzorTEFImpressao::ValidarNomeArquivo(const std::u16string& aNomeArquivo) {
  // An empty name is accepted here; CaminhoExportacao puts the control number in its place.
  if (aNomeArquivo.empty()) return;
  // The dot check comes first, so "a.b/c" raises the extension exception, not the directory one.
  if (aNomeArquivo.find(u'.') != std::u16string::npos)
    throw EzorTEFNomeArquivoComExtensaoException(u"Não é permitido extensão no nome do arquivo.");
  ValidarCaracteres(aNomeArquivo);
}

std::u16string TzorTEFImpressao::CaminhoExportacao(const std::u16string& aConteudoTEF,
                                                   const std::u16string& aNomeArquivo) {
  std::u16string nome = aNomeArquivo;
  if (nome.empty()) {
    // The control number comes from the receipt text: it must not choose
    // the directory or carry control characters either.
    nome = ExtrairNumeroControle(aConteudoTEF);
    // A name the caller gave was already checked by ValidarNomeArquivo; only the derived one is
    // checked here.
    ValidarCaracteres(nome);
  }
  // For mePDF and name 123 this gives the print directory followed by 123.pdf.
  return DiretorioImpressao() + nome + ExtensaoExportacao(FModoExportacao);
}

std::u16string TzorTEFImpressao::ExtensaoExportacao(TModoExportacao aModo) {
  return aModo == mePDF ? u".pdf" : u".txt";
}

std::int32_t TzorTEFImpressao::FormatoExportacao(TModoExportacao aModo) {
  return aModo == mePDF ? kExportFormatPdf : kExportFormatText;
}

std::u16string TzorTEFImpressao::DiretorioImpressao() {
  // The default is taken lazily and stored, and the delimiter is added on each call so the result
  // can take a file name directly.
  if (FDiretorioImpressao.empty()) FDiretorioImpressao = GetDiretorioAtual();
  FDiretorioImpressao = IncludeTrailingPathDelimiter(FDiretorioImpressao);
  return FDiretorioImpressao;
}

void TzorTEFImpressao::SetDiretorioImpressao(const std::u16string& value) {
  std::u16string p = value.empty() ? GetDiretorioAtual() : value;
  p = ResolverCaminho(p);
  platform::Env* env = platform::CurrentEnv();
  if (!env->DirectoryExists(p) && !env->CreateDirectories(p))
    throw EzorTEFDiretorioImpressaoNaoFoiCriadoException(u"Não foi possível criar o diretório de impressão: " + p);
  // Assigned only after the directory exists, so a failure keeps the old value.
  FDiretorioImpressao = p;
}

}  // namespace vexa
