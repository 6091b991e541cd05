// The Windows side of vexa-servidor's platform needs (see Plataforma.h).
//
// Texts are UTF-8 on the service's side and UTF-16 in the W calls.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the headers below rely on its types.
#include <aclapi.h>
#include <bcrypt.h>
#include <objbase.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/TextUtils.h"
#include "engine/CapptaApi.h"
#include "platform/Env.h"
#include "platform/win32/SystemMessage.h"
#include "platform/win32/Win32Handle.h"
#include "provider/com/CapptaClient.h"
#include "tools/vexa-servidor/Plataforma.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the W calls take UTF-16 code units");

namespace vexa::servidor {
namespace {

std::wstring W(const std::string& utf8) {
  const std::u16string t = U16(utf8);
  return {reinterpret_cast<const wchar_t*>(t.data()), t.size()};
}

std::string Erro(DWORD codigo = ::GetLastError()) {
  std::string texto = U8(platform::SystemMessageText(codigo));
  return texto.empty() ? "erro " + std::to_string(codigo) : texto;
}

// --- the provider ------------------------------------------------------------------

// This thread's COM apartment (single-threaded), entered the first time the
// thread creates a provider object and left when the thread ends. The engine
// creates, calls and releases the provider's objects on its worker thread
// only, so that thread is the apartment that owns them.
class ApartamentoDaThread {
 public:
  ApartamentoDaThread() {
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // RPC_E_CHANGED_MODE: the thread is already in the multithreaded
    // apartment, where the objects work as well; nothing to undo then.
    iniciado_ = SUCCEEDED(hr);
  }
  ~ApartamentoDaThread() {
    if (iniciado_) ::CoUninitialize();
  }
  ApartamentoDaThread(const ApartamentoDaThread&) = delete;
  ApartamentoDaThread& operator=(const ApartamentoDaThread&) = delete;

 private:
  bool iniciado_ = false;
};

void EntrarNoApartamento() { thread_local ApartamentoDaThread apartamento; }

// The provider's client by CLSID (the factory Vexa.dll installs), with COM
// initialised on the calling thread before the first object is made.
class FabricaCom : public cappta::ICapptaFactory {
 public:
  std::shared_ptr<cappta::IClienteCappta> CreateClienteCappta() override {
    EntrarNoApartamento();
    return com_.CreateClienteCappta();
  }
  std::shared_ptr<cappta::IConfiguracoes> CreateConfiguracoes() override {
    EntrarNoApartamento();
    return com_.CreateConfiguracoes();
  }
  std::shared_ptr<cappta::IDetalhesCredito> CreateDetalhesCredito() override {
    EntrarNoApartamento();
    return com_.CreateDetalhesCredito();
  }
  std::shared_ptr<cappta::IDetalhesCrediario> CreateDetalhesCrediario() override {
    EntrarNoApartamento();
    return com_.CreateDetalhesCrediario();
  }
  std::shared_ptr<cappta::IRequisicaoInformacaoPinpad> CreateRequisicaoInformacaoPinpad() override {
    EntrarNoApartamento();
    return com_.CreateRequisicaoInformacaoPinpad();
  }

 private:
  provider::com::TCapptaComFactory com_;
};

class ProvedorCom : public ProvedorInstalado {
 public:
  ProvedorCom() : anterior_(cappta::SetCapptaFactory(&fabrica_)) {}
  ~ProvedorCom() override { cappta::SetCapptaFactory(anterior_); }
  std::string Descricao() const override { return "cliente do provedor (COM, pelo CLSID)"; }

 private:
  FabricaCom fabrica_;
  cappta::ICapptaFactory* anterior_;
};

// --- the token file --------------------------------------------------------------------

// The SID of the user this process runs as.
std::vector<BYTE> SidDoUsuario() {
  HANDLE bruto = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &bruto))
    throw ErroDeInicio("Não foi possível identificar o usuário atual: " + Erro());
  platform::Handle token(bruto);
  DWORD tamanho = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &tamanho);
  std::vector<BYTE> info(tamanho);
  if (tamanho == 0 || !::GetTokenInformation(token.get(), TokenUser, info.data(), tamanho, &tamanho))
    throw ErroDeInicio("Não foi possível identificar o usuário atual: " + Erro());
  PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
  const auto* inicio = static_cast<const BYTE*>(sid);
  return {inicio, inicio + ::GetLengthSid(sid)};
}

std::string NovoToken() {
  unsigned char bytes[32];
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw ErroDeInicio("Não foi possível gerar o token.");
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) token += {kHex[b >> 4], kHex[b & 15]};
  return token;
}

// Creates the file with an access list that grants the current user alone
// (protected: nothing inherited from the directory), owned by that user.
void CriarToken(const std::string& caminho, const std::string& token) {
  std::vector<BYTE> sid = SidDoUsuario();
  const DWORD tamanhoAcl = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + static_cast<DWORD>(sid.size());
  std::vector<BYTE> acl(tamanhoAcl);
  SECURITY_DESCRIPTOR sd;
  if (!::InitializeAcl(reinterpret_cast<PACL>(acl.data()), tamanhoAcl, ACL_REVISION) ||
      !::AddAccessAllowedAce(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, FILE_ALL_ACCESS, sid.data()) ||
      !::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorOwner(&sd, sid.data(), FALSE) ||
      !::SetSecurityDescriptorDacl(&sd, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE) ||
      !::SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    throw ErroDeInicio("Não foi possível preparar o acesso ao arquivo de token: " + Erro());
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
  const std::wstring nome = W(caminho);
  platform::Handle arquivo(::CreateFileW(nome.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!arquivo.valid()) throw ErroDeInicio("Não foi possível criar o arquivo de token " + caminho + ": " + Erro());
  const std::string linha = token + "\r\n";
  DWORD escritos = 0;
  const bool ok = ::WriteFile(arquivo.get(), linha.data(), static_cast<DWORD>(linha.size()), &escritos, nullptr) &&
                  escritos == linha.size() && ::FlushFileBuffers(arquivo.get());
  if (!ok) {
    arquivo.Close();
    ::DeleteFileW(nome.c_str());
    throw ErroDeInicio("Não foi possível gravar o arquivo de token " + caminho + ".");
  }
}

// Rights that read the file or let their holder grant itself reading.
constexpr ACCESS_MASK kDaLeitura = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED | WRITE_DAC |
                                   WRITE_OWNER;

// True when the file is owned by `sid` and its access list grants reading to
// nobody but `sid` (a missing access list grants everyone everything) and
// the system itself (LocalSystem reads every file whatever its access list
// says; Wine shows an entry for it on every file).
bool SoODonoLe(HANDLE arquivo, PSID sid) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID sistema = nullptr;
  if (!::AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &sistema)) return false;
  PSID dono = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(arquivo, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &dono,
                        nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    ::FreeSid(sistema);
    return false;
  }
  bool ok = dono != nullptr && ::EqualSid(dono, sid) && dacl != nullptr;
  for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) {
      ok = false;
      break;
    }
    const auto* cabecalho = static_cast<const ACE_HEADER*>(ace);
    if (cabecalho->AceFlags & INHERIT_ONLY_ACE) continue;  // applies to children only
    switch (cabecalho->AceType) {
      case ACCESS_DENIED_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_ACE_TYPE:
      case SYSTEM_AUDIT_ACE_TYPE:
      case SYSTEM_ALARM_ACE_TYPE:
        break;
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        const auto* permitido = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        PSID quem = const_cast<DWORD*>(&permitido->SidStart);
        if ((permitido->Mask & kDaLeitura) != 0 && !::EqualSid(quem, sid) && !::EqualSid(quem, sistema)) ok = false;
        break;
      }
      default:  // an allowing entry of another layout: not known to be safe
        ok = false;
    }
  }
  ::LocalFree(sd);
  ::FreeSid(sistema);
  return ok;
}

// Reads the token of an existing file that only its owner (this user) can read.
std::string LerToken(const std::string& caminho) {
  const std::wstring nome = W(caminho);
  // FILE_FLAG_OPEN_REPARSE_POINT: a link is opened itself (and refused
  // below), never followed.
  platform::Handle arquivo(::CreateFileW(nome.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!arquivo.valid()) throw ErroDeInicio("Não foi possível ler o arquivo de token " + caminho + ": " + Erro());
  BY_HANDLE_FILE_INFORMATION info{};
  std::vector<BYTE> sid = SidDoUsuario();
  if (!::GetFileInformationByHandle(arquivo.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      !SoODonoLe(arquivo.get(), sid.data()))
    throw ErroDeInicio("O arquivo de token " + caminho +
                       " pode ser lido por outros usuários (ou não é um arquivo seu): deixe-o legível só pelo dono "
                       "(nas permissões do arquivo, só o seu usuário) ou apague-o para que outro seja criado.");
  char buf[256];
  DWORD lidos = 0;
  std::string conteudo;
  if (::ReadFile(arquivo.get(), buf, sizeof buf, &lidos, nullptr)) conteudo.assign(buf, lidos);
  while (!conteudo.empty() && (conteudo.back() == '\n' || conteudo.back() == '\r' || conteudo.back() == ' '))
    conteudo.pop_back();
  if (conteudo.size() < 32 || conteudo.find_first_of(" \r\n\t") != std::string::npos)
    throw ErroDeInicio("O arquivo de token " + caminho + " não contém um token válido (32 caracteres ou mais).");
  return conteudo;
}

// --- the stop request ------------------------------------------------------------------

std::function<void()>* g_parar = nullptr;
std::atomic<bool> g_pedida{false};

BOOL WINAPI AoEventoDoConsole(DWORD evento) {
  switch (evento) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  if (!g_pedida.exchange(true)) std::thread([] { (*g_parar)(); }).detach();
  // After a close, log-off or shut-down the system ends the process when
  // this returns: give the service the time to stop first (the process
  // ends as soon as main returns).
  if (evento == CTRL_CLOSE_EVENT || evento == CTRL_LOGOFF_EVENT || evento == CTRL_SHUTDOWN_EVENT) ::Sleep(10000);
  return TRUE;
}

}  // namespace

std::unique_ptr<ProvedorInstalado> InstalarProvedor(const std::optional<std::string>& roteiro, const std::string&) {
  if (roteiro)
    throw ErroDeInicio(
        "A opção --roteiro não existe no Windows: o serviço usa o cliente do provedor instalado. Para simular, "
        "registre VexaSimulador.dll (roteirizado com vexa-simulador-roteiro.json ao lado do executável).");
  return std::make_unique<ProvedorCom>();
}

std::string NovoSegredo() { return NovoToken(); }

std::string LerOuCriarToken(const std::string& caminho) {
  const std::wstring nome = W(caminho);
  if (::GetFileAttributesW(nome.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD erro = ::GetLastError();
    if (erro != ERROR_FILE_NOT_FOUND && erro != ERROR_PATH_NOT_FOUND)
      throw ErroDeInicio("Não foi possível ler o arquivo de token " + caminho + ": " + Erro(erro));
    CriarToken(caminho, NovoToken());
  }
  return LerToken(caminho);
}

struct ArquivoDeAcrescimo::Aberto {
  explicit Aberto(HANDLE h) : arquivo(h) {}
  platform::Handle arquivo;
};

ArquivoDeAcrescimo::ArquivoDeAcrescimo(std::string caminho) : caminho_(std::move(caminho)) {}
ArquivoDeAcrescimo::~ArquivoDeAcrescimo() = default;

void ArquivoDeAcrescimo::Reabrir() { aberto_.reset(); }

void ArquivoDeAcrescimo::Acrescentar(const std::string& bytes, bool aoDisco) {
  if (!aberto_) {
    HANDLE h = ::CreateFileW(W(caminho_).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw ErroDeInicio("Não foi possível abrir " + caminho_ + ": " + Erro());
    aberto_ = std::make_unique<Aberto>(h);
  }
  DWORD escritos = 0;
  const bool ok = ::WriteFile(aberto_->arquivo.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &escritos,
                              nullptr) &&
                  escritos == bytes.size() && (!aoDisco || ::FlushFileBuffers(aberto_->arquivo.get()));
  if (!ok) {
    const std::string erro = Erro();
    aberto_.reset();
    throw ErroDeInicio("Não foi possível gravar em " + caminho_ + ": " + erro);
  }
}

void AcrescentarDuravel(const std::string& caminho, const std::string& bytes, bool aoDisco) {
  ArquivoDeAcrescimo(caminho).Acrescentar(bytes, aoDisco);
}

void AoPedirParada(std::function<void()> parar) {
  static std::function<void()> guardado;
  guardado = std::move(parar);
  g_parar = &guardado;
  ::SetConsoleCtrlHandler(AoEventoDoConsole, TRUE);
}

}  // namespace vexa::servidor
