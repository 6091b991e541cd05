// The engine's receipt operations: Imprimir, Exportar, the automatic print
// after an approved payment, and the field readers.
#include <gtest/gtest.h>

#include "common/Components.h"
#include "common/zorTEFException.h"
#include "testsupport/common/FakeReportComponent.h"
#include "testsupport/engine/EngineFixture.h"

namespace vexa {
namespace {

using Calls = std::vector<std::string>;

class ImpressaoOpsTest : public testing::EngineTest {
 protected:
  ImpressaoOpsTest() {
    // The factory hands out the same fake every time, so every connection records into one call
    // log.
    components::SetReportFactory([this] { return report; });
  }
  ~ImpressaoOpsTest() override { report->VerifyNoUncheckedCalls(); }

  // Two vias share one control number: the client via first, then the merchant via.
  std::u16string Texto(const std::u16string& controle) {
    return testing::Via(u"VIA CLIENTE", controle) + u"\r\n" + testing::Via(u"VIA LOJISTA", controle);
  }
  std::string Host(const std::u16string& name) const { return U8(host.Dir() + name); }

  std::shared_ptr<testing::FakeReportComponent> report = std::make_shared<testing::FakeReportComponent>();
};

TEST_F(ImpressaoOpsTest, ImprimirWithAnEmptyTextDoesNothing) {
  // Imprimir clears the last error and returns on empty text before it reaches the printing
  // object.
  engine->Imprimir(u"");
  // Not even a connection to the report component.
  EXPECT_TRUE(report->TakeCalls().empty());
  EXPECT_EQ(report->SettingsFetched(), 0);
  engine->Impressao().SetNomeImpressora(u"Caixa");
  engine->Imprimir(Texto(u"00000000042"));
  Calls calls = report->TakeCalls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0], "StartupOption=1");
  EXPECT_EQ(calls[3], "PrinterName=Caixa");
  EXPECT_EQ(calls[5], "PrintReport");
}

TEST_F(ImpressaoOpsTest, ExportarWithAnEmptyTextFails) {
  try {
    // Unlike Imprimir, Exportar has no early return on empty text, so the printing object rejects
    // it.
    engine->Exportar(u"", u"");
    ADD_FAILURE() << "no exception";
  } catch (const EzorTEFConteudoImpressaoInvalidoException& e) {
    EXPECT_EQ(U8(e.Message()), "O conteúdo da impressão é inválido");
  }
  EXPECT_TRUE(report->TakeCalls().empty());
}

TEST_F(ImpressaoOpsTest, ExportarIsRefusedDuringAMultiCardSessionButAutomaticExportStillRuns) {
  // An active session makes Exportar throw before it reaches the printing object.
  engine->MultiTef().Iniciar(2);
  try {
    engine->Exportar(Texto(u"00000000042"), u"recibo");
    ADD_FAILURE() << "no exception";
  } catch (const EzorTEFException& e) {
    EXPECT_EQ(U8(e.ClassName()), "EzorTEFException");
    EXPECT_EQ(U8(e.Message()), "Não é possível exportar um cupom com uma sessão multitef em andamento.");
  }
  EXPECT_TRUE(report->TakeCalls().empty());
  // Logged in the configured log directory, not beside the executable.
  EXPECT_NE(host.Read(u"Log/TEF_exception.log").find("EzorTEFException : Não é possível exportar um cupom"),
            std::string::npos);
  // The exception is given the configured log directory.
  EXPECT_FALSE(host.Exists(u"TEF_exception.log"));

  // The automatic export of the session's own payment is not stopped.
  engine->Impressao().SetImpressaoAutomatica(true);
  engine->Impressao().SetModoImpressao(miExportar);
  provider.AddAprovacao(testing::Aprovada(u"00000000001"));
  // ImprimirOuExportar, the automatic path, has no session check. The export file is named after
  // the control number plus .txt, in the host directory.
  engine->Pagar(10, 1, pgCredito);
  Calls calls = report->TakeCalls();
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0], "StartupOption=1");
  EXPECT_EQ(calls[3], "ExportFileName=" + Host(u"00000000001.txt"));
  EXPECT_EQ(calls[7], "ExportReport");
  EXPECT_TRUE(engine->MultiTef().Ativado());
}

TEST_F(ImpressaoOpsTest, AutomaticPrintFollowsModoImpressao) {
  engine->Impressao().SetImpressaoAutomatica(true);
  struct Caso {
    TModoImpressao modo;
    Calls esperado;
  } casos[] = {
      {miImprimir, {"ReportFile=" + Host(u"tef.rtm"), "ReportData", "PrinterName=", "ReportFile=", "PrintReport"}},
      {miExportar,
       {"ReportFile=" + Host(u"tef.rtm"), "ReportData", "ExportFileName=" + Host(u"00000000007.txt"),
        "ExportFormat=3", "PrinterName=", "ReportFile=", "ExportReport"}},
      {static_cast<TModoImpressao>(9), {}},  // any other value does nothing
  };
  // A first print connects the component, so the cases record only their per-report calls;
  // TakeCalls discards the calls of that first print.
  engine->Impressao().Imprimir(Texto(u"0"));  // connect first
  report->TakeCalls();
  for (const auto& c : casos) {
    SCOPED_TRACE(static_cast<int>(c.modo));
    engine->Impressao().SetModoImpressao(c.modo);
    provider.AddAprovacao(testing::Aprovada(u"00000000007"));
    engine->Pagar(10, 1, pgCredito);
    Calls calls = report->TakeCalls();
    for (auto& call : calls)
      if (call.starts_with("ReportData=")) call = "ReportData";
    EXPECT_EQ(calls, c.esperado);
  }
}

TEST_F(ImpressaoOpsTest, FieldReaders) {
  std::u16string texto = Texto(u"00000000042");
  TzorRespostaCliente c = engine->GetRetornoCliente(texto);
  EXPECT_EQ(c.Bandeira, u"BANDEIRA TESTE");
  EXPECT_EQ(c.DataHora, u"02/01/2020 10:15");
  EXPECT_EQ(c.Valor, u"10,00");
  EXPECT_EQ(c.NumeroControle, u"00000000042");
  TzorRespostaLojista l = engine->GetRetornoLojista(texto);
  EXPECT_EQ(l.Bandeira, u"BANDEIRA TESTE");
  EXPECT_EQ(l.NumeroControle, u"00000000042");
  // A text with only the client via has no merchant via to read.
  EXPECT_THROW(engine->GetRetornoLojista(testing::Via(u"VIA CLIENTE", u"1")),
               EzorTEFImpressaoViaLojistaInvalidaException);
  EXPECT_THROW(engine->GetRetornoCliente(u""), EzorTEFImpressaoViaClienteInvalidaException);
  // Reading fields never reaches the report component.
  EXPECT_TRUE(report->TakeCalls().empty());
}

}  // namespace
}  // namespace vexa
