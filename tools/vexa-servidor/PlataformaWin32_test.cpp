// The Windows platform of vexa-servidor (run under Wine by scripts/test-wine):
// the token file's access list, UTF-8 paths and the provider by CLSID on a
// thread of its own.
#include <windows.h>
#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/TextUtils.h"
#include "engine/CapptaApi.h"
#include "tools/vexa-servidor/Plataforma.h"

namespace vexa::servidor {
namespace {

std::wstring W(const std::string& utf8) {
  const std::u16string t = U16(utf8);
  return {reinterpret_cast<const wchar_t*>(t.data()), t.size()};
}

// A fresh directory under %TEMP% whose name is not ASCII, removed at the end.
class DiretorioTemporario {
 public:
  DiretorioTemporario() {
    wchar_t base[MAX_PATH];
    ::GetTempPathW(MAX_PATH, base);
    const std::wstring dir = std::wstring(base) + L"vexa servi\u00e7o " + std::to_wstring(::GetCurrentProcessId()) +
                             L"-" + std::to_wstring(::GetTickCount());
    ::CreateDirectoryW(dir.c_str(), nullptr);
    caminho_ = U8(std::u16string(reinterpret_cast<const char16_t*>(dir.data()), dir.size()));
  }
  ~DiretorioTemporario() {
    for (const char* nome : {"vexa-servidor.token", "a.txt", "sub\\b.txt"}) ::DeleteFileW(W(caminho_ + "\\" + nome).c_str());
    ::RemoveDirectoryW(W(caminho_ + "\\sub").c_str());
    ::RemoveDirectoryW(W(caminho_).c_str());
  }
  const std::string& Caminho() const { return caminho_; }

 private:
  std::string caminho_;
};

std::vector<BYTE> SidDoUsuario() {
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD n = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &n);
  std::vector<BYTE> info(n);
  ::GetTokenInformation(token, TokenUser, info.data(), n, &n);
  ::CloseHandle(token);
  PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
  return {static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + ::GetLengthSid(sid)};
}

// Sets the file's access list from SDDL (protected, nothing inherited).
void DefinirAcesso(const std::string& arquivo, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr));
  BOOL presente = FALSE, padrao = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(sd, &presente, &dacl, &padrao);
  std::wstring nome = W(arquivo);
  EXPECT_EQ(::SetNamedSecurityInfoW(nome.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  ::LocalFree(sd);
}

std::wstring TextoDoSid(PSID sid) {
  wchar_t* texto = nullptr;
  ::ConvertSidToStringSidW(sid, &texto);
  std::wstring r = texto;
  ::LocalFree(texto);
  return r;
}

TEST(PlataformaWin32, TokenCriadoComAcessoSoDoUsuarioAtualEReusado) {
  DiretorioTemporario dir;
  const std::string arquivo = Caminho(dir.Caminho(), "vexa-servidor.token");
  const std::string token = LerOuCriarToken(arquivo);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(LerOuCriarToken(arquivo), token);

  std::vector<BYTE> usuario = SidDoUsuario();
  PSID dono = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring nome = W(arquivo);
  ASSERT_EQ(::GetNamedSecurityInfoW(nome.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                    &dono, nullptr, &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  EXPECT_TRUE(::EqualSid(dono, usuario.data())) << TextoDoSid(dono).c_str();
  // Entries: the current user, allowed; besides it only LocalSystem (S-1-5-18),
  // which Wine shows on every file.
  bool doUsuario = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &ace));
    EXPECT_EQ(static_cast<ACE_HEADER*>(ace)->AceType, ACCESS_ALLOWED_ACE_TYPE);
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    doUsuario = doUsuario || ::EqualSid(sid, usuario.data());
    EXPECT_TRUE(::EqualSid(sid, usuario.data()) || TextoDoSid(sid) == L"S-1-5-18") << TextoDoSid(sid).c_str();
  }
  EXPECT_TRUE(doUsuario);
  ::LocalFree(sd);
}

TEST(PlataformaWin32, TokenQueOutrosPodemLerImpedeOInicio) {
  const std::wstring eu = [] {
    std::vector<BYTE> sid = SidDoUsuario();
    return TextoDoSid(sid.data());
  }();
  struct Caso {
    const char* nome;
    // SDDL. (Wine keeps a file's access list as Unix permission bits, where
    // only entries for the owner and for Everyone last.)
    std::wstring dacl;
  };
  const Caso casos[] = {
      {"todos leem", L"D:P(A;;FA;;;" + eu + L")(A;;FR;;;WD)"},
      {"todos leem (GENERIC_READ)", L"D:P(A;;FA;;;" + eu + L")(A;;GR;;;WD)"},
      {"lista de acesso nula", L"D:NO_ACCESS_CONTROL"},
  };
  for (const Caso& c : casos) {
    DiretorioTemporario dir;
    const std::string arquivo = Caminho(dir.Caminho(), "vexa-servidor.token");
    const std::string token = LerOuCriarToken(arquivo);
    EXPECT_EQ(LerOuCriarToken(arquivo), token) << c.nome;
    DefinirAcesso(arquivo, c.dacl);
    try {
      LerOuCriarToken(arquivo);
      ADD_FAILURE() << c.nome << ": aceito";
    } catch (const ErroDeInicio& e) {
      EXPECT_NE(std::string(e.what()).find("pode ser lido por outros usuários"), std::string::npos) << c.nome;
    }
  }
}

TEST(PlataformaWin32, CaminhosEmUtf8) {
  DiretorioTemporario dir;
  const std::string d = dir.Caminho();
  EXPECT_EQ(DiretorioAbsoluto(d + "\\"), d);
  EXPECT_EQ(DiretorioAbsoluto(d + "\\sub\\..\\"), d);
  EXPECT_THROW(DiretorioAbsoluto(d + "\\nao-existe"), ErroDeInicio);

  const std::string a = Caminho(d, "a.txt");
  EXPECT_EQ(a, d + "\\a.txt");
  EXPECT_FALSE(ArquivoExiste(a));
  HANDLE h = ::CreateFileW(W(a).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ::WriteFile(h, "ç", 2, &n, nullptr);
  ::CloseHandle(h);
  EXPECT_TRUE(ArquivoExiste(a));
  EXPECT_FALSE(ArquivoExiste(d));  // a directory is no file
  // The copy creates the destination's directory.
  ASSERT_TRUE(CopiarArquivo(a, Caminho(d, "sub/b.txt")));
  EXPECT_TRUE(ArquivoExiste(d + "\\sub\\b.txt"));

  const std::string exe = DiretorioDoExecutavel();
  EXPECT_NE(exe.back(), '\\');
  EXPECT_TRUE(ArquivoExiste(Caminho(exe, "vexa_servidor_plataforma_test.exe"))) << exe;
}

TEST(PlataformaWin32, RoteiroRecusadoComMensagemClara) {
  try {
    InstalarProvedor(std::string("roteiro.json"), ".");
    ADD_FAILURE() << "--roteiro aceito";
  } catch (const ErroDeInicio& e) {
    EXPECT_NE(std::string(e.what()).find("A opção --roteiro não existe no Windows"), std::string::npos) << e.what();
  }
}

// Needs the provider's classes registered (VexaSimulador.dll): the engine's
// worker, a thread that never initialised COM, creates and calls the
// provider's objects, in a single-threaded apartment entered for it.
TEST(PlataformaWinComProvedor, ObjetosCriadosEChamadosNumaThreadSemComInicializado) {
  auto provedor = InstalarProvedor(std::nullopt, ".");
  EXPECT_EQ(provedor->Descricao(), "cliente do provedor (COM, pelo CLSID)");
  std::string erro;
  bool sta = false;
  std::thread([&] {
    try {
      ASSERT_NE(cappta::CoConfiguracoes::Create(), nullptr);
      auto cliente = cappta::CoClienteCappta::Create();
      ASSERT_NE(cliente, nullptr);
      APTTYPE tipo{};
      APTTYPEQUALIFIER qualificador{};
      // The first single-threaded apartment of the process is its main one.
      sta = SUCCEEDED(::CoGetApartmentType(&tipo, &qualificador)) && (tipo == APTTYPE_STA || tipo == APTTYPE_MAINSTA);
      EXPECT_EQ(cliente->Authenticate(u"12345678000190", 1, u"CHAVE-DE-TESTE-0001"), 0);
    } catch (const std::exception& e) {
      erro = e.what();
    }
  }).join();
  EXPECT_EQ(erro, "");
  EXPECT_TRUE(sta);
  provedor.reset();
  // Uninstalled: no factory left behind.
  EXPECT_THROW(cappta::CoClienteCappta::Create(), std::exception);
}

}  // namespace
}  // namespace vexa::servidor
