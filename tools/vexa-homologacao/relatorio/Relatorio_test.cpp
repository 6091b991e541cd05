#include "Relatorio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>

#include "Sha256.h"
#include "platform/Env.h"
#include "platform/Text.h"
#include "testsupport/RunCommand.h"
#include "testsupport/TestHost.h"

namespace vexa::homologacao {
namespace {

using nlohmann::json;
using vexa::testing::RunCommand;
using vexa::testing::TempDir;

std::string Ler(const std::string& caminho) { return platform::CurrentEnv()->ReadFile(platform::FromUtf8(caminho)); }
void Gravar(const std::string& caminho, const std::string& bytes) {
  platform::CurrentEnv()->ReplaceFileAtomically(platform::FromUtf8(caminho), bytes);
}

// The output directory of a session: the fixture's state and evidence files
// copied into a fresh temporary directory.
class RelatorioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int status = -1;
    std::string out = RunCommand("cp -R '" VEXA_RELATORIO_TESTDATA "/.' '" + dir_.NativePath() + "' 2>&1", status);
    ASSERT_EQ(status, 0) << out;
    estado_ = json::parse(Ler(Caminho("estado.json")));
  }
  std::string Caminho(const std::string& nome) const { return dir_.NativePath() + nome; }
  std::string Rodar(const std::string& comando, int& status) const {
    return RunCommand("cd '" + dir_.NativePath() + "' && " + comando + " 2>&1", status);
  }
  ResultadoDoRelatorio Gerar() { return GerarRelatorio(estado_, dir_.Path()); }

  TempDir dir_;
  json estado_;
};

const std::set<std::string> kEvidenciasDoFixture = {
    "evidencias/H01/1/impressoes/001-00000000042.txt", "evidencias/H01/1/transcricao.jsonl",
    "evidencias/H02/1/transcricao.jsonl"};

// What the zip holds, one name a line, as python3's zipfile reads it (after
// its own CRC check of every entry).
std::set<std::string> NomesNoZip(const std::string& zip) {
  int status = -1;
  std::string out = RunCommand(
      "python3 -c 'import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
      "print(\"\\n\".join(z.namelist()))' '" + zip + "' 2>&1", status);
  EXPECT_EQ(status, 0) << out;
  std::set<std::string> nomes;
  for (std::size_t i = 0, fim; i < out.size(); i = fim + 1) {
    fim = out.find('\n', i);
    if (fim == std::string::npos) fim = out.size();
    if (fim > i) nomes.insert(out.substr(i, fim - i));
  }
  return nomes;
}

TEST_F(RelatorioTest, WritesThePackageTheRealToolsCheck) {
  ResultadoDoRelatorio r = Gerar();
  EXPECT_TRUE(r.segredos.empty());
  EXPECT_EQ(platform::ToUtf8(r.zip), Caminho("homologacao-11222333000181-20261213.zip"));
  EXPECT_EQ(platform::ToUtf8(r.json), Caminho("relatorio.json"));

  // relatorio.json: the state's shape, its summary counted from the cases,
  // every evidence file with its sum, the secret invariant added.
  json rel = json::parse(Ler(platform::ToUtf8(r.json)));
  EXPECT_EQ(rel["resumo"], json::parse(R"({"aprovados":1,"reprovados":1,"pulados":1,"pendentes":0})"));
  EXPECT_EQ(rel["casos"], estado_["casos"]);
  EXPECT_EQ(rel["pdv"], estado_["pdv"]);
  std::set<std::string> nomes;
  for (const json& e : rel["evidencias"]) {
    std::string nome = e["arquivo"];
    nomes.insert(nome);
    EXPECT_EQ(e["sha256"], Sha256Hex(Ler(Caminho(nome)))) << nome;
  }
  EXPECT_EQ(nomes, kEvidenciasDoFixture);
  ASSERT_EQ(rel["invariantes"].size(), 2u);
  EXPECT_EQ(rel["invariantes"][0], estado_["invariantes"][0]);
  EXPECT_EQ(rel["invariantes"][1]["id"], "sem-segredos");
  EXPECT_EQ(rel["invariantes"][1]["resultado"], true);
  EXPECT_EQ(rel["invariantes"][1]["segredos"], json::array());

  // SHA256SUMS checked by the real sha256sum, over every file of the package.
  int status = -1;
  std::string out = Rodar("sha256sum -c --strict SHA256SUMS", status);
  EXPECT_EQ(status, 0) << out;
  std::set<std::string> somados;
  std::regex ok("(.*): OK");
  for (std::sregex_iterator it(out.begin(), out.end(), ok), fim; it != fim; ++it) somados.insert((*it)[1]);
  std::set<std::string> pacote = kEvidenciasDoFixture;
  pacote.insert({"relatorio.html", "relatorio.json"});
  EXPECT_EQ(somados, pacote) << out;

  // The zip: everything above, read back by unzip and python3.
  out = RunCommand("unzip -t '" + platform::ToUtf8(r.zip) + "' 2>&1", status);
  EXPECT_EQ(status, 0) << out;
  pacote.insert("SHA256SUMS");
  EXPECT_EQ(NomesNoZip(platform::ToUtf8(r.zip)), pacote);
  out = Rodar("mkdir x && cd x && unzip -q '" + platform::ToUtf8(r.zip) + "' && sha256sum -c --quiet SHA256SUMS", status);
  EXPECT_EQ(status, 0) << out;
}

// Made again from the same state and evidence (the `relatorio` command), the
// package is the same byte for byte.
TEST_F(RelatorioTest, RebuildingFromTheStateGivesTheSameFiles) {
  ResultadoDoRelatorio r = Gerar();
  std::string antes[] = {Ler(platform::ToUtf8(r.json)), Ler(platform::ToUtf8(r.html)), Ler(platform::ToUtf8(r.somas)),
                         Ler(platform::ToUtf8(r.zip))};
  estado_ = json::parse(Ler(Caminho("estado.json")));
  ResultadoDoRelatorio de_novo = Gerar();
  EXPECT_EQ(de_novo.zip, r.zip);
  std::string depois[] = {Ler(platform::ToUtf8(r.json)), Ler(platform::ToUtf8(r.html)),
                          Ler(platform::ToUtf8(r.somas)), Ler(platform::ToUtf8(r.zip))};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(antes[i], depois[i]) << i;
}

// The page is valid HTML5 for tidy (no error, no warning) and has no script,
// no event attribute and no link outside itself.
void EsperarPaginaSegura(const std::string& caminho) {
  std::string html = Ler(caminho);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_FALSE(std::regex_search(html, std::regex(R"(<[^>]*\son[a-zA-Z]+\s*=)"))) << "event attribute";
  EXPECT_FALSE(std::regex_search(html, std::regex(R"(<[^>]*\s(src|srcset|action|formaction|xlink:href)\s*=)")));
  const std::regex href(R"re(<[^>]*\shref\s*=\s*"([^"]*)")re");
  for (std::sregex_iterator it(html.begin(), html.end(), href), fim; it != fim; ++it) {
    EXPECT_EQ((*it)[1].str().rfind("#", 0), 0u) << (*it)[1];
  }
  EXPECT_EQ(html.find("url("), std::string::npos);
  EXPECT_EQ(html.find("@import"), std::string::npos);
  int status = -1;
  std::string out = RunCommand("tidy -q -e --show-warnings yes '" + caminho + "' 2>&1", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "");
}

TEST_F(RelatorioTest, PageIsValidAndShowsVerdictsAndReceiptWhenPrinted) {
  ResultadoDoRelatorio r = Gerar();
  EsperarPaginaSegura(platform::ToUtf8(r.html));
  std::string html = Ler(platform::ToUtf8(r.html));
  EXPECT_NE(html.find("declarado pelo operador"), std::string::npos);
  EXPECT_NE(html.find("@media print"), std::string::npos);

  // Printed by a real browser; the PDF's text holds the verdicts, the
  // honesty limits and the receipt drawn in the picture.
  int status = -1;
  std::string out = Rodar("chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-dev-shm-usage "
                          "--user-data-dir=perfil --no-pdf-header-footer --print-to-pdf=relatorio.pdf "
                          "'file://" + platform::ToUtf8(r.html) + "'",
                          status);
  ASSERT_EQ(status, 0) << out;
  std::string texto = Rodar("pdftotext relatorio.pdf -", status);
  ASSERT_EQ(status, 0) << texto;
  // Compared without white space: the printed table cells wrap long texts.
  auto semEspacos = [](std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }), s.end());
    return s;
  };
  texto = semEspacos(texto);
  for (const char* esperado : {"aprovado", "reprovado", "pulado", "H02", "o PDV não imprime comprovantes",
                               "evidência, não uma prova", "Declarado pelo operador",
                               "HOMOLOGACAO - SEM VALOR", "LOJA <EXEMPLO> & CIA", "CONTROLE=00000000042",
                               "evidencias/H02/1/transcricao.jsonl, linha 3"}) {
    EXPECT_NE(texto.find(semEspacos(esperado)), std::string::npos) << esperado << "\n" << texto;
  }
}

// Text from the evidence (a receipt, a transcript excerpt, a title) can never
// become markup.
TEST_F(RelatorioTest, TextFromTheEvidenceIsNeverMarkup) {
  const std::string hostil[] = {
      "</text></svg><script>alert(1)</script>",
      "<img src=x onerror=alert(1)>",
      "\"><a href=\"https://mal.example/\" onclick=\"x()\">clique</a>",
      "</pre></td></tr></table><style>body{display:none}</style>",
      "&amp; <!-- comentario --> ]]> \x01\x7f \xff\xfe fim",
  };
  json& caso = estado_["casos"][0];
  json& tentativa = caso["tentativas"][0];
  std::string todos;
  for (const std::string& h : hostil) todos += h + "\n";
  caso["titulo"] = hostil[0];
  caso["id"] = hostil[2];
  estado_["casos"][1]["id"] = hostil[2];  // ids repeated: the page's anchors stay unique
  estado_["pdv"]["nome"] = hostil[1];
  tentativa["comprovantes"][0]["texto"] = todos;
  tentativa["comprovantes"][0]["controle"] = hostil[3];
  tentativa["verificacoes"][0]["evidencia"]["texto"] = todos;
  tentativa["verificacoes"][0]["descricao"] = hostil[4];
  tentativa["atestados"][0]["pergunta"] = hostil[1];
  estado_["invariantes"][0]["detalhe"] = hostil[3];

  ResultadoDoRelatorio r = Gerar();
  EsperarPaginaSegura(platform::ToUtf8(r.html));
  std::string html = Ler(platform::ToUtf8(r.html));
  for (const char* nunca : {"<img", "<a href=\"https", "<style>body", "<!-- comentario", "\x01", "\xff"}) {
    EXPECT_EQ(html.find(nunca), std::string::npos) << nunca;
  }
  EXPECT_NE(html.find("&lt;/text&gt;&lt;/svg&gt;&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("&amp;amp; &lt;!-- comentario --&gt;"), std::string::npos);
}

// Secrets planted in the evidence, a receipt and the state are found (file
// and line, never the secret), the invariant fails, the zip is still
// written; masked ones are left alone.
TEST_F(RelatorioTest, PlantedSecretsFailTheInvariantAndAreListed) {
  Gravar(Caminho("evidencias/H02/1/transcricao.jsonl"),
         "{\"chamada\":\"StartPayment\",\"cartao\":\"411111******1111\",\"senha\":\"****\"}\n"
         "{\"chamada\":\"StartPayment\",\"cartao\":\"4111111111111111\"}\n"
         "{\"chamada\":\"SendAnswer\",\"cvv\":\"123\"}\n"
         "cancelar com 97531 o controle 00000000042\n");
  estado_["ambiente"]["senha_administrador"] = "97531";
  estado_["casos"][0]["tentativas"][0]["comprovantes"][0]["texto"] = "VIA CLIENTE\nCARTAO 5555 5555 5555 4444\n";

  ResultadoDoRelatorio r = Gerar();
  std::set<std::string> daEvidencia, tipos;
  for (const std::string& s : r.segredos) {
    EXPECT_EQ(s.find("97531"), std::string::npos);
    EXPECT_EQ(s.find("4111111111111111"), std::string::npos);
    if (s.rfind("evidencias/", 0) == 0) {
      daEvidencia.insert(s);
      continue;
    }
    // Each finding in the report's own files names the line that holds it.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(s, m, std::regex(R"((relatorio\.html|relatorio\.json):(\d+): (.*))"))) << s;
    tipos.insert(m[1].str() + " " + m[3].str());
    std::string conteudo = Ler(Caminho(m[1]));
    std::size_t inicio = 0;
    for (int n = 1; n < std::stoi(m[2]); ++n) inicio = conteudo.find('\n', inicio) + 1;
    std::string linha = conteudo.substr(inicio, conteudo.find('\n', inicio) - inicio);
    EXPECT_NE(linha.find("5555 5555 5555 4444"), std::string::npos) << s << ": " << linha;
  }
  EXPECT_EQ(daEvidencia, (std::set<std::string>{
                             "evidencias/H02/1/transcricao.jsonl:2: número de cartão completo",
                             "evidencias/H02/1/transcricao.jsonl:3: código de segurança em claro",
                             "evidencias/H02/1/transcricao.jsonl:4: senha do administrador"}));
  EXPECT_EQ(tipos, (std::set<std::string>{"relatorio.html número de cartão completo",
                                          "relatorio.json número de cartão completo"}));

  json rel = json::parse(Ler(platform::ToUtf8(r.json)));
  EXPECT_FALSE(rel["ambiente"].contains("senha_administrador"));
  EXPECT_EQ(Ler(platform::ToUtf8(r.json)).find("97531"), std::string::npos);
  const json& inv = rel["invariantes"].back();
  EXPECT_EQ(inv["id"], "sem-segredos");
  EXPECT_EQ(inv["resultado"], false);
  EXPECT_EQ(inv["segredos"], json(r.segredos));
  EsperarPaginaSegura(platform::ToUtf8(r.html));
  std::string html = Ler(platform::ToUtf8(r.html));
  EXPECT_NE(html.find("evidencias/H02/1/transcricao.jsonl:3: código de segurança em claro"), std::string::npos);
  EXPECT_NE(html.find("invariante(s) não cumprida(s)"), std::string::npos);
  int status = -1;
  std::string out = RunCommand("unzip -t '" + platform::ToUtf8(r.zip) + "' 2>&1", status);
  EXPECT_EQ(status, 0) << out;
}

// A state naming an evidence file outside evidencias/, or one that is
// missing, and an output directory that cannot be written: a Portuguese
// error, and no report.
TEST_F(RelatorioTest, RefusesUnsafeOrMissingEvidenceAndUnwritableOutput) {
  const std::string ruins[] = {"../estado.json", "evidencias/../../etc/passwd", "/etc/passwd",
                               "evidencias/H01/..", "evidencias//H01", "evidencias/H01\\1", "C:/x",
                               "evidencias/H01/nao-existe.jsonl"};
  for (const std::string& nome : ruins) {
    json estado = estado_;
    estado["evidencias"].push_back({{"arquivo", nome}, {"sha256", ""}});
    try {
      GerarRelatorio(estado, dir_.Path());
      ADD_FAILURE() << nome;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(nome), std::string::npos) << e.what();
    }
    EXPECT_FALSE(platform::CurrentEnv()->FileExists(platform::FromUtf8(Caminho("relatorio.json")))) << nome;
  }
  Gravar(Caminho("arquivo"), "x");
  json semEvidencia = estado_;
  for (json& c : semEvidencia["casos"]) c["tentativas"] = json::array();
  semEvidencia["evidencias"] = json::array();
  EXPECT_THROW(GerarRelatorio(semEvidencia, platform::FromUtf8(Caminho("arquivo/saida"))), std::runtime_error);
}

// The zip's name: the CNPJ's digits, or SEM-CNPJ, and the session's day.
TEST_F(RelatorioTest, ZipNamedAfterTheCnpjAndTheDay) {
  estado_["pdv"]["cnpj_software_house"] = "";
  estado_["ambiente"]["inicio"] = "2027-01-02T08:00:00";
  EXPECT_EQ(platform::ToUtf8(Gerar().zip), Caminho("homologacao-SEM-CNPJ-20270102.zip"));
  estado_["ambiente"].erase("inicio");
  estado_["pdv"]["cnpj_software_house"] = "99888777000166";
  EXPECT_EQ(platform::ToUtf8(Gerar().zip), Caminho("homologacao-99888777000166-20261213.zip"));
}

}  // namespace
}  // namespace vexa::homologacao
