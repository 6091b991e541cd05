// The companion adapters: every member against a real engine, conversions,
// and objects bound to nothing.
#include "automation/zorTefAutomacao.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/Components.h"
#include "common/TextUtils.h"
#include "engine/zorTEF.h"
#include "simulator/ScriptedProvider.h"
#include "testsupport/TestHost.h"
#include "testsupport/automation/AutomationTestSupport.h"

namespace vexa::automation {
namespace {

// An engine in a temporary host directory with the four adapters bound to
// its objects, as a control binds them.
class AdaptadoresTest : public ::testing::Test {
 protected:
  // Members are initialized in declaration order, so the host, the provider and `scoped` exist
  // before the engine is made. Each adapter gets an aliasing shared_ptr that shares ownership of
  // `tef` but points at one of its member objects. That temporary becomes the adapter's weak_ptr,
  // so the adapter stays usable only while `tef` keeps the engine alive. No record of calls is
  // passed, so none of these adapters writes one.
  AdaptadoresTest()
      : scoped(&provider),
        tef(std::make_shared<TzorTEF>()),
        config(std::shared_ptr<TzorTEFConfig>(tef, &tef->Config())),
        multi(std::shared_ptr<TzorTefMultiTef>(tef, &tef->MultiTef())),
        cartao(std::shared_ptr<TzorTefCartao>(tef, &tef->Cartao())),
        impressao(std::shared_ptr<TzorTEFImpressao>(tef, &tef->Impressao())) {
    LimparRegistro();
  }
  // Runs before the members are destroyed, so the engine is freed while the adapters still exist,
  // leaving their weak references expired.
  ~AdaptadoresTest() override {
    // Drops the only owning pointer, which destroys the engine and with it the four objects the
    // adapters are bound to. This must happen before the factories are reset.
    tef.reset();
    components::ResetFactories();
  }
  // The scripted provider must end each test with no call it was not scripted to expect.
  void TearDown() override { EXPECT_TRUE(provider.Unexpected().empty()); }

  // Declared ahead of `provider`, `scoped` and `tef`, so the temporary host directory exists
  // before the engine is created and outlives it.
  vexa::testing::TestHost host;
  sim::ScriptedProvider provider;
  sim::ScopedProvider scoped;
  std::shared_ptr<TzorTEF> tef;
  TzorTefConfigX config;
  TzorTefMultiVexa multi;
  TzorTefCartaoX cartao;
  TzorTefImpressaoX impressao;
};

// One property: write `in` through the adapter, then what the engine holds
// and what the adapter reads back, as text.
struct CasoPropriedade {
  // Shown by SCOPED_TRACE, so a failing expectation names the case.
  const char* name;
  // Writes the case's input through the adapter; it must return kS_OK.
  std::function<HResult()> put;
  // Reads the engine object directly, not through the adapter, to show what the put actually
  // stored.
  std::function<std::string()> engine;
  // Reads back through the adapter into text; built with Texto or Numero below.
  std::function<HResult(std::string&)> get;
  std::string expected;  // engine value and read-back value, "engine|read"
};

// Runs each case in order: put, get, then read the engine. It compares both results joined as
// "engine|read", so a conversion that differs between storage and read-back shows up, as with a
// VariantBool stored as 1 and read as -1.
void Verificar(const std::vector<CasoPropriedade>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.put(), kS_OK);
    std::string lido;
    EXPECT_EQ(c.get(lido), kS_OK);
    EXPECT_EQ(c.engine() + "|" + lido, c.expected);
    TErrorRecord r;
    // A successful put and get must leave no pending error record. If one is left, its description
    // is printed with the failure.
    EXPECT_FALSE(GetErrorRecord(r)) << U8(r.Description);
  }
}

// Wraps a text getter for Verificar.
template <class T>
std::function<HResult(std::string&)> Texto(T& objeto, HResult (T::*get)(std::u16string&) noexcept) {
  return [&objeto, get](std::string& out) {
    // Pre-filled with "lixo", so a getter that returns without writing its out parameter shows as
    // "lixo" rather than passing unnoticed as an empty string.
    std::u16string v = u"lixo";
    HResult s = (objeto.*get)(v);
    out = U8(v);
    return s;
  };
}

// Wraps an integer, enum or VariantBool getter for Verificar.
template <class T, class V>
std::function<HResult(std::string&)> Numero(T& objeto, HResult (T::*get)(V&) noexcept) {
  return [&objeto, get](std::string& out) {
    // Pre-filled with 99, so an out parameter left unwritten is visible.
    V v = static_cast<V>(99);
    HResult s = (objeto.*get)(v);
    // Widening to int64 makes enums and VariantBool print as plain numbers; for example, true read
    // through ParaVariantBool prints "-1".
    out = std::to_string(static_cast<std::int64_t>(v));
    return s;
  };
}

// Covers each Config property. The engine column shows the stored value and the read column shows
// the adapter's conversion.
TEST_F(AdaptadoresTest, ConfigMembers) {
  TzorTEFConfig& e = tef->Config();
  // An absolute path under the host directory, ending in a separator; the engine keeps it
  // unchanged.
  const std::u16string logDir = host.Dir() + u"logs/";
  Verificar({
      {"CNPJ", [&] { return config.put_CNPJ(u"12345678000199"); }, [&] { return U8(e.CNPJ()); },
       Texto(config, &TzorTefConfigX::get_CNPJ), "12345678000199|12345678000199"},
      {"CNPJ is not validated here", [&] { return config.put_CNPJ(u"1"); }, [&] { return U8(e.CNPJ()); },
       Texto(config, &TzorTefConfigX::get_CNPJ), "1|1"},
      {"NumeroPDV", [&] { return config.put_NumeroPDV(-12); }, [&] { return std::to_string(e.NumeroPDV()); },
       Numero(config, &TzorTefConfigX::get_NumeroPDV), "-12|-12"},
      {"ChaveAutenticacao", [&] { return config.put_ChaveAutenticacao(u"chave"); },
       [&] { return U8(e.ChaveAutenticacao()); }, Texto(config, &TzorTefConfigX::get_ChaveAutenticacao),
       "chave|chave"},
      {"DiretorioLog", [&] { return config.put_DiretorioLog(logDir); },
       [&] { return U8(e.DiretorioLogArmazenado()); }, Texto(config, &TzorTefConfigX::get_DiretorioLog),
       U8(logDir) + "|" + U8(logDir)},
      {"TempoEspera", [&] { return config.put_TempoEspera(250); }, [&] { return std::to_string(e.TempoEspera()); },
       Numero(config, &TzorTefConfigX::get_TempoEspera), "250|250"},
      {"AbrirPopUpNativo written 1 reads -1", [&] { return config.put_AbrirPopUpNativo(1); },
       [&] { return std::to_string(e.AbrirPopUpNativo()); }, Numero(config, &TzorTefConfigX::get_AbrirPopUpNativo),
       "1|-1"},
      {"AbrirPopUpNativo written 0", [&] { return config.put_AbrirPopUpNativo(0); },
       [&] { return std::to_string(e.AbrirPopUpNativo()); }, Numero(config, &TzorTefConfigX::get_AbrirPopUpNativo),
       "0|0"},
      {"ExibirMensagemGpplus written 256 (non-zero) is true", [&] { return config.put_ExibirMensagemGpplus(256); },
       [&] { return std::to_string(e.ExibirMensagemGpplus()); },
       Numero(config, &TzorTefConfigX::get_ExibirMensagemGpplus), "1|-1"},
  });
  // The read of DiretorioLog creates the directory.
  EXPECT_TRUE(host.Exists(u"logs"));
}

// Covers each Cartao property. The pLoja case shows the enumeration stored and read back as 2.
TEST_F(AdaptadoresTest, CartaoMembers) {
  TzorTefCartao& e = tef->Cartao();
  Verificar({
      {"CreditoDataVencimento", [&] { return cartao.put_CreditoDataVencimento(u"1230"); },
       [&] { return U8(e.CreditoDataVencimento()); }, Texto(cartao, &TzorTefCartaoX::get_CreditoDataVencimento),
       "1230|1230"},
      {"NumeroCartao", [&] { return cartao.put_NumeroCartao(u"4111111111111111"); },
       [&] { return U8(e.NumeroCartao()); }, Texto(cartao, &TzorTefCartaoX::get_NumeroCartao),
       "4111111111111111|4111111111111111"},
      {"CreditoTipoParcelamento", [&] { return cartao.put_CreditoTipoParcelamento(pLoja); },
       [&] { return std::to_string(e.CreditoTipoParcelamento()); },
       Numero(cartao, &TzorTefCartaoX::get_CreditoTipoParcelamento), "2|2"},
      {"CreditoTipoParcelamento keeps the low 8 bits", [&] {
         // 0x1FF is 511. ByteBaixo keeps 511 & 0xFF = 255, and the engine column also shows 255,
         // so the value is cut to one byte before the engine stores it.
         return cartao.put_CreditoTipoParcelamento(static_cast<TParcelamento>(0x1FF));
       },
       [&] { return std::to_string(e.CreditoTipoParcelamento()); },
       Numero(cartao, &TzorTefCartaoX::get_CreditoTipoParcelamento), "255|255"},
      {"CrediarioDataVencimento is stored unchanged", [&] { return cartao.put_CrediarioDataVencimento(u"xx"); },
       [&] { return U8(e.CrediarioDataVencimento()); }, Texto(cartao, &TzorTefCartaoX::get_CrediarioDataVencimento),
       "xx|xx"},
      {"CrediarioDiaParcela", [&] { return cartao.put_CrediarioDiaParcela(30); },
       [&] { return std::to_string(e.CrediarioDiaParcela()); },
       Numero(cartao, &TzorTefCartaoX::get_CrediarioDiaParcela), "30|30"},
      {"CreditoCodigoSeguranca", [&] { return cartao.put_CreditoCodigoSeguranca(u"123"); },
       [&] { return U8(e.CreditoCodigoSeguranca()); }, Texto(cartao, &TzorTefCartaoX::get_CreditoCodigoSeguranca),
       "123|123"},
  });
}

// Sets two valid values first so that the rejected writes can be checked against them afterwards.
TEST_F(AdaptadoresTest, CartaoRejectionsKeepTheOldValueAndReportTheReason) {
  ASSERT_EQ(cartao.put_NumeroCartao(u"4111111111111111"), kS_OK);
  ASSERT_EQ(cartao.put_CrediarioDiaParcela(10), kS_OK);
  struct Case {
    const char* name;
    std::function<HResult()> put;
  } cases[] = {
      {"NumeroCartao of 3 characters", [&] { return cartao.put_NumeroCartao(u"123"); }},
      {"CreditoDataVencimento of 3 characters", [&] { return cartao.put_CreditoDataVencimento(u"123"); }},
      {"CrediarioDiaParcela 100", [&] { return cartao.put_CrediarioDiaParcela(100); }},
      {"CreditoCodigoSeguranca with letters", [&] { return cartao.put_CreditoCodigoSeguranca(u"12a"); }},
  };
  // Each invalid put must fail with kE_UNEXPECTED. It must publish an error record under the
  // Cartao interface id and source, with a non-empty reason.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.put(), kE_UNEXPECTED);
    TErrorRecord r = Registro();
    EXPECT_TRUE(r.Guid == IID_IzorTefCartao);
    EXPECT_EQ(r.Source, u"Vexa.zorTefCartaoX");
    EXPECT_FALSE(r.Description.empty());
  }
  // The rejected NumeroCartao of 3 characters did not replace the earlier value.
  EXPECT_EQ(tef->Cartao().NumeroCartao(), u"4111111111111111");
  // Likewise, the rejected 100 left the day at 10.
  EXPECT_EQ(tef->Cartao().CrediarioDiaParcela(), 10);
}

// Covers each Impressao property, including enumerations written outside their named values.
TEST_F(AdaptadoresTest, ImpressaoMembers) {
  TzorTEFImpressao& e = tef->Impressao();
  // The relative "cupons" written below is expected to read back resolved against the host
  // directory, with a trailing separator.
  const std::string dirImpressao = U8(host.Dir()) + "cupons/";
  Verificar({
      {"NomeImpressora", [&] { return impressao.put_NomeImpressora(u"Caixa 1"); },
       [&] { return U8(e.NomeImpressora()); }, Texto(impressao, &TzorTefImpressaoX::get_NomeImpressora),
       "Caixa 1|Caixa 1"},
      {"ModeloRtm", [&] { return impressao.put_ModeloRtm(u"modelo.rtm"); }, [&] { return U8(e.ModeloRtm()); },
       Texto(impressao, &TzorTefImpressaoX::get_ModeloRtm), "modelo.rtm|modelo.rtm"},
      {"DiretorioImpressao relative to the host", [&] { return impressao.put_DiretorioImpressao(u"cupons"); },
       [&] { return U8(e.DiretorioImpressao()); }, Texto(impressao, &TzorTefImpressaoX::get_DiretorioImpressao),
       dirImpressao + "|" + dirImpressao},
      {"ModoExportacao", [&] { return impressao.put_ModoExportacao(mePDF); },
       [&] { return std::to_string(e.ModoExportacao()); }, Numero(impressao, &TzorTefImpressaoX::get_ModoExportacao),
       "1|1"},
      {"ModoExportacao 7 reads back 7", [&] { return impressao.put_ModoExportacao(static_cast<TmodoExportacao>(7)); },
       [&] { return std::to_string(e.ModoExportacao()); }, Numero(impressao, &TzorTefImpressaoX::get_ModoExportacao),
       "7|7"},
      {"ModoExportacao 258 reads back 2",
       [&] { return impressao.put_ModoExportacao(static_cast<TmodoExportacao>(258)); },
       [&] { return std::to_string(e.ModoExportacao()); }, Numero(impressao, &TzorTefImpressaoX::get_ModoExportacao),
       "2|2"},
      {"ModoImpressao", [&] { return impressao.put_ModoImpressao(miExportar); },
       [&] { return std::to_string(e.ModoImpressao()); }, Numero(impressao, &TzorTefImpressaoX::get_ModoImpressao),
       "1|1"},
      {"ModoImpressao keeps the low 8 bits",
       [&] { return impressao.put_ModoImpressao(static_cast<TModoImpressao>(0x305)); },
       [&] { return std::to_string(e.ModoImpressao()); }, Numero(impressao, &TzorTefImpressaoX::get_ModoImpressao),
       "5|5"},
      {"ImpressaoAutomatica written 1 reads -1", [&] { return impressao.put_ImpressaoAutomatica(1); },
       [&] { return std::to_string(e.ImpressaoAutomatica()); },
       Numero(impressao, &TzorTefImpressaoX::get_ImpressaoAutomatica), "1|-1"},
  });
  // By the end of the cases, the print directory exists under the host.
  EXPECT_TRUE(host.Exists(u"cupons"));
}

// An invalid count is rejected inside the engine with its own message and never reaches the
// provider. Valid starts and ends then produce the exact sequence of provider calls.
TEST_F(AdaptadoresTest, MultiTefMembers) {
  // One card is below the minimum of 2, so the call fails with kE_UNEXPECTED.
  EXPECT_EQ(multi.Iniciar(1), kE_UNEXPECTED);
  TErrorRecord r = Registro();
  EXPECT_TRUE(r.Guid == IID_IzorTefMultiTef);
  EXPECT_EQ(r.Source, u"Vexa.zorTefMultVexa");
  EXPECT_EQ(U8(r.Description), "Quantidade de cartões inválida para operação MultiTEF. Mínimo de 2 cartões");
  // The rejection happens before any provider call.
  EXPECT_TRUE(provider.Calls().empty());

  EXPECT_EQ(multi.Iniciar(3), kS_OK);
  // Iniciar(3) leaves the MultiTEF session active, and confirming or cancelling it clears the
  // flag.
  EXPECT_TRUE(tef->MultiTef().Ativado());
  EXPECT_EQ(multi.ConfirmarPagamentos(), kS_OK);
  EXPECT_FALSE(tef->MultiTef().Ativado());
  EXPECT_EQ(multi.Iniciar(2), kS_OK);
  EXPECT_EQ(multi.CancelarPagamentos(), kS_OK);
  EXPECT_FALSE(tef->MultiTef().Ativado());
  EXPECT_EQ(provider.Calls(), (std::vector<std::string>{"StartMultiCardSession(3)", "ConfirmPayments",
                                                        "StartMultiCardSession(2)", "UndoPayments"}));

  // A provider failure keeps the provider's status and description.
  provider.FailOn("UndoPayments", 2, static_cast<std::int32_t>(0x800706BA), u"Servidor indisponível");
  // The provider's failure code becomes the adapter's HResult unchanged, instead of being mapped
  // to kE_UNEXPECTED.
  EXPECT_EQ(multi.CancelarPagamentos(), static_cast<HResult>(0x800706BA));
  // The provider's own description is kept in the published error record.
  EXPECT_EQ(U8(Registro().Description), "Servidor indisponível");
}

// Objects made by their factories, with no control, are bound to nothing. Each call fails with a
// message naming its interface and source.
TEST(Companions, CreatedOnTheirOwnAreBoundToNothing) {
  std::shared_ptr<IzorTefConfig> config;
  std::shared_ptr<IzorTefMultiTef> multi;
  std::shared_ptr<IzorTefCartao> cartao;
  std::shared_ptr<IzorTefImpressao> impressao;
  std::shared_ptr<IzorRespostaOperacaoAprovada> resposta;
  ASSERT_EQ(CozorTefConfigX::Create(config), kS_OK);
  ASSERT_EQ(CozorTefMultVexa::Create(multi), kS_OK);
  ASSERT_EQ(CozorTefCartaoX::Create(cartao), kS_OK);
  ASSERT_EQ(CozorTefImpressaoX::Create(impressao), kS_OK);
  ASSERT_EQ(CozorRespostaOperacaoAprovadaX::Create(resposta), kS_OK);
  // Out parameters are pre-filled with non-default values (1, "x", 5), so the cases also check
  // that a failed get still clears its output to 0 or empty.
  VerificarFalhas({
      {"Config get", [&] { VariantBool v = 1; HResult s = config->get_AbrirPopUpNativo(v); EXPECT_EQ(v, 0); return s; },
       IID_IzorTefConfig, u"Vexa.zorTefConfigX",
       "O objeto de configuração não está vinculado a um controle zorVexa ativo."},
      {"MultiTef", [&] { return multi->Iniciar(2); }, IID_IzorTefMultiTef, u"Vexa.zorTefMultVexa",
       "O objeto MultiTEF não está vinculado a um controle zorVexa ativo."},
      {"Cartao get", [&] { std::u16string v = u"x"; HResult s = cartao->get_NumeroCartao(v); EXPECT_EQ(v, u""); return s; },
       IID_IzorTefCartao, u"Vexa.zorTefCartaoX",
       "O objeto de dados do cartão não está vinculado a um controle zorVexa ativo."},
      {"Impressao put", [&] { return impressao->put_ModoExportacao(mePDF); }, IID_IzorTefImpressao,
       u"Vexa.zorTefImpressaoX", "O objeto de impressão não está vinculado a um controle zorVexa ativo."},
      {"RespostaOperacaoAprovada", [&] { std::int32_t v = 5; HResult s = resposta->get_CodigoBandeiraCartao(v); EXPECT_EQ(v, 0); return s; },
       IID_IzorRespostaOperacaoAprovada, u"Vexa.zorRespostaOperacaoAprovadaX",
       "Não há operação aprovada para consultar: nenhum pagamento foi aprovado neste controle."},
  });
}

// Exercises the four fields of one receipt record through its interface, with no control involved.
template <class I>
void RegistroIndependente(const std::shared_ptr<I>& o) {
  struct Campo {
    HResult (I::*get)(std::u16string&) noexcept;
    HResult (I::*put)(const std::u16string&) noexcept;
    std::u16string valor;
  } campos[] = {{&I::get_Bandeira, &I::put_Bandeira, u"VISA"},
                {&I::get_DataHora, &I::put_DataHora, u"02/01/2020 10:15"},
                {&I::get_Valor, &I::put_Valor, u"10,00"},
                {&I::get_NumeroControle, &I::put_NumeroControle, u"00000000042"}};
  // Ler clears the output and copies the field, and a new record's fields are empty strings, so
  // each get returns "" over "lixo".
  for (const auto& c : campos) {
    std::u16string v = u"lixo";
    EXPECT_EQ(((*o).*c.get)(v), kS_OK);
    EXPECT_EQ(v, u"") << "empty at creation";
  }
  // Each put stores its value into the record held by this object.
  for (const auto& c : campos) EXPECT_EQ(((*o).*c.put)(c.valor), kS_OK);
  // Each value reads back exactly as written.
  for (const auto& c : campos) {
    std::u16string v;
    EXPECT_EQ(((*o).*c.get)(v), kS_OK);
    EXPECT_EQ(v, c.valor);
  }
}

// Each receipt object holds its own record by value.
TEST(Companions, ReceiptRecordsWorkWithoutAnyControl) {
  std::shared_ptr<IRetornoLojista> lojista;
  std::shared_ptr<IRetornoCliente> cliente;
  ASSERT_EQ(CozorRetornoLojistaX::Create(lojista), kS_OK);
  ASSERT_EQ(CozorRetornoClienteX::Create(cliente), kS_OK);
  RegistroIndependente(lojista);
  RegistroIndependente(cliente);
  std::u16string v;
  // Writing the client's Valor leaves the merchant's at the "10,00" written by
  // RegistroIndependente, so the two objects share no state.
  EXPECT_EQ(cliente->put_Valor(u"1,00"), kS_OK);
  EXPECT_EQ(lojista->get_Valor(v), kS_OK);
  EXPECT_EQ(v, u"10,00");
}

// Covers the three conversion helpers at their edges.
TEST(Conversions, BooleansAndBytes) {
  // true maps to -1, not 1.
  EXPECT_EQ(ParaVariantBool(true), -1);
  EXPECT_EQ(ParaVariantBool(false), 0);
  // DeVariantBool tests only for non-zero, so 256, whose low byte is 0, and -32768 still count as
  // true.
  for (VariantBool v : {1, -1, 2, -32768, 256}) EXPECT_TRUE(DeVariantBool(v)) << v;
  EXPECT_FALSE(DeVariantBool(0));
  // 258 is 0x102, and masking with 0xFF leaves 2.
  EXPECT_EQ(ByteBaixo(258), 2);
  // -1 has all bits set, so its low byte is 0xFF, which is 255.
  EXPECT_EQ(ByteBaixo(-1), 255);
  EXPECT_EQ(ByteBaixo(7), 7);
}

}  // namespace
}  // namespace vexa::automation
