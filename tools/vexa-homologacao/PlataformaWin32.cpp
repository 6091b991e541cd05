/*
 * Windows counterparts of Plataforma.h. Each program starts with CreateProcessW from one command
 * line that Citar quotes argument by argument, and Esperar waits for it and closes its handles.
 * The registry lookups read the InprocServer32 default value of each provider class id in both the
 * 64-bit and the 32-bit views. UTF-8 strings cross into the wide API through W and come back
 * through U.
 */
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "common/TextUtils.h"
#include "provider/com/ProviderLayout.h"
#include "tools/vexa-homologacao/Plataforma.h"

namespace vexa::homologacao {

namespace {

// Converts through UTF-16; on Windows wchar_t holds UTF-16 units, so the copy is one unit for one
// unit.
std::wstring W(const std::string& s) {
  const std::u16string u = U16(s);
  return std::wstring(u.begin(), u.end());
}

std::string U(const std::wstring& w) { return U8(std::u16string(w.begin(), w.end())); }

// One argument quoted as the C runtime splits command lines.
std::wstring Citar(const std::wstring& a) {
  // Plain arguments pass unquoted; an empty one becomes "" so it still counts as an argument.
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring s = L"\"";
  std::size_t barras = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++barras;
      continue;
    }
    // Backslashes matter only before a quote: there each one is doubled and one more escapes the
    // quote. Example: a\"b becomes "a\\\"b".
    if (c == L'"') s.append(barras * 2 + 1, L'\\');
    else s.append(barras, L'\\');
    barras = 0;
    s += c;
  }
  s.append(barras * 2, L'\\');
  return s + L"\"";
}

// Starts `args`; with `saida` (an inheritable handle), its standard output
// goes there (the program then inherits the kit's inheritable handles).
bool Criar(const std::vector<std::string>& args, PROCESS_INFORMATION& pi, HANDLE saida = nullptr) {
  std::wstring linha;
  for (const std::string& a : args) linha += (linha.empty() ? L"" : L" ") + Citar(W(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // Standard handles are set only with an output file; input and error stay the kit's own.
  if (saida) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = saida;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  // Handle inheritance is on only when redirecting, since the child must receive the file handle;
  // the line is passed as a writable buffer, which CreateProcessW requires.
  return CreateProcessW(nullptr, linha.data(), nullptr, nullptr, saida ? TRUE : FALSE, 0, nullptr, nullptr, &si, &pi) != 0;
}

int Esperar(PROCESS_INFORMATION& pi) {
  // Waits with no timeout; the exit code is returned as it is, so there is no 128+N mapping on
  // this side.
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD codigo = 0;
  GetExitCodeProcess(pi.hProcess, &codigo);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(codigo);
}

std::wstring Servidor(const CLSID& clsid, REGSAM visao) {
  wchar_t guid[64] = {};
  StringFromGUID2(clsid, guid, 64);
  const std::wstring chave = std::wstring(L"CLSID\\") + guid + L"\\InprocServer32";
  HKEY hkey = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, chave.c_str(), 0, KEY_QUERY_VALUE | visao, &hkey) != ERROR_SUCCESS) return L"";
  wchar_t valor[MAX_PATH * 2] = {};
  // One wchar_t is held back so the zeroed buffer keeps a terminator even when the stored value
  // fills it, because the registry does not guarantee one.
  DWORD tamanho = sizeof valor - sizeof(wchar_t);
  DWORD tipo = 0;
  const LONG r = RegQueryValueExW(hkey, nullptr, nullptr, &tipo, reinterpret_cast<BYTE*>(valor), &tamanho);
  RegCloseKey(hkey);
  // A value of any other type counts as not registered in that view.
  if (r != ERROR_SUCCESS || (tipo != REG_SZ && tipo != REG_EXPAND_SZ)) return L"";
  return valor;
}

}  // namespace

int Executar(const std::vector<std::string>& args) {
  PROCESS_INFORMATION pi{};
  if (args.empty() || !Criar(args, pi)) return -1;
  return Esperar(pi);
}

int Executar(const std::vector<std::string>& args, const std::string& saida) {
  // The handle is made inheritable so the child can write to it as its standard output; the kit
  // closes its own copy right after the start.
  SECURITY_ATTRIBUTES herdavel{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // CREATE_ALWAYS creates the file or empties it; others may read it while it is being written.
  HANDLE arquivo = CreateFileW(W(saida).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &herdavel, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (arquivo == INVALID_HANDLE_VALUE) return -1;
  PROCESS_INFORMATION pi{};
  const bool criado = !args.empty() && Criar(args, pi, arquivo);
  CloseHandle(arquivo);
  return criado ? Esperar(pi) : -1;
}

bool Iniciar(const std::vector<std::string>& args) {
  PROCESS_INFORMATION pi{};
  if (args.empty() || !Criar(args, pi)) return false;
  // Both handles are closed at once without waiting, and the process keeps running.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

bool EntradaInterativa() {
  DWORD modo = 0;
  // GetConsoleMode succeeds only on a console handle, so a pipe or a file as input reads as not
  // interactive.
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &modo) != 0;
}

std::vector<std::string> ServidoresDoProvedor(std::vector<std::string>& erros) {
  namespace l = vexa::provider::com::ligacao;
  const struct {
    const char* nome;
    const CLSID* clsid;
  } classes[] = {{"ClienteCappta", &l::kClsidClienteCappta},
                 {"Configuracoes", &l::kClsidConfiguracoes},
                 {"DetalhesCredito", &l::kClsidDetalhesCredito},
                 {"DetalhesCrediario", &l::kClsidDetalhesCrediario},
                 {"RequisicaoInformacaoPinpad", &l::kClsidRequisicaoInformacaoPinpad}};
  std::vector<std::string> achados;
  for (const auto& c : classes) {
    // Each class is looked up in both views, 64-bit first; a view where it is not registered adds
    // nothing.
    for (const auto& [visao, bits] : {std::pair<REGSAM, const char*>{KEY_WOW64_64KEY, "64"}, std::pair<REGSAM, const char*>{KEY_WOW64_32KEY, "32"}}) {
      const std::wstring dll = Servidor(*c.clsid, visao);
      if (dll.empty()) continue;
      const std::string linha = std::string(c.nome) + " (" + bits + " bits): " + U(dll);
      achados.push_back(linha);
      // The file name is what follows the last slash or backslash, with surrounding quotes
      // removed: "C:\x\VexaSimulador.dll" gives VexaSimulador.dll. Any other name, compared
      // without case, is also reported in `erros`.
      std::wstring nome = dll.substr(dll.find_last_of(L"\\/") == std::wstring::npos ? 0 : dll.find_last_of(L"\\/") + 1);
      if (!nome.empty() && nome.front() == L'"') nome.erase(0, 1);
      if (!nome.empty() && nome.back() == L'"') nome.pop_back();
      if (_wcsicmp(nome.c_str(), L"VexaSimulador.dll") != 0) erros.push_back(linha);
    }
  }
  return achados;
}

std::string SistemaOperacional() { return "Windows"; }

std::string NomeDaMaquina() {
  wchar_t nome[256] = {};
  DWORD n = 256;
  // A failed call gives "".
  return GetComputerNameW(nome, &n) ? U(nome) : "";
}

}  // namespace vexa::homologacao
