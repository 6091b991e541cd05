// Tests of the Win32 Env through the real system calls; run under Wine by
// CTest (cmake/WineTests.cmake; or on Windows as they are).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the headers below rely on its types.
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/AppendableFileContract.h"
#include "platform/ByteLockContract.h"
#include "platform/Env.h"
#include "platform/PathSyntax.h"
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

// Names of the directory entries that match `pattern` (a path ending in a
// wildcard name), "." and ".." left out.
std::vector<std::u16string> Names(const std::u16string& pattern) {
  std::vector<std::u16string> out;
  WIN32_FIND_DATAW data;
  HANDLE h = ::FindFirstFileW(W(pattern), &data);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    std::u16string name = U(data.cFileName);
    if (name != u"." && name != u"..") out.push_back(name);
  } while (::FindNextFileW(h, &data));
  ::FindClose(h);
  return out;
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
  std::vector<std::u16string> Entries() const { return Names(path_ + u"*"); }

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
  EXPECT_EQ(env()->ReadFileFrom(f, 2), std::optional<std::string>(std::string("\0c\r\n", 4)));
  EXPECT_EQ(env()->ReadFileFrom(f, 6), std::optional<std::string>(""));
  EXPECT_EQ(env()->ReadFileFrom(f, 7), std::nullopt);  // shorter than the offset
  EXPECT_THROW(env()->ReadFileFrom(dir.Path() + u"none", 0), EnvError);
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

// Byte locks of one lock file: two objects of the file exclude each other
// byte by byte inside one process too; Unlock and the object's end free them.
TEST(Win32EnvTest, ByteLocksExcludeEachOtherPerByteAndEndWithTheirObject) {
  TempDir dir;
  ExpectByteLocksExcludeEachOtherPerByte(env(), dir.Path() + u"t.trava");
}

TEST(Win32EnvTest, AppendableFilesAppendWholeAndSurviveRemoval) {
  TempDir dir;
  ExpectAppendableFilesAppendWholeAndSurviveRemoval(env(), dir.Path());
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

// A save killed before its rename leaves its temporary file (one fixed name
// per target); the next save reuses it and leaves nothing behind.
TEST(Win32EnvTest, AtomicReplaceReusesTheLeftoverOfAKilledSave) {
  TempDir dir;
  const std::u16string f = dir.Path() + u"c.ini";
  env()->ReplaceFileAtomically(f, "old");
  env()->AppendToFile(f + u".tmp-vexa", "partial content of a killed save, longer than the new one");
  env()->ReplaceFileAtomically(f, "new");
  EXPECT_EQ(env()->ReadFile(f), "new");
  EXPECT_EQ(dir.Entries(), std::vector<std::u16string>{u"c.ini"});
}

// A second name of another file at the temporary name is removed, never
// written through; a save that fails removes its own temporary file; the
// reasons are Portuguese, with the system's code.
TEST(Win32EnvTest, AtomicReplaceNeverWritesThroughALinkAndFailsInPortuguese) {
  TempDir dir;
  const std::u16string f = dir.Path() + u"c.ini";
  const std::u16string other = dir.Path() + u"outro.txt";
  env()->ReplaceFileAtomically(other, "intocado");
  ASSERT_TRUE(::CreateHardLinkW(W(f + u".tmp-vexa"), W(other), nullptr));
  env()->ReplaceFileAtomically(f, "novo");
  EXPECT_EQ(env()->ReadFile(f), "novo");
  EXPECT_EQ(env()->ReadFile(other), "intocado");
  EXPECT_EQ(dir.Entries(), (std::vector<std::u16string>{u"c.ini", u"outro.txt"}));

  const std::u16string folder = dir.Path() + u"pasta";
  ASSERT_TRUE(env()->CreateDirectories(folder + u"\\dentro"));
  EXPECT_THROW(env()->ReplaceFileAtomically(folder, "x"), EnvError);
  EXPECT_EQ(dir.Entries(), (std::vector<std::u16string>{u"c.ini", u"outro.txt", u"pasta"}));
  try {
    env()->ReadFile(dir.Path() + u"ausente.ini");
    ADD_FAILURE() << "no error";
  } catch (const EnvError& e) {
    EXPECT_EQ(std::string(e.what()), "n\xC3\xA3o foi poss\xC3\xADvel abrir " + ToUtf8(dir.Path()) +
                                         "ausente.ini: arquivo n\xC3\xA3o encontrado (c\xC3\xB3" "digo 2)");
  }
}

struct PendingSave {
  std::u16string path;
  std::atomic<bool> done{false};
  std::atomic<bool> failed{false};
};

DWORD WINAPI SaveNew(void* arg) {
  auto* save = static_cast<PendingSave*>(arg);
  try {
    env()->ReplaceFileAtomically(save->path, "new");
  } catch (...) {
    save->failed = true;
  }
  save->done = true;
  return 0;
}

// While another writer holds the temporary file, a save waits, then goes on.
TEST(Win32EnvTest, AtomicReplaceWaitsForAnotherWriterOfTheSameFile) {
  TempDir dir;
  PendingSave save;
  save.path = dir.Path() + u"c.ini";
  env()->ReplaceFileAtomically(save.path, "old");
  HANDLE other = ::CreateFileW(W(save.path + u".tmp-vexa"), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  HANDLE saver = ::CreateThread(nullptr, 0, SaveNew, &save, 0, nullptr);
  ASSERT_NE(saver, nullptr);
  ::Sleep(300);
  EXPECT_FALSE(save.done);
  EXPECT_EQ(env()->ReadFile(save.path), "old");
  ::CloseHandle(other);
  EXPECT_EQ(::WaitForSingleObject(saver, 20000), WAIT_OBJECT_0);
  ::CloseHandle(saver);
  EXPECT_TRUE(save.done);
  EXPECT_FALSE(save.failed);
  EXPECT_EQ(env()->ReadFile(save.path), "new");
  EXPECT_EQ(dir.Entries(), std::vector<std::u16string>{u"c.ini"});
}

// Literal relative paths of the library are written with "/"; on Windows
// they are used with "\" (the default report template "Impressao\tef.rtm").
TEST(Win32EnvTest, RelativePathsUseBackslashes) {
  EXPECT_EQ(WithNativeDelimiters(u"Impressao/tef.rtm"), u"Impressao\\tef.rtm");
  EXPECT_EQ(WithNativeDelimiters(u"a\\b/c/"), u"a\\b\\c\\");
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

// A Windows date or time pattern and what it reads into RegionalFormats;
// `ok` false: refused, leaving the formats unchanged.
struct PatternCase {
  std::u16string pattern;
  bool ok;
  char16_t separator;
  std::u16string format;
};

// Checks `parse` on each case, reading the separator and the format from the
// RegionalFormats members `separator` and `format`.
template <size_t N>
void CheckPatterns(bool (*parse)(const std::u16string&, RegionalFormats&), char16_t RegionalFormats::*separator,
                   std::u16string RegionalFormats::*format, const PatternCase (&cases)[N]) {
  for (const auto& c : cases) {
    RegionalFormats r;
    EXPECT_EQ(parse(c.pattern, r), c.ok) << ToUtf8(c.pattern);
    if (c.ok) {
      EXPECT_EQ(r.*separator, c.separator) << ToUtf8(c.pattern);
      EXPECT_EQ(r.*format, c.format) << ToUtf8(c.pattern);
    } else {
      EXPECT_EQ(r.*format, RegionalFormats().*format) << "left unchanged";
    }
  }
}

TEST(Win32EnvTest, WindowsDatePatterns) {
  const PatternCase cases[] = {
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
  CheckPatterns(ParseWindowsDatePattern, &RegionalFormats::dateSeparator, &RegionalFormats::shortDateFormat, cases);
}

TEST(Win32EnvTest, WindowsTimePatterns) {
  const PatternCase cases[] = {
      {u"HH:mm:ss", true, u':', u"hh:nn:ss"},
      {u"h:mm:ss tt", true, u':', u"h:nn:ss"},
      {u"tt hh:mm:ss", true, u':', u"hh:nn:ss"},
      {u"H.mm.ss", true, u'.', u"h:nn:ss"},
      {u"HH-mm", true, u'-', u"hh:nn"},
      {u"HH 'h' mm", false, 0, u""},
      {u"HHmmss", false, 0, u""},
      {u"", false, 0, u""},
  };
  CheckPatterns(ParseWindowsTimePattern, &RegionalFormats::timeSeparator, &RegionalFormats::longTimeFormat, cases);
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

// The performance counter in milliseconds.
double MillisecondsNow() {
  LARGE_INTEGER frequency, now;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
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

  // Timed with the performance counter (microseconds or finer): the tick
  // count moves in steps of up to 16 ms, so an interval read from it can
  // come out a step short.
  double t0 = MillisecondsNow();
  env()->SleepMilliseconds(0);
  env()->SleepMilliseconds(-5);  // not the 49 days of 0xFFFFFFFB ms
  EXPECT_LT(MillisecondsNow() - t0, 50.0);
  t0 = MillisecondsNow();
  env()->SleepMilliseconds(60);
  // Windows ends a wait on a clock tick (15.625 ms by default) and may end
  // it up to one tick before the time asked.
  EXPECT_GE(MillisecondsNow() - t0, 60.0 - 15.625);

  EXPECT_EQ(&env()->GlobalLock(), &env()->GlobalLock());
  Counter counter;
  HANDLE threads[2];
  for (auto& h : threads) h = ::CreateThread(nullptr, 0, CountUnderLock, &counter, 0, nullptr);
  ::WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  for (auto& h : threads) ::CloseHandle(h);
  EXPECT_EQ(counter.value, 40000);
}

// --- printing ---------------------------------------------------------------------

// A receipt as the report component lays it out: two pages of an 80 mm roll
// (the second one longer), Courier 7 pt, lines in code page 1252.
std::vector<TextPage> Receipt() {
  TextPage first;
  first.widthPt = 226.77;
  first.fontSizePt = 7.0;
  first.leadingPt = 8.4;
  first.x = 11.34;
  first.lines = {"VIA CLIENTE", "", "CAPPTA CARTOES", "VALOR APROVADO: R$ 12,34", "CONTROLE=00000000042"};
  TextPage second = first;
  second.lines = {"VIA LOJISTA", "CART\xC3O VISA CR\xC9" "DITO", "VALOR: R$ 12,34"};
  for (auto* page : {&first, &second}) {
    page->heightPt = 11.34 + 22.68 + 7.0 + static_cast<double>(page->lines.size() - 1) * 8.4;
    page->firstBaselineY = page->heightPt - 11.34 - 0.8 * 7.0;
  }
  return {first, second};
}

TEST(Win32EnvTest, PrintingToAnUnknownPrinterFailsWithTheSpoolersReason) {
  try {
    env()->PrintPages(u"Vexa Impressora Inexistente", u"Comprovante TEF", Receipt());
    ADD_FAILURE() << "no error";
  } catch (const EnvError& e) {
    EXPECT_EQ(std::string(e.what()),
              "impressora Vexa Impressora Inexistente: o nome da impressora \xC3\xA9 inv\xC3\xA1lido (c\xC3\xB3" "digo 1801)");
  }
}

// The queues of a private CUPS scheduler that the CTest fixture vexa_cups runs for this
// program: Wine's winspool shows each CUPS queue as a printer driven by its
// PostScript driver, and the scheduler keeps each job's data (the
// PostScript the driver made of the GDI calls) in its spool directory as
// d<job>-001, and its attributes (the queue's URI among them) in c<job>.
// Empty when the variables are not set.
struct TestQueues {
  std::u16string named;         // VEXA_TEST_PRINTER
  std::u16string defaultQueue;  // VEXA_TEST_DEFAULT_PRINTER, the scheduler's default
  std::u16string spool;         // VEXA_TEST_PRINT_SPOOL, with a trailing '\\'
  std::u16string rejecting;     // VEXA_TEST_REJECTING_PRINTER, a queue that refuses every job
};

std::u16string Variable(const wchar_t* name) {
  wchar_t buffer[1024];
  DWORD n = ::GetEnvironmentVariableW(name, buffer, 1024);
  return n > 0 && n < 1024 ? U(buffer) : u"";
}

TestQueues Queues() {
  TestQueues q{Variable(L"VEXA_TEST_PRINTER"), Variable(L"VEXA_TEST_DEFAULT_PRINTER"),
               Variable(L"VEXA_TEST_PRINT_SPOOL"), Variable(L"VEXA_TEST_REJECTING_PRINTER")};
  if (!q.spool.empty() && q.spool.back() != u'\\') q.spool += u'\\';
  return q;
}

// Names of the job data files in the spool directory.
std::vector<std::u16string> SpooledJobs(const std::u16string& spool) { return Names(spool + u"d*-001"); }

std::string ReadWhole(const std::u16string& path) {
  std::string out;
  HANDLE h = ::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return out;
  char buffer[65536];
  DWORD n = 0;
  while (::ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
  ::CloseHandle(h);
  return out;
}

// The data of the one job that reaches the spool after `before` was taken;
// empty when none arrives within 30 s.
std::u16string NewJob(const std::u16string& spool, const std::vector<std::u16string>& before) {
  for (int i = 0; i < 600; ++i) {
    for (const auto& name : SpooledJobs(spool))
      if (std::find(before.begin(), before.end(), name) == before.end()) return spool + name;
    ::Sleep(50);
  }
  return {};
}

// The job's data once the driver has written all of it ("%%EOF"), or what
// is there after 5 s.
std::string FinishedJob(const std::u16string& job) {
  std::string ps;
  for (int i = 0; i < 100 && ps.find("%%EOF") == std::string::npos; ++i, ::Sleep(50)) ps = ReadWhole(job);
  return ps;
}

// What a page of Wine's PostScript driver output draws: one entry per
// "x y moveto" followed by glyphs shown by name ("/A glyphshow"), with the
// glyph names turned back into text. Unknown glyph names come out as
// "<name>".
struct DrawnLine {
  int x = 0;
  int y = 0;
  std::string text;
};
std::vector<std::vector<DrawnLine>> DrawnPages(const std::string& ps) {
  static const std::pair<const char*, const char*> kGlyphs[] = {
      {"space", " "}, {"zero", "0"}, {"one", "1"}, {"two", "2"}, {"three", "3"}, {"four", "4"},
      {"five", "5"}, {"six", "6"}, {"seven", "7"}, {"eight", "8"}, {"nine", "9"}, {"colon", ":"},
      {"dollar", "$"}, {"comma", ","}, {"period", "."}, {"equal", "="}, {"hyphen", "-"},
      {"Atilde", "\xC3"}, {"Eacute", "\xC9"}};
  std::vector<std::vector<DrawnLine>> pages;
  std::vector<std::string> tokens;
  size_t pos = 0;
  while (pos < ps.size()) {
    size_t end = ps.find('\n', pos);
    if (end == std::string::npos) end = ps.size();
    std::string line = ps.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind("%%Page: ", 0) == 0) {
      pages.emplace_back();
      continue;
    }
    if (pages.empty()) continue;
    int x = 0, y = 0;
    char glyph[64];
    if (std::sscanf(line.c_str(), "%d %d moveto", &x, &y) == 2 && line.find("moveto") != std::string::npos &&
        line.find("rlineto") == std::string::npos) {
      pages.back().push_back({x, y, ""});
    } else if (std::sscanf(line.c_str(), "/%63s glyphshow", glyph) == 1 &&
               line.find(" glyphshow") != std::string::npos && !pages.back().empty()) {
      std::string name = glyph, text = "<" + name + ">";
      if (name.size() == 1) text = name;
      for (const auto& [n, t] : kGlyphs)
        if (name == n) text = t;
      pages.back().back().text += text;
    }
  }
  return pages;
}

TEST(Win32EnvTest, PrintingDrawsTheReceiptOnANamedOrTheDefaultPrinter) {
  TestQueues q = Queues();
  if (q.named.empty() || q.defaultQueue.empty() || q.spool.empty())
    GTEST_SKIP() << "no print queue: the CTest fixtures (cmake/WineTests.cmake) set VEXA_TEST_PRINTER, VEXA_TEST_DEFAULT_PRINTER and "
                    "VEXA_TEST_PRINT_SPOOL";
  const std::vector<TextPage> receipt = Receipt();
  for (const std::u16string& printer : {q.named, std::u16string()}) {
    const std::u16string queue = printer.empty() ? q.defaultQueue : printer;
    SCOPED_TRACE(printer.empty() ? "default printer" : ToUtf8(printer));
    auto before = SpooledJobs(q.spool);
    ASSERT_NO_THROW(env()->PrintPages(printer, u"Comprovante TEF", receipt));
    std::u16string job = NewJob(q.spool, before);
    ASSERT_FALSE(job.empty()) << "no job reached the spool " << ToUtf8(q.spool);
    // The scheduler's control file c<id> beside d<id>-001 names the queue.
    std::u16string control = job.substr(0, job.size() - 4);
    control[job.find_last_of(u'\\') + 1] = u'c';
    std::string attributes;
    for (int i = 0; i < 100 && attributes.find("/printers/") == std::string::npos; ++i, ::Sleep(50))
      attributes = ReadWhole(control);
    EXPECT_NE(attributes.find("/printers/" + ToUtf8(queue)), std::string::npos)
        << "the job went to another queue";

    std::string ps = FinishedJob(job);
    ASSERT_EQ(ps.rfind("%!PS-Adobe", 0), 0u) << ps.substr(0, 200);
    EXPECT_NE(ps.find("%%Title: Comprovante TEF"), std::string::npos);
    auto pages = DrawnPages(ps);
    ASSERT_EQ(pages.size(), 2u) << "one sheet per page";
    int dpiX = 0, dpiY = 0;
    ASSERT_EQ(std::sscanf(ps.c_str() + ps.find("72 "), "72 %d div 72 %d div scale", &dpiX, &dpiY), 2);
    for (size_t p = 0; p < pages.size(); ++p) {
      // Every non-empty line, in order and in place: the same left edge,
      // one leading apart (counting the blank line that draws nothing).
      std::vector<std::string> expected, drawn;
      for (const auto& line : receipt[p].lines)
        if (!line.empty()) expected.push_back(line);
      for (const auto& line : pages[p]) drawn.push_back(line.text);
      EXPECT_EQ(drawn, expected) << "page " << p + 1;
      ASSERT_FALSE(pages[p].empty());
      int step = static_cast<int>(std::lround(receipt[p].leadingPt * dpiY / 72.0));
      size_t drawnIndex = 0;
      for (size_t i = 0; i < receipt[p].lines.size(); ++i) {
        if (receipt[p].lines[i].empty()) continue;
        if (drawnIndex >= pages[p].size()) break;
        const DrawnLine& line = pages[p][drawnIndex++];
        EXPECT_EQ(line.x, pages[p][0].x) << "page " << p + 1 << " line " << i;
        EXPECT_NEAR(line.y - pages[p][0].y, static_cast<int>(i) * step, 1) << "page " << p + 1 << " line " << i;
      }
    }
  }
}

TEST(Win32EnvTest, PrintingOnAQueueThatRefusesJobsFailsWithTheReason) {
  TestQueues q = Queues();
  if (q.rejecting.empty() || q.spool.empty())
    GTEST_SKIP() << "no print queue: the CTest fixtures (cmake/WineTests.cmake) set VEXA_TEST_REJECTING_PRINTER and VEXA_TEST_PRINT_SPOOL";
  auto before = SpooledJobs(q.spool);
  try {
    env()->PrintPages(q.rejecting, u"Comprovante TEF", Receipt());
    ADD_FAILURE() << "no error";
  } catch (const EnvError& e) {
    std::string start = "a impressora " + ToUtf8(q.rejecting) + " recusou o trabalho: ";
    std::string message = e.what();
    EXPECT_EQ(message.rfind(start, 0), 0u) << message;
    EXPECT_GT(message.size(), start.size()) << "no reason given";
  }
  EXPECT_EQ(SpooledJobs(q.spool), before);
}

TEST(Win32EnvTest, PrintingGoesOnOverMoreSheetsWhenAPageIsTallerThanTheSheet) {
  TestQueues q = Queues();
  if (q.named.empty() || q.spool.empty())
    GTEST_SKIP() << "no print queue: the CTest fixtures (cmake/WineTests.cmake) set VEXA_TEST_PRINTER and VEXA_TEST_PRINT_SPOOL";
  // 150 lines 8.4 pt apart: 1260 pt, taller than any sheet the queue offers
  // (A4 and Letter are under 850 pt).
  TextPage page = Receipt()[0];
  page.lines.clear();
  char text[32];
  for (int i = 1; i <= 150; ++i) {
    std::snprintf(text, sizeof text, "LINHA %03d", i);
    page.lines.push_back(text);
  }
  page.heightPt = 11.34 + 22.68 + 7.0 + 149 * 8.4;
  page.firstBaselineY = page.heightPt - 11.34 - 0.8 * 7.0;
  auto before = SpooledJobs(q.spool);
  ASSERT_NO_THROW(env()->PrintPages(q.named, u"Comprovante TEF", {page}));
  std::u16string job = NewJob(q.spool, before);
  ASSERT_FALSE(job.empty()) << "no job reached the spool " << ToUtf8(q.spool);
  std::string ps = FinishedJob(job);
  auto sheets = DrawnPages(ps);
  ASSERT_GE(sheets.size(), 2u);
  std::vector<std::string> drawn;
  for (const auto& sheet : sheets) {
    ASSERT_FALSE(sheet.empty());
    // Each sheet starts at the page's top margin.
    EXPECT_EQ(sheet.front().y, sheets[0].front().y);
    for (const auto& line : sheet) drawn.push_back(line.text);
  }
  EXPECT_EQ(drawn, page.lines);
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

TEST(Win32EnvTest, HmacSha256OfRfc4231) {
  struct Case {
    std::string key, data, hex;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // A key longer than a block is hashed first.
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexLower(env()->HmacSha256(c.key, c.data)), c.hex) << c.data;
}

}  // namespace
}  // namespace vexa::platform
