// Tests of the Win32 Env through the real system calls; run under Wine by
// scripts/test-wine (or on Windows as they are).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the headers below rely on its types.
#include <sddl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/Env.h"
#include "platform/Text.h"
#include "platform/win32/Win32Formats.h"

namespace vexa::platform {
namespace {

Env* env() { return DefaultEnv(); }

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
std::u16string U(const wchar_t* s) { return reinterpret_cast<const char16_t*>(s); }

std::u16string Lower(std::u16string s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

void RemoveTree(const std::u16string& dir) {
  WIN32_FIND_DATAW data;
  HANDLE h = ::FindFirstFileW(W(dir + u"*"), &data);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::u16string name = U(data.cFileName);
      if (name == u"." || name == u"..") continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(dir + name + u"\\");
      else ::DeleteFileW(W(dir + name));
    } while (::FindNextFileW(h, &data));
    ::FindClose(h);
  }
  ::RemoveDirectoryW(W(dir));
}

// A fresh directory under the user's temporary directory, removed with its
// content at the end of the test. Path() ends with '\'.
class TempDir {
 public:
  TempDir() {
    wchar_t base[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
    EXPECT_GT(n, 0u);
    for (unsigned i = 0; path_.empty(); ++i) {
      std::u16string p = U(base) + u"vexa-" + FromUtf8(std::to_string(::GetCurrentProcessId())) + u"-" +
                         FromUtf8(std::to_string(::GetTickCount() + i)) + u"\\";
      if (::CreateDirectoryW(W(p), nullptr)) path_ = p;
    }
  }
  ~TempDir() { RemoveTree(path_); }
  const std::u16string& Path() const { return path_; }

  // Names of the entries in the directory (not "." and "..").
  std::vector<std::u16string> Entries() const {
    std::vector<std::u16string> out;
    WIN32_FIND_DATAW data;
    HANDLE h = ::FindFirstFileW(W(path_ + u"*"), &data);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
      std::u16string name = U(data.cFileName);
      if (name != u"." && name != u"..") out.push_back(name);
    } while (::FindNextFileW(h, &data));
    ::FindClose(h);
    return out;
  }

 private:
  std::u16string path_;
};

TEST(Win32EnvTest, ExecutablePathNamesThisProgram) {
  std::u16string exe = env()->ExecutablePath();
  ASSERT_GT(exe.size(), 4u);
  EXPECT_EQ(Lower(exe.substr(exe.find_last_of(u'\\') + 1)), u"vexa_win32_test.exe");
  EXPECT_TRUE(env()->FileExists(exe));
  EXPECT_TRUE(env()->DirectoryExists(exe.substr(0, exe.find_last_of(u'\\') + 1)));
}

TEST(Win32EnvTest, FullPathNormalises) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"C:\\a\\\\b\\.\\c\\..\\d", u"C:\\a\\b\\d"},
      {u"C:/a/b/", u"C:\\a\\b\\"},
      {u"C:\\a\\..\\..", u"C:\\"},
      {u"C:\\dir\\Log\\", u"C:\\dir\\Log\\"},
      {u"C:\\dir\\\\Log", u"C:\\dir\\Log"},
      {u"C:\\dir\\..\\Cupom.txt", u"C:\\Cupom.txt"},
      {u"\\\\server\\share\\x\\..\\y", u"\\\\server\\share\\y"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(env()->FullPath(c.in), c.out) << ToUtf8(c.in);
  // A relative path is taken against the working directory.
  wchar_t cwd[MAX_PATH + 1];
  ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH + 1, cwd), 0u);
  std::u16string base = U(cwd);
  if (base.back() != u'\\') base += u'\\';
  EXPECT_EQ(env()->FullPath(u"rel\\.\\f.ini"), base + u"rel\\f.ini");
}

TEST(Win32EnvTest, DirectoriesAndFiles) {
  TempDir dir;
  for (const char16_t* tail : {u"x\\y\\z", u"p/q/r\\"}) {
    std::u16string deep = dir.Path() + tail;
    EXPECT_FALSE(env()->DirectoryExists(deep));
    EXPECT_TRUE(env()->CreateDirectories(deep)) << ToUtf8(deep);
    EXPECT_TRUE(env()->DirectoryExists(deep));
    EXPECT_TRUE(env()->CreateDirectories(deep));  // already there
  }
  std::u16string f = dir.Path() + u"x\\y\\z\\transação.log";
  env()->AppendToFile(f, "a");
  env()->AppendToFile(f, std::string("b\0c\r\n", 5));
  EXPECT_EQ(env()->ReadFile(f), std::string("ab\0c\r\n", 6));
  EXPECT_TRUE(env()->FileExists(f));
  EXPECT_FALSE(env()->DirectoryExists(f));
  EXPECT_FALSE(env()->FileExists(dir.Path() + u"x"));
  EXPECT_FALSE(env()->FileExists(u""));
  EXPECT_FALSE(env()->DirectoryExists(u""));
  EXPECT_THROW(env()->ReadFile(dir.Path() + u"x"), EnvError);
  EXPECT_THROW(env()->ReadFile(dir.Path() + u"none"), EnvError);
  EXPECT_THROW(env()->AppendToFile(dir.Path() + u"none\\f.log", "a"), EnvError);
  // A file in the way of a directory.
  EXPECT_FALSE(env()->CreateDirectories(f + u"\\sub"));
  try {
    env()->ReadFile(dir.Path() + u"none");
    ADD_FAILURE() << "no error";
  } catch (const EnvError& e) {
    EXPECT_NE(std::string(e.what()).find("none"), std::string::npos) << e.what();
  }
}

std::u16string DaclText(const std::u16string& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD needed = 0;
  ::GetFileSecurityW(W(path), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  if (needed == 0 || !::GetFileSecurityW(W(path), DACL_SECURITY_INFORMATION, buffer.data(), needed, &needed))
    return u"<none>";
  sd = buffer.data();
  wchar_t* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                               &text, nullptr))
    return u"<unreadable>";
  std::u16string out = U(text);
  ::LocalFree(text);
  return out;
}

std::wstring CurrentUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  std::wstring out;
  wchar_t* text = nullptr;
  if (size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    out = text;
    ::LocalFree(text);
  }
  ::CloseHandle(token);
  return out;
}

TEST(Win32EnvTest, AtomicReplaceWritesWholeFilesAndKeepsAccessRights) {
  TempDir dir;
  std::u16string f = dir.Path() + u"tefConfig.ini";
  env()->ReplaceFileAtomically(f, "one");
  EXPECT_EQ(env()->ReadFile(f), "one");
  env()->ReplaceFileAtomically(f, "two, longer", Env::Durability::kFlushed);
  EXPECT_EQ(env()->ReadFile(f), "two, longer");
  env()->ReplaceFileAtomically(f, "3", Env::Durability::kNotFlushed);
  EXPECT_EQ(env()->ReadFile(f), "3");
  // No temporary file is left behind.
  EXPECT_EQ(dir.Entries(), std::vector<std::u16string>{u"tefConfig.ini"});

  // The replaced file keeps an access list set on it (here: its owner only),
  // where a new file gets the directory's default one.
  env()->ReplaceFileAtomically(dir.Path() + u"fresh.ini", "x");
  const std::u16string fresh = DaclText(dir.Path() + u"fresh.ini");
  ::DeleteFileW(W(dir.Path() + u"fresh.ini"));
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring ownerOnly = L"D:P(A;;FA;;;" + CurrentUserSid() + L")";
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(ownerOnly.c_str(), SDDL_REVISION_1, &sd,
                                                                     nullptr));
  ASSERT_TRUE(::SetFileSecurityW(W(f), DACL_SECURITY_INFORMATION, sd));
  ::LocalFree(sd);
  const std::u16string before = DaclText(f);
  ASSERT_NE(before, fresh) << "the access list set on the file did not change it";
  env()->ReplaceFileAtomically(f, "four");
  EXPECT_EQ(env()->ReadFile(f), "four");
  EXPECT_EQ(DaclText(f), before) << ToUtf8(fresh);

  // A failed replace leaves the old file and no temporary file.
  EXPECT_THROW(env()->ReplaceFileAtomically(dir.Path() + u"no\\c.ini", "x"), EnvError);
  std::u16string sub = dir.Path() + u"sub";
  ASSERT_TRUE(env()->CreateDirectories(sub));
  EXPECT_THROW(env()->ReplaceFileAtomically(sub, "x"), EnvError);  // a directory is in the way
  EXPECT_TRUE(env()->DirectoryExists(sub));
  EXPECT_EQ(env()->ReadFile(f), "four");
  EXPECT_EQ(dir.Entries().size(), 2u);
}

TEST(Win32EnvTest, UpperCaseUsesUnicodeCaseMapping) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"transação", u"TRANSAÇÃO"},
      {u"crédito à vista", u"CRÉDITO À VISTA"},
      {u"ñ ü ç é ô", u"Ñ Ü Ç É Ô"},
      {u"Débito 123", u"DÉBITO 123"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(env()->UpperCase(c.in), c.out) << ToUtf8(c.in);
}

TEST(Win32EnvTest, Md5Digests) {
  struct Case {
    std::string in, hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexLower(env()->Md5(c.in)), c.hex) << c.in.substr(0, 20);
}

TEST(Win32EnvTest, SecretsRoundTripAndRejectTampering) {
  for (const std::string& plain : {std::string("4111111111111111"), std::string(), std::string("chave\0x", 7)}) {
    std::string sealed = env()->ProtectSecret(plain);
    EXPECT_GT(sealed.size(), plain.size());
    if (!plain.empty()) {
      EXPECT_EQ(sealed.find(plain), std::string::npos);
    }
    EXPECT_EQ(env()->UnprotectSecret(sealed), plain);
  }
  std::string sealed = env()->ProtectSecret("4111111111111111");
  std::string altered = sealed;
  altered[altered.size() - 5] = static_cast<char>(altered[altered.size() - 5] ^ 0x01);
  EXPECT_THROW(env()->UnprotectSecret(altered), EnvError);
  EXPECT_THROW(env()->UnprotectSecret("not a sealed secret"), EnvError);
  EXPECT_THROW(env()->UnprotectSecret(""), EnvError);
}

TEST(Win32EnvTest, WindowsDatePatterns) {
  struct Case {
    std::u16string pattern;
    bool ok;
    char16_t separator;
    std::u16string format;
  } cases[] = {
      {u"dd/MM/yyyy", true, u'/', u"dd/mm/yyyy"},
      {u"M/d/yyyy", true, u'/', u"m/d/yyyy"},
      {u"dd.MM.yy", true, u'.', u"dd/mm/yy"},
      {u"yyyy-MM-dd", true, u'-', u"yyyy/mm/dd"},
      {u"d. M. yyyy", true, u'.', u"d/ m/ yyyy"},
      {u"dddd, d MMMM yyyy", false, 0, u""},
      {u"dd 'de' MM", false, 0, u""},
      {u"ddMMyyyy", false, 0, u""},
      {u"", false, 0, u""},
  };
  for (const auto& c : cases) {
    RegionalFormats r;
    EXPECT_EQ(ParseWindowsDatePattern(c.pattern, r), c.ok) << ToUtf8(c.pattern);
    if (c.ok) {
      EXPECT_EQ(r.dateSeparator, c.separator) << ToUtf8(c.pattern);
      EXPECT_EQ(r.shortDateFormat, c.format) << ToUtf8(c.pattern);
    } else {
      EXPECT_EQ(r.shortDateFormat, RegionalFormats().shortDateFormat) << "left unchanged";
    }
  }
}

TEST(Win32EnvTest, WindowsTimePatterns) {
  struct Case {
    std::u16string pattern;
    bool ok;
    char16_t separator;
    std::u16string format;
  } cases[] = {
      {u"HH:mm:ss", true, u':', u"hh:nn:ss"},
      {u"h:mm:ss tt", true, u':', u"h:nn:ss"},
      {u"tt hh:mm:ss", true, u':', u"hh:nn:ss"},
      {u"H.mm.ss", true, u'.', u"h:nn:ss"},
      {u"HH-mm", true, u'-', u"hh:nn"},
      {u"HH 'h' mm", false, 0, u""},
      {u"HHmmss", false, 0, u""},
      {u"", false, 0, u""},
  };
  for (const auto& c : cases) {
    RegionalFormats r;
    EXPECT_EQ(ParseWindowsTimePattern(c.pattern, r), c.ok) << ToUtf8(c.pattern);
    if (c.ok) {
      EXPECT_EQ(r.timeSeparator, c.separator) << ToUtf8(c.pattern);
      EXPECT_EQ(r.longTimeFormat, c.format) << ToUtf8(c.pattern);
    } else {
      EXPECT_EQ(r.longTimeFormat, RegionalFormats().longTimeFormat) << "left unchanged";
    }
  }
}

// The user's own formats, set in the registry as the Regional Settings panel
// does, reach Regional().
TEST(Win32EnvTest, RegionalFollowsTheUsersSettings) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\International", 0, KEY_READ | KEY_WRITE, &key),
            ERROR_SUCCESS);
  auto read = [&](const wchar_t* name) {
    wchar_t value[128] = {};
    DWORD size = sizeof value - sizeof(wchar_t);
    if (::RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS)
      return std::wstring();
    return std::wstring(value);
  };
  auto write = [&](const wchar_t* name, const std::wstring& value) {
    if (value.empty()) {
      ::RegDeleteValueW(key, name);
      return;
    }
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  };
  const std::wstring oldDate = read(L"sShortDate"), oldTime = read(L"sTimeFormat");
  write(L"sShortDate", L"dd.MM.yyyy");
  write(L"sTimeFormat", L"HH-mm-ss");
  RegionalFormats r = env()->Regional();
  write(L"sShortDate", oldDate);
  write(L"sTimeFormat", oldTime);
  ::RegCloseKey(key);
  EXPECT_EQ(r.dateSeparator, u'.');
  EXPECT_EQ(r.shortDateFormat, u"dd/mm/yyyy");
  EXPECT_EQ(r.timeSeparator, u'-');
  EXPECT_EQ(r.longTimeFormat, u"hh:nn:ss");
}

TEST(Win32EnvTest, NowIsTheLocalTime) {
  SYSTEMTIME before{};
  ::GetLocalTime(&before);
  LocalDateTime now = env()->Now();
  EXPECT_EQ(now.year, before.wYear);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_EQ(now.day, before.wDay);  // a run across midnight is not expected
  EXPECT_GE(now.hour * 3600 + now.minute * 60 + now.second,
            before.wHour * 3600 + before.wMinute * 60 + before.wSecond);
  EXPECT_LT(now.millisecond, 1000);
}

DWORD WINAPI StoreThreadId(void* out) {
  *static_cast<std::uint32_t*>(out) = env()->CurrentThreadId();
  return 0;
}

struct Counter {
  int value = 0;
};

DWORD WINAPI CountUnderLock(void* p) {
  auto* counter = static_cast<Counter*>(p);
  for (int i = 0; i < 20000; ++i) {
    env()->GlobalLock().Lock();
    int v = counter->value;
    if (i % 1000 == 0) ::Sleep(0);  // let the other thread try to get in
    counter->value = v + 1;
    env()->GlobalLock().Unlock();
  }
  return 0;
}

TEST(Win32EnvTest, ThreadsSleepAndTheProcessLock) {
  EXPECT_EQ(env()->CurrentThreadId(), ::GetCurrentThreadId());
  std::uint32_t other = 0;
  HANDLE t = ::CreateThread(nullptr, 0, StoreThreadId, &other, 0, nullptr);
  ASSERT_NE(t, nullptr);
  ::WaitForSingleObject(t, INFINITE);
  ::CloseHandle(t);
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, env()->CurrentThreadId());

  ULONGLONG t0 = ::GetTickCount64();
  env()->SleepMilliseconds(0);
  env()->SleepMilliseconds(-5);
  EXPECT_LT(::GetTickCount64() - t0, 50u);
  t0 = ::GetTickCount64();
  env()->SleepMilliseconds(60);
  EXPECT_GE(::GetTickCount64() - t0, 45u);  // tick granularity is up to 16 ms

  EXPECT_EQ(&env()->GlobalLock(), &env()->GlobalLock());
  Counter counter;
  HANDLE threads[2];
  for (auto& h : threads) h = ::CreateThread(nullptr, 0, CountUnderLock, &counter, 0, nullptr);
  ::WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  for (auto& h : threads) ::CloseHandle(h);
  EXPECT_EQ(counter.value, 40000);
}

TEST(Win32EnvTest, PrintingToAnUnknownPrinterFails) {
  try {
    env()->PrintDocument(u"Vexa Impressora Inexistente", u"Cupom", "texto\r\n", "text/plain");
    ADD_FAILURE() << "no error";
  } catch (const EnvError& e) {
    EXPECT_NE(std::string(e.what()).find("Vexa Impressora Inexistente"), std::string::npos) << e.what();
  }
}

// --- operator dialogs, answered by a helper thread as an operator would ----------

// What the helper thread does with the dialog once it appears.
struct Operator {
  std::wstring caption;
  WORD button = IDOK;         // IDOK, IDCANCEL, or 0 to close the window
  std::wstring typed;         // typed into the edit field before the button (input box)
  bool replaceText = false;
  std::wstring seenPrompt;    // filled by the helper
  std::wstring seenValue;     // the edit field's text when the dialog appeared
  bool found = false;
};

HWND WaitForDialog(const std::wstring& caption) {
  for (int i = 0; i < 500; ++i) {
    HWND w = ::FindWindowW(L"#32770", caption.c_str());
    if (w != nullptr && ::IsWindowVisible(w)) return w;
    ::Sleep(10);
  }
  return nullptr;
}

std::wstring ItemText(HWND dialog, int id) {
  wchar_t text[512] = {};
  ::GetDlgItemTextW(dialog, id, text, 511);
  return text;
}

DWORD WINAPI AnswerDialog(void* p) {
  auto* op = static_cast<Operator*>(p);
  HWND dialog = WaitForDialog(op->caption);
  if (dialog == nullptr) return 1;
  op->found = true;
  // The first static and edit controls hold the prompt and the answer.
  HWND edit = ::FindWindowExW(dialog, nullptr, L"Edit", nullptr);
  HWND label = ::FindWindowExW(dialog, nullptr, L"Static", nullptr);
  if (label != nullptr) {
    wchar_t text[512] = {};
    ::GetWindowTextW(label, text, 511);
    op->seenPrompt = text;
  }
  // The message box keeps its text in a static control after the icon.
  HWND messageText = ::GetDlgItem(dialog, 0xFFFF);
  if (messageText != nullptr && op->seenPrompt.empty()) op->seenPrompt = ItemText(dialog, 0xFFFF);
  if (edit != nullptr) {
    wchar_t text[512] = {};
    ::SendMessageW(edit, WM_GETTEXT, 511, reinterpret_cast<LPARAM>(text));
    op->seenValue = text;
    if (op->replaceText) ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(op->typed.c_str()));
  }
  if (op->button == 0) ::PostMessageW(dialog, WM_CLOSE, 0, 0);
  else ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(op->button, BN_CLICKED), 0);
  return 0;
}

// Runs `show` while a helper thread plays the operator.
template <typename F>
auto WithOperator(Operator& op, F show) {
  HANDLE t = ::CreateThread(nullptr, 0, AnswerDialog, &op, 0, nullptr);
  auto result = show();
  ::WaitForSingleObject(t, INFINITE);
  ::CloseHandle(t);
  return result;
}

TEST(Win32EnvTest, InputBoxReturnsTheTypedTextOnOkOnly) {
  struct Case {
    WORD button;
    bool replace;
    bool result;
    std::u16string value;
  } cases[] = {
      {IDOK, true, true, u"987.654.321-00"},
      {IDOK, false, true, u"123"},  // confirmed as shown
      {IDCANCEL, true, false, u"123"},
      {0, true, false, u"123"},  // closed
  };
  for (const auto& c : cases) {
    Operator op;
    op.caption = L"TEF";
    op.button = c.button;
    op.replaceText = c.replace;
    op.typed = L"987.654.321-00";
    std::u16string value = u"123";
    bool result = WithOperator(op, [&] { return env()->InputBox(u"TEF", u"Digite o CPF do cliente", value); });
    ASSERT_TRUE(op.found) << "the dialog did not appear";
    EXPECT_EQ(op.seenPrompt, L"Digite o CPF do cliente");
    EXPECT_EQ(op.seenValue, L"123");
    EXPECT_EQ(result, c.result) << c.button;
    EXPECT_EQ(value, c.value) << c.button;
  }
}

TEST(Win32EnvTest, ConfirmOkCancelIsTrueForOkOnly) {
  struct Case {
    WORD button;
    bool result;
  } cases[] = {{IDOK, true}, {IDCANCEL, false}, {0, false}};
  for (const auto& c : cases) {
    Operator op;
    op.caption = L"Confirma\u00e7\u00e3o";
    op.button = c.button;
    bool result = WithOperator(op, [&] { return env()->ConfirmOkCancel(u"Transações Aprovadas.\r\nConfirmar?"); });
    ASSERT_TRUE(op.found) << "the dialog did not appear";
    EXPECT_NE(op.seenPrompt.find(L"Transações Aprovadas."), std::wstring::npos);
    EXPECT_EQ(result, c.result) << c.button;
  }
}

}  // namespace
}  // namespace vexa::platform
