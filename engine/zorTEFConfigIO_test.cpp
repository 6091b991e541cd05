// The engine's configuration operations against real files in a host
// directory: load and save by file name and through a caller's INI object.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "common/zorTEFException.h"
#include "config/zorSecretValue.h"
#include "engine/zorTEF.h"
#include "platform/Text.h"
#include "testsupport/ScopedEnvVar.h"
#include "testsupport/TestHost.h"

namespace vexa {
namespace {

// Every key the loader reads is set here in CRLF form, with the value forms the reader accepts:
// hex integers (0x1F and $A, expected below as 31 and 10), a bool of 2 taken as true, a quoted
// printer name whose quotes are dropped, and secrets in clear text.
const char kArquivoCompleto[] =
    "[TEF]\r\n"
    "CNPJ=12345678000199\r\n"
    "NumeroPDV=0x1F\r\n"
    "ChaveAutenticacao=795F1AFAB836A047CE463FD3F6902CBE\r\n"
    "DiretorioLog=logs\\tef\r\n"
    "TempoEspera=250\r\n"
    "AbrirPopUpNativo=1\r\n"
    "ExibirMensagemGpplus=2\r\n"
    "[IMPRESSAO]\r\n"
    "ModeloRtm=C:\\modelos\\tef.rtm\r\n"
    "NomeImpressora=\"Balcao 1\"\r\n"
    "DiretorioImpressao=recibos\r\n"
    "ImpressaoAutomatica=0\r\n"
    "[CARTAO]\r\n"
    "CreditoDataVencimento=1230\r\n"
    "NumeroCartao=4111111111111111\r\n"
    "CreditoTipoParcelamento=LOJA\r\n"
    "CrediarioDataVencimento=311230\r\n"
    "CrediarioDiaParcela=$A\r\n"
    "CreditoCodigoSeguranca=123\r\n";

// Members are built in declaration order: the host directory, then the key file path inside it,
// then the variable naming that path, and only then the engine. So the variable is already set
// when the engine is constructed.
class ConfigIOTest : public ::testing::Test {
 protected:
  testing::TestHost host;
  std::string keyFile = platform::ToUtf8(host.Dir()) + "chave/secret.key";
  testing::ScopedEnvVar keyFileVariable{"VEXA_SECRET_KEY_FILE", keyFile};
  std::unique_ptr<TzorTEF> engine = std::make_unique<TzorTEF>();

  // Binary mode writes the bytes unchanged, so CRLF stays CRLF. The default name is the file that
  // an empty path resolves to, as the LoadConfig(u"") calls below rely on.
  void Put(const std::string& bytes, const std::u16string& name = u"tefConfig.ini") {
    std::ofstream out(platform::ToUtf8(host.Dir() + name), std::ios::binary);
    out << bytes;
  }
  bool IsDir(const std::u16string& name) { return std::filesystem::is_directory(platform::ToUtf8(host.Dir() + name)); }

  // The message of the engine exception `f` raises, with its class name.
  template <class F>
  static std::string Error(F f) {
    // Only the first EzorException is caught. Any other exception type escapes into the test, and
    // a call that throws nothing yields a marker that no expected message equals.
    try {
      f();
    } catch (const EzorException& e) {
      return U8(e.ClassName()) + ": " + U8(e.Message());
    }
    return "<no exception>";
  }
};

TEST_F(ConfigIOTest, LoadsEveryKeyOfACompleteFile) {
  Put(kArquivoCompleto);
  // An empty name resolves to tefConfig.ini in the host directory.
  engine->LoadConfig(u"");
  TzorTEFConfig& c = engine->Config();
  EXPECT_EQ(c.CNPJ(), u"12345678000199");
  EXPECT_EQ(c.NumeroPDV(), 31);
  EXPECT_EQ(c.ChaveAutenticacao(), u"795F1AFAB836A047CE463FD3F6902CBE");
  // DiretorioLogArmazenado gives the value as stored, not resolved; here that is the relative path
  // from the file.
  EXPECT_EQ(c.DiretorioLogArmazenado(), u"logs\\tef");
  EXPECT_EQ(c.TempoEspera(), 250);
  EXPECT_TRUE(c.AbrirPopUpNativo());
  EXPECT_TRUE(c.ExibirMensagemGpplus());
  TzorTEFImpressao& i = engine->Impressao();
  EXPECT_EQ(i.ModeloRtm(), u"C:\\modelos\\tef.rtm");
  EXPECT_EQ(i.NomeImpressora(), u"Balcao 1");
  // A relative print directory is resolved against the host directory and given a trailing
  // separator, and loading creates it.
  EXPECT_EQ(i.DiretorioImpressao(), host.Dir() + u"recibos/");
  EXPECT_TRUE(IsDir(u"recibos"));
  EXPECT_FALSE(i.ImpressaoAutomatica());
  TzorTefCartao& k = engine->Cartao();
  EXPECT_EQ(k.CreditoDataVencimento(), u"1230");
  EXPECT_EQ(k.NumeroCartao(), u"4111111111111111");
  EXPECT_EQ(k.CreditoTipoParcelamento(), pLoja);
  EXPECT_EQ(k.CrediarioDataVencimento(), u"311230");
  EXPECT_EQ(k.CrediarioDiaParcela(), 10);
  EXPECT_EQ(k.CreditoCodigoSeguranca(), u"123");
  // The file-backed object on that file stays in place.
  auto* ini = dynamic_cast<TzorIniFile*>(&c.Ini());
  ASSERT_NE(ini, nullptr);
  // The file object keeps the resolved absolute path, so a later SaveConfig(u"") writes back to
  // the same file.
  EXPECT_EQ(ini->FileName(), host.Dir() + u"tefConfig.ini");
}

TEST_F(ConfigIOTest, MissingKeysTakeTheirDefaults) {
  Put("[OUTRA]\r\nX=1\r\n", u"vazio.ini");
  // The value is set through an integer before loading; after the load, the missing key is
  // expected to give the Admin default.
  engine->Cartao().SetCreditoTipoParcelamento(2);
  // An absolute path is used as given.
  engine->LoadConfig(host.Dir() + u"vazio.ini");
  TzorTEFConfig& c = engine->Config();
  EXPECT_EQ(c.CNPJ(), u"");
  EXPECT_EQ(c.NumeroPDV(), 0);
  EXPECT_EQ(c.DiretorioLogArmazenado(), u"\\Log");
  EXPECT_EQ(c.TempoEspera(), 500);
  EXPECT_FALSE(c.AbrirPopUpNativo());
  EXPECT_FALSE(c.ExibirMensagemGpplus());
  // The default model is the actual directory plus Impressao/tef.rtm with native delimiters, as
  // built in LerIni.
  EXPECT_EQ(engine->Impressao().ModeloRtm(), host.Dir() + u"Impressao/tef.rtm");
  EXPECT_EQ(engine->Impressao().NomeImpressora(), u"");
  // The default for DiretorioImpressao is the object's current value, so an untouched engine keeps
  // the host directory.
  EXPECT_EQ(engine->Impressao().DiretorioImpressao(), host.Dir());
  EXPECT_TRUE(engine->Impressao().ImpressaoAutomatica());
  EXPECT_EQ(engine->Cartao().CreditoTipoParcelamento(), pAdmin);
  EXPECT_EQ(engine->Cartao().CrediarioDiaParcela(), 1);
  // "\Log" is the host directory's Log.
  EXPECT_EQ(c.DiretorioLog(), u"\\Log");
  // Resolving DiretorioLog created the directory.
  EXPECT_TRUE(IsDir(u"Log"));
}

TEST_F(ConfigIOTest, ValueFormsOfTheFile) {
  // An empty integer key reads as its default, but an empty DiretorioLog stays empty. Parcelling
  // names match case-insensitively, and an unknown name falls back to Admin. A negative day is
  // accepted as it is.
  struct Case {
    std::string line;
    std::function<bool(TzorTEF&)> check;
    const char* what;
  } cases[] = {
      {"[TEF]\r\nNumeroPDV=letras\r\n", [](TzorTEF& e) { return e.Config().NumeroPDV() == 0; }, "letters: 0"},
      {"[TEF]\r\nTempoEspera=\r\n", [](TzorTEF& e) { return e.Config().TempoEspera() == 500; }, "empty: default"},
      {"[CARTAO]\r\nCreditoTipoParcelamento=\r\n",
       [](TzorTEF& e) { return e.Cartao().CreditoTipoParcelamento() == pAdmin; }, "empty: Admin"},
      {"[CARTAO]\r\nCreditoTipoParcelamento=Outro\r\n",
       [](TzorTEF& e) { return e.Cartao().CreditoTipoParcelamento() == pAdmin; }, "unknown: Admin"},
      {"[CARTAO]\r\nCreditoTipoParcelamento=loja\r\n",
       [](TzorTEF& e) { return e.Cartao().CreditoTipoParcelamento() == pLoja; }, "loja: Loja"},
      {"[CARTAO]\r\nCrediarioDiaParcela=-3\r\n",
       [](TzorTEF& e) { return e.Cartao().CrediarioDiaParcela() == -3; }, "negative day"},
      {"[TEF]\r\nDiretorioLog=\r\n", [](TzorTEF& e) { return e.Config().DiretorioLogArmazenado().empty(); },
       "empty log directory stays empty"},
  };
  // Each case overwrites tefConfig.ini and reloads the same engine. The file holds only the
  // checked key, so every other key falls back to its default.
  for (const auto& c : cases) {
    Put(c.line);
    engine->LoadConfig(u"");
    EXPECT_TRUE(c.check(*engine)) << c.what;
  }
}

TEST_F(ConfigIOTest, LoadOfAMissingFileChangesNothing) {
  engine->Config().SetCNPJ(u"antes");
  // The existence check runs before the INI object is replaced, so both the settings and the
  // current object stay as they were.
  EXPECT_EQ(Error([&] { engine->LoadConfig(u""); }),
            "EzorConfigINIException: Arquivo " + U8(host.Dir()) + "tefConfig.ini não foi encontrado");
  EXPECT_EQ(engine->Config().CNPJ(), u"antes");
  // Logged in the log directory, which the read of DiretorioLog created.
  EXPECT_NE(host.Read(u"Log/TEF_exception.log").find("não foi encontrado"), std::string::npos);
  EXPECT_FALSE(host.Exists(u"TEF_exception.log"));
  // A failed load does not create the file.
  EXPECT_FALSE(host.Exists(u"tefConfig.ini"));
}

TEST_F(ConfigIOTest, BareFileNameIsFoundInTheHostDirectory) {
  Put("[TEF]\r\nCNPJ=do-host\r\n", u"loja.ini");
  // A name with no directory is looked up in the host directory.
  engine->LoadConfig(u"loja.ini");
  EXPECT_EQ(engine->Config().CNPJ(), u"do-host");
}

TEST_F(ConfigIOTest, SaveWritesANewFileInKeyOrderWithSecretsSealed) {
  TzorTEFConfig& c = engine->Config();
  c.SetCNPJ(u"12345678000199");
  c.SetNumeroPDV(7);
  c.SetChaveAutenticacao(u"795F1AFAB836A047CE463FD3F6902CBE");
  c.SetTempoEspera(100);
  c.SetAbrirPopUpNativo(true);
  engine->Impressao().SetNomeImpressora(u"Balc\u00e3o");
  engine->Impressao().SetModeloRtm(u"modelo.rtm");
  engine->Cartao().SetNumeroCartao(u"4111111111111111");
  engine->Cartao().SetCreditoCodigoSeguranca(u"321");
  engine->Cartao().SetCreditoDataVencimento(u"0129");
  // This saves to the default file, which does not exist yet.
  engine->SaveConfig(u"");

  const std::string file = host.Read(u"tefConfig.ini");
  const std::string h = U8(host.Dir());
  // AbrirPopUpNativo is not among the written keys. DiretorioLog is written resolved, with a
  // trailing separator. An unset parcelling type is written as an empty name and an unset day as
  // 0. The non-ASCII printer name is stored as the single byte 0xE3.
  std::string expected =
      "[TEF]\r\nCNPJ=12345678000199\r\nNumeroPDV=7\r\nChaveAutenticacao=<s>\r\nDiretorioLog=" + h +
      "Log/\r\nTempoEspera=100\r\nExibirMensagemGpplus=0\r\n"
      "[IMPRESSAO]\r\nModeloRtm=modelo.rtm\r\nNomeImpressora=Balc\xE3o\r\nDiretorioImpressao=" + h +
      "\r\nImpressaoAutomatica=0\r\n"
      "[CARTAO]\r\nCreditoDataVencimento=0129\r\nNumeroCartao=<s>\r\nCreditoTipoParcelamento=\r\n"
      "CrediarioDataVencimento=\r\nCrediarioDiaParcela=0\r\nCreditoCodigoSeguranca=<s>\r\n";
  // Each secret is sealed: replace the three sealed values before comparing.
  std::string masked = file;
  // Each value is replaced from the sealed prefix to the line end. The search resumes at the
  // replacement, which holds no prefix, so the loop ends.
  for (size_t at = masked.find("vexa-enc:v1:"); at != std::string::npos; at = masked.find("vexa-enc:v1:", at)) {
    size_t end = masked.find("\r\n", at);
    masked.replace(at, end - at, "<s>");
  }
  EXPECT_EQ(masked, expected);
  // The clear values must appear nowhere. 321 is searched with its equals sign so that digits
  // inside other values cannot match.
  for (const char* secret : {"795F1AFAB836A047CE463FD3F6902CBE", "4111111111111111", "=321"})
    EXPECT_EQ(file.find(secret), std::string::npos) << secret;
  EXPECT_TRUE(IsDir(u"Log"));  // the never-set log directory was created
  // After the save, the stored log directory holds its resolved form.
  EXPECT_EQ(c.DiretorioLogArmazenado(), host.Dir() + u"Log/");

  // A fresh engine reads everything back.
  TzorTEF other;
  // The fresh engine reads the same file and unseals the secrets with the same key file.
  other.LoadConfig(u"");
  EXPECT_EQ(other.Config().ChaveAutenticacao(), u"795F1AFAB836A047CE463FD3F6902CBE");
  EXPECT_EQ(other.Cartao().NumeroCartao(), u"4111111111111111");
  EXPECT_EQ(other.Cartao().CreditoCodigoSeguranca(), u"321");
  EXPECT_EQ(other.Impressao().NomeImpressora(), u"Balc\u00e3o");
  EXPECT_EQ(other.Config().NumeroPDV(), 7);
  EXPECT_FALSE(other.Config().AbrirPopUpNativo());  // never written
}

TEST_F(ConfigIOTest, SaveKeepsEverythingElseOfAnExistingFile) {
  Put("; loja 12\r\n[TEF]\r\nAbrirPopUpNativo=1\r\nExtra=mantida\r\nCNPJ=velho\r\n\r\n[OUTRA]\r\nA=b\r\n");
  engine->LoadConfig(u"");
  engine->Config().SetCNPJ(u"novo");
  // The load left the file object in place, so the save writes into the loaded contents. The
  // comment, the unknown key, the order and the other section survive, CNPJ is replaced where it
  // stands, and new keys are added to their section.
  engine->SaveConfig(u"");
  const std::string file = host.Read(u"tefConfig.ini");
  EXPECT_EQ(file.rfind("; loja 12\r\n[TEF]\r\nAbrirPopUpNativo=1\r\nExtra=mantida\r\nCNPJ=novo\r\nNumeroPDV=0\r\n", 0),
            0u)
      << file;
  // Here the loaded value was never resolved, unlike the never-set value in the previous test.
  EXPECT_NE(file.find("DiretorioLog=\\Log\r\n"), std::string::npos) << "the unresolved value as loaded";
  // A section that is new to the file is added after the existing ones, and the blank line before
  // [OUTRA] stays.
  EXPECT_NE(file.find("ExibirMensagemGpplus=0\r\n\r\n[OUTRA]\r\nA=b\r\n[IMPRESSAO]\r\n"), std::string::npos)
      << file;
  TzorTEF other;
  other.LoadConfig(u"");
  // A key the writer never touches keeps its value in the file.
  EXPECT_TRUE(other.Config().AbrirPopUpNativo());
}

TEST_F(ConfigIOTest, ClearSecretsOfOlderFilesAreReadAndSealedOnSave) {
  Put("[TEF]\r\nChaveAutenticacao=chave-antiga\r\n[CARTAO]\r\nNumeroCartao=5555444433332222\r\n");
  engine->LoadConfig(u"");
  EXPECT_EQ(engine->Config().ChaveAutenticacao(), u"chave-antiga");
  EXPECT_EQ(engine->Cartao().NumeroCartao(), u"5555444433332222");
  // Values without the sealed prefix are read as clear text, and the next save seals them.
  engine->SaveConfig(u"");
  const std::string file = host.Read(u"tefConfig.ini");
  EXPECT_EQ(file.find("chave-antiga"), std::string::npos);
  EXPECT_EQ(file.find("5555444433332222"), std::string::npos);
  EXPECT_NE(file.find("ChaveAutenticacao=vexa-enc:v1:"), std::string::npos);
}

TEST_F(ConfigIOTest, FailedLoadIsWrappedAndKeepsEarlierSettings) {
  // CrediarioDataVencimento is read after NumeroCartao, so a load that fails at the card number
  // leaves this value in place.
  engine->Cartao().SetCrediarioDataVencimento(u"antiga");
  struct Case {
    const char* what;
    std::string cartao;
    std::string inner;
  } cases[] = {
      {"short card number", "NumeroCartao=123\r\n", "O número do cartão deve conter 16 dígitos."},
      {"corrupted sealed value", "NumeroCartao=vexa-enc:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n",
       "O valor protegido de NumeroCartao não pôde ser lido: está corrompido ou foi gravado por outro usuário."},
  };
  for (const auto& c : cases) {
    Put("[TEF]\r\nCNPJ=" + std::string(c.what) + "\r\n[IMPRESSAO]\r\nNomeImpressora=p\r\n[CARTAO]\r\n" +
        "CreditoDataVencimento=0130\r\nCrediarioDataVencimento=nova\r\n" + c.cartao);
    // The keys read before the failure were already applied, so a failed load changes the settings
    // partly rather than not at all.
    EXPECT_EQ(Error([&] { engine->LoadConfig(u""); }),
              "EzorTEFConfigException: Erro ao carregar configurações: " + c.inner)
        << c.what;
    EXPECT_EQ(U8(engine->Config().CNPJ()), c.what);
    EXPECT_EQ(engine->Impressao().NomeImpressora(), u"p");
    EXPECT_EQ(engine->Cartao().CreditoDataVencimento(), u"0130");
    EXPECT_EQ(engine->Cartao().CrediarioDataVencimento(), u"antiga");  // read after the failure
  }
  // The setter's rejection goes to the host directory, the wrapper to the log directory.
  EXPECT_NE(host.Read(u"TEF_exception.log").find("EzorTEFCheckParams : O número do cartão"), std::string::npos);
  EXPECT_NE(host.Read(u"Log/TEF_exception.log").find("EzorTEFConfigException : Erro ao carregar configurações: O "
                                                     "número do cartão"),
            std::string::npos);
}

TEST_F(ConfigIOTest, PrintDirectoryThatCannotBeCreatedFailsTheLoad) {
  // A regular file named arquivo makes arquivo/sub impossible to create.
  Put("x", u"arquivo");
  Put("[IMPRESSAO]\r\nDiretorioImpressao=arquivo/sub\r\n");
  EXPECT_EQ(Error([&] { engine->LoadConfig(u""); }),
            "EzorTEFConfigException: Erro ao carregar configurações: Não foi possível criar o diretório de "
            "impressão: " +
                U8(host.Dir()) + "arquivo/sub");
  // The rejected value is not kept; the print directory stays the host directory.
  EXPECT_EQ(engine->Impressao().DiretorioImpressao(), host.Dir());
}

TEST_F(ConfigIOTest, FailedSaveKeepsTheOldFileAndIsWrapped) {
  // 246 letters plus .ini make a 250-character name. Put can create this file, yet the save to it
  // fails.
  const std::u16string name = std::u16string(246, u'c') + u".ini";
  Put("[TEF]\r\nCNPJ=antigo\r\n", name);
  engine->Config().SetCNPJ(u"novo");
  EXPECT_EQ(Error([&] { engine->SaveConfig(host.Dir() + name); }),
            "EzorTEFConfigException: Erro ao salvar configurações: Não foi possível gravar o arquivo de "
            "configuração " +
                U8(host.Dir() + name));
  // After the failed save, the old file is there byte for byte.
  EXPECT_EQ(host.Read(name), "[TEF]\r\nCNPJ=antigo\r\n");
  EXPECT_NE(host.Read(u"Log/TEF_exception.log").find("Erro ao salvar configurações: "), std::string::npos);
}

TEST_F(ConfigIOTest, SaveToAMissingDirectoryUsesTheDefaultFile) {
  engine->Config().SetCNPJ(u"x");
  // A path whose directory does not exist falls back to tefConfig.ini in the host directory.
  engine->SaveConfig(u"/nao/existe/loja.ini");
  EXPECT_EQ(host.Read(u"tefConfig.ini").rfind("[TEF]\r\nCNPJ=x\r\n", 0), 0u);
}

TEST_F(ConfigIOTest, FailureWhileWritingKeepsEarlierKeysWritten) {
  // An unusable log directory fails the save at "DiretorioLog"; the keys
  // before it are in the file.
  Put("x", u"arquivo");
  engine->Config().SetCNPJ(u"gravado");
  // The value is stored as given; it is checked only when DiretorioLog is read during the save.
  engine->Config().SetDiretorioLog(u"arquivo/Log");
  try {
    engine->SaveConfig(u"");
    ADD_FAILURE() << "no exception";
  } catch (const EzorTEFException& e) {
    // Building the wrapper reads the log directory again, which fails the same way.
    EXPECT_EQ(U8(e.Message()), "O diretório para salvar os Logs, é inválido.");
  }
  // GrupoIni's destructor stored the keys written before the failure, even though the save threw.
  EXPECT_EQ(host.Read(u"tefConfig.ini").rfind("[TEF]\r\nCNPJ=gravado\r\nNumeroPDV=0\r\nChaveAutenticacao=\r\n", 0),
            0u);
}

TEST_F(ConfigIOTest, CallerIniObjects) {
  // A caller's object is read, never kept and never freed.
  TzorMemIniFile caller;
  caller.WriteString(u"TEF", u"CNPJ", u"do-chamador");
  caller.WriteString(u"CARTAO", u"NumeroCartao", ProtegerSegredo(u"4111111111111111", u"NumeroCartao"));
  engine->LoadConfig(&caller);
  EXPECT_EQ(engine->Config().CNPJ(), u"do-chamador");
  EXPECT_EQ(engine->Cartao().NumeroCartao(), u"4111111111111111");
  // After the load, ComIniDoChamador has left a new, empty memory object of the configuration's
  // own.
  TzorCustomIni& after = engine->Config().Ini();
  EXPECT_NE(&after, &caller);
  ASSERT_NE(dynamic_cast<TzorMemIniFile*>(&after), nullptr);
  EXPECT_TRUE(dynamic_cast<TzorMemIniFile*>(&after)->Sections().empty());

  // Then a save by name writes that file and leaves the caller's object alone.
  engine->SaveConfig(u"salvo.ini");
  EXPECT_EQ(host.Read(u"salvo.ini").rfind("[TEF]\r\nCNPJ=do-chamador\r\n", 0), 0u);
  EXPECT_EQ(caller.Keys(u"TEF"), (std::vector<std::u16string>{u"CNPJ"}));

  // A save into a caller's object writes every key in order, secrets sealed.
  TzorMemIniFile target;
  engine->SaveConfig(&target);
  // Sections and keys come out in GravarIni's write order, with CreditoCodigoSeguranca last in
  // CARTAO.
  EXPECT_EQ(target.Sections(), (std::vector<std::u16string>{u"TEF", u"IMPRESSAO", u"CARTAO"}));
  EXPECT_EQ(target.Keys(u"TEF"), (std::vector<std::u16string>{u"CNPJ", u"NumeroPDV", u"ChaveAutenticacao",
                                                                u"DiretorioLog", u"TempoEspera",
                                                                u"ExibirMensagemGpplus"}));
  EXPECT_EQ(target.Keys(u"IMPRESSAO"), (std::vector<std::u16string>{u"ModeloRtm", u"NomeImpressora",
                                                                     u"DiretorioImpressao", u"ImpressaoAutomatica"}));
  EXPECT_EQ(target.Keys(u"CARTAO"),
            (std::vector<std::u16string>{u"CreditoDataVencimento", u"NumeroCartao", u"CreditoTipoParcelamento",
                                         u"CrediarioDataVencimento", u"CrediarioDiaParcela",
                                         u"CreditoCodigoSeguranca"}));
  const std::u16string sealed = target.ReadString(u"CARTAO", u"NumeroCartao", u"");
  EXPECT_EQ(sealed.rfind(kPrefixoSegredo, 0), 0u);
  EXPECT_EQ(RevelarSegredo(sealed, u"NumeroCartao"), u"4111111111111111");
  EXPECT_NE(&engine->Config().Ini(), &target);
}

TEST_F(ConfigIOTest, FailedLoadFromACallerObjectDoesNotKeepIt) {
  TzorMemIniFile caller;
  caller.WriteString(u"CARTAO", u"CreditoCodigoSeguranca", u"12");
  // The setter rejects the two-digit code. The failure passes through ComIniDoChamador, which
  // still swaps in a fresh object before rethrowing.
  EXPECT_EQ(Error([&] { engine->LoadConfig(&caller); }),
            "EzorTEFConfigException: Erro ao carregar configurações: Código de Segurança inválido. O código deve "
            "possuir 3 dígitos e ser composto apenas por números.");
  EXPECT_NE(&engine->Config().Ini(), &caller);
}

TEST_F(ConfigIOTest, AbsentIniObjects) {
  EXPECT_EQ(Error([&] { engine->LoadConfig(static_cast<TzorCustomIni*>(nullptr)); }),
            "EzorConfigINIException: O parâmetro não pode ser nil para realizar o LoadConfig");
  // The load's null check passes the log directory to the exception, so its entry is under Log.
  EXPECT_NE(host.Read(u"Log/TEF_exception.log").find("realizar o LoadConfig"), std::string::npos);
  EXPECT_EQ(Error([&] { engine->SaveConfig(static_cast<TzorCustomIni*>(nullptr)); }),
            "EzorConfigINIException: O parâmetro não pode ser nil para realizar o SaveConfig");
  // The save's null check passes no directory, so its entry is in the host directory.
  EXPECT_NE(host.Read(u"TEF_exception.log").find("realizar o SaveConfig"), std::string::npos);
}

TEST_F(ConfigIOTest, CheckConfigIsTheConfigurationsCheck) {
  // With nothing set, the first complaint is about the empty CNPJ.
  EXPECT_EQ(Error([&] { engine->CheckConfig(); }), "EzorTEFException: A propriedade CNPJ está vazia.");
  engine->Config().SetCNPJ(u"12345678000199");
  engine->Config().SetNumeroPDV(1);
  engine->Config().SetChaveAutenticacao(u"k");
  // A CNPJ, a PDV number and a key are enough to pass.
  EXPECT_NO_THROW(engine->CheckConfig());
}

}  // namespace
}  // namespace vexa
