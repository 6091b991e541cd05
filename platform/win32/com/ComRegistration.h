// What the self-registration of an in-process COM server needs: the path of
// its module, the registry text of a GUID, and the keys under the classes
// root, machine-wide or for the current user.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <string>


namespace vexa::platform::com {

// The full path of `module` (any length); empty when it cannot be had.
inline std::wstring ModulePath(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The system kind of the type libraries this module embeds and registers:
// the layout of its own bitness.
constexpr SYSKIND kModuleSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
inline std::wstring GuidText(const GUID& guid) {
  wchar_t text[40];
  int n = StringFromGUID2(guid, text, 40);
  return n > 0 ? std::wstring(text, n - 1) : std::wstring();
}

// Where classes are registered: machine-wide (HKEY_CLASSES_ROOT) or for the
// current user only (HKEY_CURRENT_USER\Software\Classes).
class TClassesRoot {
 public:
  explicit TClassesRoot(bool perUser) : fPerUser(perUser) {
    if (!perUser) {
      fRoot = HKEY_CLASSES_ROOT;
      fOk = true;
    } else {
      fOk = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &fRoot,
                            nullptr) == ERROR_SUCCESS;
    }
  }
  ~TClassesRoot() {
    if (fPerUser && fOk) RegCloseKey(fRoot);
  }
  TClassesRoot(const TClassesRoot&) = delete;
  TClassesRoot& operator=(const TClassesRoot&) = delete;

  bool ok() const { return fOk; }

  // Creates `key` (with its parents) and sets its value `name` (empty: the
  // default value) to `value`. False on any failure.
  bool Set(const std::wstring& key, const wchar_t* name, const std::wstring& value) const {
    HKEY h = nullptr;
    if (RegCreateKeyExW(fRoot, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) != ERROR_SUCCESS)
      return false;
    LONG rc = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
  }

  // Removes `key` and everything below it; a key that is not there counts
  // as removed.
  bool Remove(const std::wstring& key) const {
    LONG rc = RegDeleteTreeW(fRoot, key.c_str());
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    rc = RegDeleteKeyW(fRoot, key.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
  }

  bool Exists(const std::wstring& key) const {
    HKEY h = nullptr;
    if (RegOpenKeyExW(fRoot, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
  }

 private:
  bool fPerUser;
  HKEY fRoot = nullptr;
  bool fOk = false;
};

}  // namespace vexa::platform::com
