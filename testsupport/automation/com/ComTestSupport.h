// Helpers of the COM client tests that run under Wine: the test program's
// directory, temporary directories, whole-file reads and writes, UTF-8 for
// messages, the thread's error information.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdlib>
#include <string>

#include "automation/com/ComIds.h"

namespace vexa::automation::com::testing {

// The directory of this test program, with a trailing backslash.
inline std::wstring ExeDir() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

// A new, empty directory "<temporary directory><prefix><process id>-<tick
// count>\", with its trailing backslash; empty when it cannot be made.
inline std::wstring MakeTempDir(const std::wstring& prefix) {
  wchar_t base[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, base);
  const std::wstring dir = std::wstring(base) + prefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
                           std::to_wstring(GetTickCount()) + L"\\";
  return CreateDirectoryW(dir.c_str(), nullptr) ? dir : std::wstring();
}

// Removes the directory `dir` with everything in it.
inline void RemoveDir(const std::wstring& dir) {
  const std::wstring command = L"cmd /c rmdir /s /q \"" + dir + L"\"";
  _wsystem(command.c_str());
}

inline std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// Replaces the file at `path` with `bytes`; false on any failure.
inline bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

// A JSON string literal of `text` (a Windows path: its backslashes doubled).
inline std::string JsonString(const std::wstring& text) {
  std::string out = "\"";
  for (char c : Utf8(text)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The description of the thread's error information (empty when none).
inline std::wstring ErrorDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
  BSTR text = nullptr;
  info->GetDescription(&text);
  info->Release();
  return TakeBstr(text);
}

}  // namespace vexa::automation::com::testing
