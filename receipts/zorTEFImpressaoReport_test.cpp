// The printing object end to end with the real report component: the files
// it exports are checked as files, the PDF with qpdf and pdftotext.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/Components.h"
#include "common/TextUtils.h"
#include "receipts/zorTEFImpressao.h"
#include "report/ReportComponent.h"
#include "testsupport/RunCommand.h"
#include "testsupport/TestHost.h"

namespace vexa {
namespace {

using testing::RunCommand;

// Both copies end with "CAPPTA CARTOES" and carry control number 00000000042, which names the
// export when no name is given; the accented letters check that non-ASCII text reaches the files.
const std::u16string kCliente =
    u"VIA CLIENTE\r\nLOJA SÃO JOÃO\r\nBANDEIRA TESTE\r\nCRÉDITO À VISTA\r\nTERMINAL 0001\r\n02/01/2020 10:15\r\n"
    u"AUTORIZACAO 1234\r\nVALOR=  10,00\r\nCONTROLE= 00000000042\r\nCAPPTA CARTOES";
// "VALOR=" is followed by two spaces so the TXT-mode squeeze shows in the output.
const std::u16string kLojista =
    u"VIA LOJISTA\r\nLOJA SÃO JOÃO\r\nBANDEIRA TESTE\r\nCRÉDITO À VISTA\r\nTERMINAL 0001\r\n02/01/2020 10:15\r\n"
    u"AUTORIZACAO 1234\r\nVALOR=  10,00\r\nCONTROLE= 00000000042\r\nCAPPTA CARTOES";

class ImpressaoReportTest : public ::testing::Test {
 protected:
  // The real report component is installed before the holder is first used; exports go to a
  // "cupons" directory under the host directory.
  ImpressaoReportTest() {
    report::InstallReportComponent();
    impressao.SetModeloRtm(U16(VEXA_SOURCE_DIR "/Impressao/tef.rtm"));
    impressao.SetDiretorioImpressao(u"cupons");
  }
  // Resetting the factories keeps the installed component from leaking into later tests.
  ~ImpressaoReportTest() override { components::ResetFactories(); }

  testing::TestHost host;
  TzorSingletonHolder holder;
  TzorTEFImpressao impressao{&holder};
};

TEST_F(ImpressaoReportTest, ExportsTheReceiptAsText) {
  // With an empty name, the name is the 11 characters that follow "CONTROLE=" and one skipped
  // character.
  impressao.Exportar(kCliente + u"\r\n" + kLojista, u"");
  std::string text = host.Read(u"cupons/00000000042.txt");
  ASSERT_FALSE(text.empty());
  // UTF-8, both copies, pairs of spaces squeezed in TXT mode.
  EXPECT_NE(text.find("VIA CLIENTE\r\nLOJA SÃO JOÃO\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("CRÉDITO À VISTA"), std::string::npos);
  // "VALOR=  10,00" loses its pair of spaces in TXT mode and becomes "VALOR=10,00".
  EXPECT_NE(text.find("VALOR=10,00\r\nCONTROLE= 00000000042\r\nCAPPTA CARTOES"), std::string::npos);
  EXPECT_NE(text.find("VIA LOJISTA\r\n"), std::string::npos);
}

TEST_F(ImpressaoReportTest, ExportsTheReceiptAsPdf) {
  impressao.SetModoExportacao(mePDF);
  // PDF mode keeps the spaces, so only "10,00" is searched in the extracted text below.
  impressao.Exportar(kCliente + u"\r\n" + kLojista, u"recibo");
  std::string path = U8(host.Dir() + u"cupons/recibo.pdf");
  ASSERT_TRUE(host.Exists(u"cupons/recibo.pdf"));
  int status = -1;
  // qpdf --check exits 0 only for a structurally sound file; its output is shown on failure.
  std::string check = RunCommand("qpdf --check '" + path + "' 2>&1", status);
  EXPECT_EQ(status, 0) << check;
  // The "-" argument makes pdftotext write the text to standard output, which RunCommand returns.
  std::string text = RunCommand("pdftotext -layout '" + path + "' - 2>&1", status);
  EXPECT_EQ(status, 0) << text;
  for (const char* line : {"VIA CLIENTE", "LOJA SÃO JOÃO", "CRÉDITO À VISTA", "02/01/2020 10:15",
                           "10,00", "CONTROLE= 00000000042", "VIA LOJISTA"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

}  // namespace
}  // namespace vexa
