// The printing object: prints a receipt text on a printer or exports it to a
// TXT or PDF file through the report component, and keeps the six printing
// settings. Owned by the engine; keeps a plain reference to the engine's
// holder of shared instances, which must outlive it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/zorTEFSingletons.h"
#include "common/zorTEFTypes.h"
#include "receipts/zorTEFVias.h"

namespace vexa {

class TzorDataSet;
class TzorDataSource;

class TzorTEFImpressao {
 public:
  explicit TzorTEFImpressao(TzorSingletonHolder* aSingletonHolder);
  ~TzorTEFImpressao();
  TzorTEFImpressao(const TzorTEFImpressao&) = delete;
  TzorTEFImpressao& operator=(const TzorTEFImpressao&) = delete;

  // Prints the receipt text's copies on NomeImpressora with ModeloRtm.
  // Raises EzorTEFConteudoImpressaoInvalidoException when the text holds
  // neither copy (before the print data is touched); report component
  // failures (EComError) pass unchanged. In meTXT mode pairs of spaces are
  // squeezed out of the copies, for printing too.
  void Imprimir(const std::u16string& aConteudoTEF);
  // Exports the copies to DiretorioImpressao + (aNomeArquivo, or the control
  // number when empty) + ".txt" (meTXT) or ".pdf" (mePDF); the report
  // component writes the file, replacing one of the same name. The name is
  // checked first: one with "." raises EzorTEFNomeArquivoComExtensaoException,
  // then one with "\", "/" or ":" raises
  // EzorTEFNomeArquivoComDiretorioException, and so does one with a control
  // character (U+0000 to U+001F, U+007F to U+009F). A control number used as
  // the name that holds one of those characters raises the latter too, so
  // the file never lands outside DiretorioImpressao and its name is plain
  // text. Any mode other than mePDF exports text.
  void Exportar(const std::u16string& aConteudoTEF, const std::u16string& aNomeArquivo);

  // --- settings -------------------------------------------------------------
  const std::u16string& NomeImpressora() const { return FNomeImpressora; }
  void SetNomeImpressora(const std::u16string& v) { FNomeImpressora = v; }
  const std::u16string& ModeloRtm() const { return FModeloRtm; }
  void SetModeloRtm(const std::u16string& v) { FModeloRtm = v; }
  // The print directory with a trailing delimiter; the host program
  // directory when never set. Never creates a directory.
  std::u16string DiretorioImpressao();
  // Resolves `value` against the host program directory (empty: the host
  // directory itself) and creates it; raises
  // EzorTEFDiretorioImpressaoNaoFoiCriadoException and keeps the old value
  // when it cannot be created.
  void SetDiretorioImpressao(const std::u16string& value);
  TModoExportacao ModoExportacao() const { return FModoExportacao; }
  void SetModoExportacao(TModoExportacao v) { FModoExportacao = v; }
  TModoImpressao ModoImpressao() const { return FModoImpressao; }
  void SetModoImpressao(TModoImpressao v) { FModoImpressao = v; }
  bool ImpressaoAutomatica() const { return FImpressaoAutomatica; }
  void SetImpressaoAutomatica(bool v) { FImpressaoAutomatica = v; }

  // --- state of the last operation's printing ---------------------------------
  // The message of the failure of the last operation's printing or export;
  // empty when it printed or exported fine, or did not print. The engine
  // clears it when an operation starts and sets it when printing fails.
  const std::u16string& UltimoErro() const { return FUltimoErro; }
  void SetUltimoErro(const std::u16string& v) { FUltimoErro = v; }

 private:
  // Fills the print dataset with the copies and sends ReportFile (host
  // directory + "tef.rtm") and ReportData to the report component.
  void PrepararRelatorio(const TzorRespostaTEF& vias);
  static void ValidarNomeArquivo(const std::u16string& aNomeArquivo);
  std::u16string CaminhoExportacao(const std::u16string& aConteudoTEF, const std::u16string& aNomeArquivo);
  static std::u16string ExtensaoExportacao(TModoExportacao aModo);
  static std::int32_t FormatoExportacao(TModoExportacao aModo);
  // The shared report component's settings, fetched anew for each setting.
  std::shared_ptr<IPrintSettings> Settings();

  std::unique_ptr<TzorDataSet> FDataSetImpressao;
  std::unique_ptr<TzorDataSource> FDataSourceImpressao;
  TzorSingletonHolder* FSingletonHolder;

  std::u16string FNomeImpressora;
  std::u16string FModeloRtm;
  std::u16string FDiretorioImpressao;
  TModoExportacao FModoExportacao = meTXT;
  TModoImpressao FModoImpressao = miImprimir;
  bool FImpressaoAutomatica = false;
  std::u16string FUltimoErro;
};

}  // namespace vexa
