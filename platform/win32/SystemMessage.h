// The system's message texts on Windows, in Portuguese, shared by the Win32
// Env, the COM binding and the service: every text that reaches the POS is
// Portuguese, whatever the language of the system.
#pragma once

#include <windows.h>

#include <string>

namespace vexa::platform {

// The Portuguese sentence for a system error code or HRESULT: a text of
// Vexa's own for the codes it names, else the system's Brazilian Portuguese
// message table text without its line end; empty when neither has one (the
// caller then shows the code).
inline std::u16string SystemMessageText(DWORD code) {
  struct Known {
    DWORD code;
    const char16_t* text;
  };
  static constexpr Known kKnown[] = {
      {ERROR_FILE_NOT_FOUND, u"arquivo não encontrado"},
      {ERROR_PATH_NOT_FOUND, u"caminho não encontrado"},
      {ERROR_ACCESS_DENIED, u"acesso negado"},
      {ERROR_INVALID_HANDLE, u"identificador inválido"},
      {ERROR_NOT_ENOUGH_MEMORY, u"memória insuficiente"},
      {ERROR_OUTOFMEMORY, u"memória insuficiente"},
      {ERROR_WRITE_PROTECT, u"a mídia está protegida contra gravação"},
      {ERROR_SHARING_VIOLATION, u"o arquivo está em uso por outro processo"},
      {ERROR_LOCK_VIOLATION, u"parte do arquivo está bloqueada por outro processo"},
      {ERROR_HANDLE_DISK_FULL, u"o disco está cheio"},
      {ERROR_DISK_FULL, u"não há espaço suficiente no disco"},
      {ERROR_FILE_EXISTS, u"o arquivo já existe"},
      {ERROR_ALREADY_EXISTS, u"o arquivo já existe"},
      {ERROR_INVALID_PARAMETER, u"parâmetro inválido"},
      {ERROR_INVALID_NAME, u"o nome do arquivo, do diretório ou do volume é inválido"},
      {ERROR_DIRECTORY, u"o nome do diretório é inválido"},
      {ERROR_FILENAME_EXCED_RANGE, u"o nome do arquivo é longo demais"},
      {ERROR_INVALID_PRINTER_NAME, u"o nome da impressora é inválido"},
      {ERROR_PRINTER_NOT_FOUND, u"a impressora não foi encontrada"},
      {ERROR_INVALID_PRINTER_STATE, u"a impressora está em um estado inválido"},
      {ERROR_PRINT_CANCELLED, u"a impressão foi cancelada"},
      {ERROR_NOT_SUPPORTED, u"operação não suportada"},
      {ERROR_CANCELLED, u"a operação foi cancelada pelo usuário"},
      {ERROR_NO_UNICODE_TRANSLATION, u"o texto tem caracteres que não podem ser convertidos"},
      {ERROR_INVALID_DATA, u"dados inválidos"},
      {static_cast<DWORD>(E_ACCESSDENIED), u"acesso negado"},
      {static_cast<DWORD>(E_OUTOFMEMORY), u"memória insuficiente"},
      {static_cast<DWORD>(E_INVALIDARG), u"parâmetro inválido"},
      {static_cast<DWORD>(E_FAIL), u"falha não especificada"},
      {static_cast<DWORD>(E_NOTIMPL), u"não implementado"},
      {static_cast<DWORD>(REGDB_E_CLASSNOTREG), u"Classe não registrada"},
      {static_cast<DWORD>(E_NOINTERFACE), u"Interface não suportada"},
      {static_cast<DWORD>(CO_E_NOTINITIALIZED), u"o COM não foi inicializado"},
      {static_cast<DWORD>(RPC_E_DISCONNECTED), u"o objeto se desconectou de seus clientes"},
      {static_cast<DWORD>(RPC_E_SERVERFAULT), u"o servidor gerou uma exceção"},
      {static_cast<DWORD>(DISP_E_EXCEPTION), u"exceção ocorrida"},
      {static_cast<DWORD>(DISP_E_MEMBERNOTFOUND), u"membro não encontrado"},
      {static_cast<DWORD>(DISP_E_UNKNOWNNAME), u"nome desconhecido"},
      {static_cast<DWORD>(DISP_E_TYPEMISMATCH), u"tipos incompatíveis"},
      {static_cast<DWORD>(DISP_E_BADPARAMCOUNT), u"número inválido de parâmetros"},
  };
  for (const auto& k : kKnown)
    if (k.code == code) return k.text;
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN),
                                 reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string text;
  if (n > 0 && buffer != nullptr) text.assign(reinterpret_cast<const char16_t*>(buffer), n);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) text.pop_back();
  return text;
}

}  // namespace vexa::platform
