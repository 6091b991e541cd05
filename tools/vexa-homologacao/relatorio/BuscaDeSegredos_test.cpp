#include "BuscaDeSegredos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa::homologacao {
namespace {

constexpr const char* kCartao = "número de cartão completo";
constexpr const char* kCodigo = "código de segurança em claro";
constexpr const char* kSenha = "senha em claro";
constexpr const char* kAdmin = "senha do administrador";

// One line of a file of the package, and what the scan must report on it
// (nothing for the masked and harmless ones).
TEST(BuscaDeSegredos, FindsClearSecretsAndLeavesMaskedOnes) {
  struct Caso {
    const char* arquivo;
    std::string linha;
    std::vector<std::string> tipos;
  };
  const Caso casos[] = {
      // Full card numbers, alone or grouped, 13 to 19 digits.
      {"t.jsonl", R"({"chamada":"StartPayment","cartao":"4111111111111111"})", {kCartao}},
      {"t.log", "cartao 5555 5555 5555 4444 lido", {kCartao}},
      {"t.log", "cartao 4111-1111-1111-1111.", {kCartao}},
      {"t.log", "amex 378282246310005", {kCartao}},
      {"t.log", "curto 4222222222222", {kCartao}},
      {"t.log", "longo 6011000990139420007", {kCartao}},
      {"t.log", "dois 4111111111111111 e 5555555555554444", {kCartao, kCartao}},
      // Masked, failing Luhn, zero-padded, inside a hash or too long: none.
      {"t.jsonl", R"({"cartao":"411111******1111"})", {}},
      {"t.jsonl", R"({"cartao":"************1111"})", {}},
      {"t.log", "4111111111111112", {}},
      {"t.log", "0000000000000000", {}},
      {"SHA256SUMS", "ab4111111111111111cd0e  evidencias/H01/1/x", {}},
      {"t.log", "41111111111111111111", {}},
      {"t.log", "CNPJ 11.222.333/0001-81 controle 00000000042", {}},
      {"t.jsonl", R"({"ts":"2026-12-13T17:50:01.123","pid":4242})", {}},
      {"t.log", "PAGAMENTO;controle=00000000042;data=20261213183134;fim", {}},
      {"t.log", "ABERTA;id=20261213183141994-692-1;tipo=pagamento;fim", {}},
      {"t.log", "mastercard 2223000048400011", {kCartao}},
      // Security codes and passwords in JSON members, also escaped in a string.
      {"t.jsonl", R"({"chamada":"X","cvv":"123"})", {kCodigo}},
      {"t.jsonl", R"({"codigoSeguranca": 321})", {kCodigo}},
      {"t.jsonl", R"({"CreditoCodigoSeguranca":"999"})", {kCodigo}},
      {"t.jsonl", R"({"senha":"1234"})", {kSenha}},
      {"relatorio.json", R"(  "texto": "{\"chamada\":\"X\",\"senhaAdministrador\":\"9876\"}")", {kSenha}},
      {"relatorio.html", "<pre>{&quot;senha&quot;:&quot;1234&quot;}</pre>", {kSenha}},
      // Masked, empty, or the word only as a value: none.
      {"t.jsonl", R"({"chamada":"StartCancellation","senha":"****","controle":"00000000042"})", {}},
      {"t.jsonl", R"({"cvv":""})", {}},
      {"t.jsonl", R"({"chamada":"PinPad","pinpad":"senha"})", {}},
      {"t.jsonl", R"({"descricao":"digite a senha","texto":"senha: "})", {}},
      {"t.log", "&quot;senha&quot;:&quot;1234&quot;", {}},  // entities only read as quotes in HTML
      // The administrator password given in the state, standing alone.
      {"t.log", "cancelar 2468 00000000042", {kAdmin}},
      {"t.log", "valor 12468 e 2468x", {}},
  };
  for (const Caso& c : casos) {
    std::vector<std::string> tipos;
    for (const Segredo& s : BuscarSegredos(c.arquivo, c.linha, "2468")) {
      EXPECT_EQ(s.arquivo, c.arquivo);
      EXPECT_EQ(s.linha, 1);
      tipos.push_back(s.tipo);
    }
    EXPECT_EQ(tipos, c.tipos) << c.arquivo << ": " << c.linha;
  }
}

TEST(BuscaDeSegredos, NamesFileAndLineButNeverTheSecret) {
  std::string conteudo = "linha limpa\n{\"cvv\":\"123\"}\r\n\nfim 4111111111111111";
  std::vector<Segredo> achados = BuscarSegredos("evidencias/H01/1/t.jsonl", conteudo, "");
  ASSERT_EQ(achados.size(), 2u);
  EXPECT_EQ(achados[0].Texto(), "evidencias/H01/1/t.jsonl:2: código de segurança em claro");
  EXPECT_EQ(achados[1].Texto(), "evidencias/H01/1/t.jsonl:4: número de cartão completo");
  // No administrator password given: nothing is searched for it.
  EXPECT_TRUE(BuscarSegredos("t.log", "senha vazia: ", "").empty());
}

}  // namespace
}  // namespace vexa::homologacao
