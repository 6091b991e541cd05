// The durable record of operations on real files in a temporary directory,
// and the requests' fingerprints.
#include "tools/vexa-servidor/RegistroDeOperacoes.h"

#include <gtest/gtest.h>

#include "common/TextUtils.h"
#include "tools/vexa-servidor/ImpressaoDoPedido.h"
#include "tools/vexa-servidor/Plataforma.h"
#include "testsupport/TestHost.h"

namespace vexa::servidor {
namespace {

using nlohmann::json;

std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string r;
  for (unsigned char b : bytes) r += {kHex[b >> 4], kHex[b & 15]};
  return r;
}

TEST(ImpressaoDoPedido, HmacSha256DosVetoresDaRfc4231) {
  EXPECT_EQ(Hex(HmacSha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(Hex(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // A key longer than a block is hashed first (test case 6).
  EXPECT_EQ(Hex(HmacSha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(ImpressaoDoPedido, MudaComOSegredoOMetodoOCaminhoOuOCorpo) {
  const std::string base = ImpressaoDoPedido("s", "POST", "/v1/pagamentos", R"({"valor":10})");
  EXPECT_EQ(base.size(), 64u);
  EXPECT_EQ(base, ImpressaoDoPedido("s", "POST", "/v1/pagamentos", R"({"valor":10})"));
  EXPECT_NE(base, ImpressaoDoPedido("t", "POST", "/v1/pagamentos", R"({"valor":10})"));
  EXPECT_NE(base, ImpressaoDoPedido("s", "POST", "/v1/cancelamentos", R"({"valor":10})"));
  EXPECT_NE(base, ImpressaoDoPedido("s", "POST", "/v1/pagamentos", R"({"valor":11})"));
  // No two splits of the same bytes read alike.
  EXPECT_NE(ImpressaoDoPedido("s", "POST", "/a", "b"), ImpressaoDoPedido("s", "POST", "/ab", ""));
}

class RegistroTest : public ::testing::Test {
 protected:
  std::string Arquivo() const { return dir_.NativePath() + "vexa-servidor.operacoes"; }
  RegistroDeOperacoes Novo(RegistroDeOperacoes::Ajustes a = {}) {
    return RegistroDeOperacoes(Arquivo(), a, [this] { return agora_; });
  }
  std::string Texto() const { return vexa::testing::ReadFileBytes(Arquivo()); }

  vexa::testing::TempDir dir_;
  std::int64_t agora_ = 1'700'000'000;
};

TEST_F(RegistroTest, IdsResultadosEChavesVoltamNaProximaAbertura) {
  {
    RegistroDeOperacoes r = Novo();
    r.Abrir();
    EXPECT_EQ(r.Proxima(), 1);
    r.Iniciada(1, "pagamento", "venda-42", "abc");
    r.Finalizada(1, "aprovada", {{"comprovante", "VIA CLIENTE"}, {"mensagem", "APROVADA"}});
    r.Iniciada(2, "pagamento", "", "");
  }
  RegistroDeOperacoes r = Novo();
  r.Abrir();
  EXPECT_EQ(r.Proxima(), 3);
  const auto ops = r.Operacoes();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops.at(1).estado, "aprovada");
  EXPECT_EQ(ops.at(1).resultado["comprovante"], "VIA CLIENTE");
  EXPECT_EQ(ops.at(1).inicio, agora_);
  EXPECT_FALSE(ops.at(2).estado.has_value());  // running when the process ended
  const auto chaves = r.Chaves();
  ASSERT_EQ(chaves.count("venda-42"), 1u);
  EXPECT_EQ(chaves.at("venda-42").operacao, 1);
  EXPECT_EQ(chaves.at("venda-42").impressao, "abc");
}

TEST_F(RegistroTest, LinhaRasgadaOuEstranhaEIgnoradaEONovoInicioNaoSeColaAEla) {
  {
    RegistroDeOperacoes r = Novo();
    r.Abrir();
    r.Iniciada(1, "pagamento", "", "");
    r.Finalizada(1, "aprovada", json::object());
    r.Iniciada(2, "pagamento", "", "");
  }
  // A crash in the middle of the next line, after a line of another shape.
  AcrescentarDuravel(Arquivo(), "{\"op\": \"x\"}\n[1]\n{\"op\": 2, \"estado\": \"apro", false);
  {
    RegistroDeOperacoes r = Novo();
    r.Abrir();
    EXPECT_FALSE(r.Operacoes().at(2).estado.has_value());
    EXPECT_EQ(Texto().back(), '\n');
    r.Iniciada(3, "reimpressao", "", "");
  }
  RegistroDeOperacoes r = Novo();
  r.Abrir();
  EXPECT_EQ(r.Proxima(), 4);
  EXPECT_EQ(r.Operacoes().count(3), 1u);
  EXPECT_EQ(r.Operacoes().at(1).estado, "aprovada");
}

TEST_F(RegistroTest, GuardaAsUltimasOperacoesEChavesDoPrazoSemRepetirIds) {
  RegistroDeOperacoes::Ajustes a;
  a.guardadas = 3;
  a.validadeChaves = std::chrono::hours(24);
  a.maxChaves = 10;
  {
    RegistroDeOperacoes r = Novo(a);
    r.Abrir();
    for (std::int64_t id = 1; id <= 200; ++id) {
      r.Iniciada(id, "pagamento", id == 1 ? "antiga" : "c" + std::to_string(id), "h");
      if (id != 2) r.Finalizada(id, "aprovada", {{"comprovante", std::string(1000, 'x')}});
      if (id == 1) agora_ += 3600;  // the first key is an hour older than the rest
    }
    EXPECT_LT(Texto().size(), 100'000u);  // written compact as it grew (227 KB else)
  }
  agora_ += 23 * 3600 + 1;  // 24 h and 1 s after the first key; 23 h after the others
  RegistroDeOperacoes r = Novo(a);
  r.Abrir();
  EXPECT_EQ(r.Proxima(), 201);
  const auto ops = r.Operacoes();
  // The last 3 ended and the one that never ended.
  EXPECT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops.count(2), 1u);
  EXPECT_EQ(ops.count(198), 1u);
  const auto chaves = r.Chaves();
  EXPECT_EQ(chaves.count("antiga"), 0u);  // expired
  EXPECT_EQ(chaves.size(), 10u);          // the newest, up to the bound
  EXPECT_EQ(chaves.count("c200"), 1u);
  EXPECT_EQ(chaves.count("c190"), 0u);
}

TEST_F(RegistroTest, ArquivoIlegivelImpedeOInicio) {
  // A directory where the file should be: neither read nor replaced.
  vexa::platform::DefaultEnv()->CreateDirectories(U16(Arquivo() + "/x"));
  RegistroDeOperacoes r = Novo();
  EXPECT_THROW(r.Abrir(), ErroDeInicio);
}

}  // namespace
}  // namespace vexa::servidor
