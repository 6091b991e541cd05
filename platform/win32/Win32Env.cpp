// The Win32 Env: kernel32 for files, time and threads, mpr for the UNC form of
// mapped drives, the NLS calls for regional formats and case mapping, BCrypt
// for MD5, DPAPI for secrets at rest, GDI and the spooler for printing,
// user32 for operator dialogs.
//
// wchar_t is 16 bits on Windows: std::u16string and the W calls share their
// code units, so paths and texts pass by a plain cast.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: the headers below rely on its types.
#include <bcrypt.h>
#include <dpapi.h>
#include <winnetwk.h>
#include <winspool.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Env.h"
#include "platform/Text.h"
#include "platform/win32/SystemMessage.h"
#include "platform/win32/Win32Handle.h"
#include "platform/win32/Win32Formats.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the W calls take UTF-16 code units");

namespace vexa::platform {
namespace {

const wchar_t* W(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
std::u16string U(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }
std::u16string U(const wchar_t* text, size_t size) { return {reinterpret_cast<const char16_t*>(text), size}; }

// The Portuguese sentence for an error code, with the code.
std::string SystemText(DWORD code) {
  std::string out = ToUtf8(SystemMessageText(code));
  return (out.empty() ? "erro do Windows" : out) + " (código " + std::to_string(code) + ")";
}

std::string LastErrorText() { return SystemText(::GetLastError()); }

[[noreturn]] void Fail(const std::string& what, const std::u16string& path, DWORD code) {
  throw EnvError("não foi possível " + what + " " + ToUtf8(path) + ": " + SystemText(code));
}

class SrwProcessLock : public ProcessLock {
 public:
  void Lock() override { ::AcquireSRWLockExclusive(&lock_); }
  void Unlock() override { ::ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

// LockFileEx locks on a lock file's handle: two handles of one file
// exclude each other inside one process too; the system drops the locks
// when the handle is closed or the process ends.
class Win32ByteLockFile : public ByteLockFile {
 public:
  Win32ByteLockFile(HANDLE h, std::u16string path) : h_(h), path_(std::move(path)) {}
  ~Win32ByteLockFile() override { ::CloseHandle(h_); }

  bool Lock(std::uint64_t index, bool wait) override {
    OVERLAPPED at = At(index);
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (::LockFileEx(h_, flags, 0, 1, 0, &at)) return true;
    const DWORD code = ::GetLastError();
    if (!wait && code == ERROR_LOCK_VIOLATION) return false;
    Fail("lock", path_, code);
  }

  void Unlock(std::uint64_t index) override {
    OVERLAPPED at = At(index);
    if (!::UnlockFileEx(h_, 0, 1, 0, &at)) Fail("unlock", path_, ::GetLastError());
  }

 private:
  static OVERLAPPED At(std::uint64_t index) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(index & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(index >> 32);
    return at;
  }

  HANDLE h_;
  std::u16string path_;
};

// Writes `bytes` at the end of the file, each chunk at the end as it is
// then, also when another process appends meanwhile.
bool AppendAll(HANDLE h, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    OVERLAPPED end{};
    end.Offset = 0xFFFFFFFF;
    end.OffsetHigh = 0xFFFFFFFF;
    if (!::WriteFile(h, bytes.data() + done, chunk, &written, &end)) return false;
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    done += written;
  }
  return true;
}

bool WriteAll(HANDLE h, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) return false;
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    done += written;
  }
  return true;
}

// Opens the path for each append (AppendToFile). A handle held between
// appends would keep a file deleted by someone else alive, unnamed or
// "delete pending", until it closes, and not every system tells a handle's
// holder that its file was deleted: the appends would be lost.
class Win32AppendableFile : public AppendableFile {
 public:
  Win32AppendableFile(Env* env, std::u16string path) : env_(env), path_(std::move(path)) {
    env_->AppendToFile(path_, std::string());
  }
  void Append(const std::string& bytes) override { env_->AppendToFile(path_, bytes); }

 private:
  Env* const env_;
  const std::u16string path_;
};

// GetLocaleInfoEx of the user's locale; empty when the locale has no value.
std::u16string LocaleText(LCTYPE type) {
  wchar_t buffer[128];
  int n = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buffer, 128);
  return n > 1 ? U(buffer, static_cast<size_t>(n - 1)) : std::u16string();
}

// Closes a BCrypt algorithm provider or hash object.
struct BcryptHash {
  BCRYPT_HASH_HANDLE h = nullptr;
  ~BcryptHash() {
    if (h != nullptr) ::BCryptDestroyHash(h);
  }
};

// Optional entropy mixed into every DPAPI blob of this library, so that a
// blob protected by another program of the same user is not taken as ours.
constexpr char kSecretEntropy[] = "Vexa secret v1";

// --- the input dialog ----------------------------------------------------------

constexpr WORD kPromptId = 100;
constexpr WORD kEditId = 101;

// State shared with the dialog procedure.
struct InputState {
  const std::u16string* prompt;
  std::u16string* value;
};

INT_PTR CALLBACK InputDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* state = reinterpret_cast<InputState*>(lParam);
      ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      ::SetDlgItemTextW(dialog, kPromptId, W(*state->prompt));
      ::SetDlgItemTextW(dialog, kEditId, W(*state->value));
      HWND edit = ::GetDlgItem(dialog, kEditId);
      ::SendMessageW(edit, EM_SETSEL, 0, -1);
      ::SetFocus(edit);
      ::SetForegroundWindow(dialog);
      return FALSE;  // focus set here
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        auto* state = reinterpret_cast<InputState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
        HWND edit = ::GetDlgItem(dialog, kEditId);
        int length = ::GetWindowTextLengthW(edit);
        std::vector<wchar_t> text(static_cast<size_t>(length) + 1);
        int n = ::GetWindowTextW(edit, text.data(), length + 1);
        *state->value = U(text.data(), static_cast<size_t>(n));
        ::EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        ::EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

// Builds a DLGTEMPLATE in memory: words aligned as the dialog manager reads
// them (DWORD alignment before each item).
class DialogTemplate {
 public:
  void Header(DWORD style, short cx, short cy, const std::u16string& caption, WORD items) {
    DLGTEMPLATE t{};
    t.style = style;
    t.cdit = items;
    t.cx = cx;
    t.cy = cy;
    Raw(&t, sizeof t);
    Word(0);  // no menu
    Word(0);  // default class
    Text(caption);
    Word(9);  // DS_SETFONT point size
    Text(u"MS Shell Dlg");
  }

  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom,
            const std::u16string& text) {
    Align();
    DLGITEMTEMPLATE item{};
    item.style = style | WS_CHILD | WS_VISIBLE;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.id = id;
    Raw(&item, sizeof item);
    Word(0xFFFF);
    Word(classAtom);
    Text(text);
    Word(0);  // no creation data
  }

  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(data_.data()); }

 private:
  void Raw(const void* p, size_t n) {
    auto* b = static_cast<const WORD*>(p);
    data_.insert(data_.end(), b, b + n / sizeof(WORD));
  }
  void Word(WORD w) { data_.push_back(w); }
  void Text(const std::u16string& s) {
    for (char16_t c : s) data_.push_back(static_cast<WORD>(c));
    data_.push_back(0);
  }
  void Align() {
    if (data_.size() % 2 != 0) data_.push_back(0);
  }
  std::vector<WORD> data_;  // WORD storage: DWORD alignment is an even index
};

// --- printing -------------------------------------------------------------------

// The last error of a spooler or GDI call; GDI calls do not always set one.
std::string PrintErrorText() {
  DWORD code = ::GetLastError();
  return code == ERROR_SUCCESS ? "o driver da impressora não informou o motivo" : SystemText(code);
}

// Name of the user's default printer. Throws EnvError when none is set.
std::u16string DefaultPrinterName() {
  DWORD size = 0;
  ::GetDefaultPrinterW(nullptr, &size);
  std::vector<wchar_t> buffer(size + 1);
  if (size == 0 || !::GetDefaultPrinterW(buffer.data(), &size)) throw EnvError("nenhuma impressora padrão está configurada");
  return U(buffer.data());
}

// Throws EnvError with the spooler's reason when no printer is named `name`.
void CheckPrinterExists(const std::u16string& name) {
  HANDLE h = nullptr;
  if (!::OpenPrinterW(const_cast<wchar_t*>(W(name)), &h, nullptr))
    throw EnvError("impressora " + ToUtf8(name) + ": " + PrintErrorText());
  ::ClosePrinter(h);
}

// Selects a GDI object into a device context and deletes it, after putting
// the previous object back, when it goes out of scope.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), object_(object) {
    previous_ = object_ != nullptr ? ::SelectObject(dc_, object_) : nullptr;
  }
  ~SelectedObject() {
    if (previous_ != nullptr && previous_ != HGDI_ERROR) ::SelectObject(dc_, previous_);
    if (object_ != nullptr) ::DeleteObject(object_);
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;
  bool ok() const { return object_ != nullptr && previous_ != nullptr && previous_ != HGDI_ERROR; }

 private:
  HDC dc_;
  HGDIOBJ object_;
  HGDIOBJ previous_;
};

// Draws `pages` on the printer's device context `dc`, between StartPage and
// EndPage calls of its own: one sheet per page, more sheets when a page is
// taller than the device's sheet (PHYSICALHEIGHT; for a device that is not a
// printer, its VERTRES). Lines are drawn in Courier New at the page's font
// size with a 0.6 em advance, converted from points at the device's
// LOGPIXELSX/LOGPIXELSY and placed against the physical sheet (the printable
// area's offset is taken off); a margin narrower than the unprintable border
// moves the text to the printable area's edge.
// False when a GDI call fails (GetLastError may tell why); the caller then
// aborts the document. The caller owns `dc` and its StartDoc/EndDoc.
bool DrawTextPages(HDC dc, const std::vector<TextPage>& pages) {
  // Device units per point, and the unprintable border at the sheet's top
  // left: device coordinates start at the printable area.
  const double perPtX = ::GetDeviceCaps(dc, LOGPIXELSX) / 72.0;
  const double perPtY = ::GetDeviceCaps(dc, LOGPIXELSY) / 72.0;
  const int offsetX = ::GetDeviceCaps(dc, PHYSICALOFFSETX);
  const int offsetY = ::GetDeviceCaps(dc, PHYSICALOFFSETY);
  int sheetHeight = ::GetDeviceCaps(dc, PHYSICALHEIGHT);
  if (sheetHeight <= 0) sheetHeight = ::GetDeviceCaps(dc, VERTRES) + offsetY;  // not a printer
  const double sheetPt = sheetHeight / perPtY;
  // Margins narrower than the printer's unprintable border start at the
  // printable area's edge instead of losing the text's first columns or
  // the top of its first line.
  auto X = [&](double pt) { return std::max(0, static_cast<int>(std::lround(pt * perPtX)) - offsetX); };

  for (const TextPage& page : pages) {
    // Courier New with the 0.6 em advance the layout counts on.
    HFONT font = ::CreateFontW(-static_cast<int>(std::lround(page.fontSizePt * perPtY)),
                               static_cast<int>(std::lround(0.6 * page.fontSizePt * perPtX)), 0, 0, FW_NORMAL,
                               FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                               DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Courier New");
    if (font == nullptr) return false;
    // From the top edge to the first baseline, and from the last baseline
    // to the bottom edge.
    const double top = page.heightPt - page.firstBaselineY;
    const double lines = static_cast<double>(page.lines.empty() ? 0 : page.lines.size() - 1);
    const double bottom = std::max(0.0, page.firstBaselineY - lines * page.leadingPt);
    const double ascent = 0.8 * page.fontSizePt;
    const int shift = std::max(0, offsetY - static_cast<int>(std::lround((top - ascent) * perPtY)));
    auto Y = [&](double pt) { return static_cast<int>(std::lround(pt * perPtY)) - offsetY + shift; };
    if (::StartPage(dc) <= 0) {
      ::DeleteObject(font);
      return false;
    }
    {
      SelectedObject selected(dc, font);
      if (!selected.ok()) return false;
      // Every sheet starts with the device context's defaults.
      auto setUpText = [&] {
        ::SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, RGB(0, 0, 0));
      };
      setUpText();
      size_t onSheet = 0;
      for (const std::string& line : page.lines) {
        double baseline = top + static_cast<double>(onSheet) * page.leadingPt;
        if (onSheet > 0 && baseline + bottom + shift / perPtY > sheetPt) {
          // The page goes on over a new sheet: the font is chosen again.
          if (::EndPage(dc) <= 0 || ::StartPage(dc) <= 0) return false;
          ::SelectObject(dc, font);
          setUpText();
          onSheet = 0;
          baseline = top;
        }
        ++onSheet;
        if (line.empty()) continue;
        std::u16string text = FromCp1252(line);
        if (!::TextOutW(dc, X(page.x), Y(baseline), W(text), static_cast<int>(text.size()))) return false;
      }
    }
    if (::EndPage(dc) <= 0) return false;
  }
  return true;
}

// Class atoms of the predefined dialog controls.
constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kEditAtom = 0x0081;
constexpr WORD kStaticAtom = 0x0082;

class Win32Env : public Env {
 public:
  std::u16string ExecutablePath() override {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return {};
      if (n < buffer.size()) return U(buffer.data(), n);
      buffer.resize(buffer.size() * 2);
    }
  }

  std::uint32_t CurrentThreadId() override { return ::GetCurrentThreadId(); }

  void SleepMilliseconds(int milliseconds) override {
    if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
  }

  ProcessLock& GlobalLock() override {
    static SrwProcessLock lock;
    return lock;
  }

  std::int64_t ProcessId() override { return static_cast<std::int64_t>(::GetCurrentProcessId()); }
  [[noreturn]] void EndProcessNow(int code) override {
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
    ::ExitProcess(static_cast<UINT>(code));  // not reached: TerminateProcess of the own process does not return
  }

  std::u16string FullPath(const std::u16string& path) override {
    if (path.empty()) return path;
    std::u16string full = WindowsFullPath(path);
    if (full.empty()) return path;
    return UniversalName(full);
  }

  bool DirectoryExists(const std::u16string& path) override {
    if (path.empty()) return false;
    DWORD a = ::GetFileAttributesW(W(path));
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  bool FileExists(const std::u16string& path) override {
    if (path.empty()) return false;
    DWORD a = ::GetFileAttributesW(W(path));
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  bool CreateDirectories(const std::u16string& path) override {
    if (path.empty()) return false;
    std::u16string p = path;
    while (p.size() > 1 && (p.back() == u'\\' || p.back() == u'/')) p.pop_back();
    if (DirectoryExists(p)) return true;
    size_t slash = p.find_last_of(u"\\/");
    if (slash != std::u16string::npos && slash > 0) {
      std::u16string parent = p.substr(0, slash);
      // "C:" is the drive itself; "\\server\share" cannot be created.
      if (!(parent.size() == 2 && parent[1] == u':') && !DirectoryExists(parent) && !CreateDirectories(parent))
        return false;
    }
    if (!::CreateDirectoryW(W(p), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    return DirectoryExists(p);
  }

  void AppendToFile(const std::u16string& path, const std::string& bytes) override {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end,
    // also when another process appends to the same file.
    Handle file(::CreateFileW(W(path), FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) Fail("abrir", path, ::GetLastError());
    if (!WriteAll(file.get(), bytes)) Fail("gravar", path, ::GetLastError());
    if (!file.Close()) Fail("fechar", path, ::GetLastError());
  }

  void AppendToFileDurably(const std::u16string& path, const std::string& bytes) override {
    // GENERIC_WRITE, which FlushFileBuffers needs; AppendAll writes at the
    // end of the file all the same.
    Handle file(::CreateFileW(W(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) Fail("open", path, ::GetLastError());
    if (!AppendAll(file.get(), bytes)) Fail("write", path, ::GetLastError());
    if (!::FlushFileBuffers(file.get())) Fail("flush", path, ::GetLastError());
    if (!file.Close()) Fail("close", path, ::GetLastError());
  }

  std::unique_ptr<AppendableFile> OpenAppendableFile(const std::u16string& path) override {
    return std::make_unique<Win32AppendableFile>(this, path);
  }

  bool RemoveFile(const std::u16string& path) override {
    if (DirectoryExists(path)) return false;
    if (::DeleteFileW(W(path))) return true;
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  }

  std::unique_ptr<ByteLockFile> OpenByteLockFile(const std::u16string& path) override {
    HANDLE h = ::CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) Fail("open", path, ::GetLastError());
    return std::make_unique<Win32ByteLockFile>(h, path);
  }

  std::string ReadFile(const std::u16string& path) override { return *ReadFileFrom(path, 0); }

  std::optional<std::string> ReadFileFrom(const std::u16string& path, std::uint64_t offset) override {
    if (DirectoryExists(path)) throw EnvError("não foi possível ler " + ToUtf8(path) + ": é um diretório");
    Handle file(::CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) Fail("abrir", path, ::GetLastError());
    if (offset > 0) {
      LARGE_INTEGER size{};
      if (!::GetFileSizeEx(file.get(), &size)) Fail("ler", path, ::GetLastError());
      if (static_cast<std::uint64_t>(size.QuadPart) < offset) return std::nullopt;
      LARGE_INTEGER to{};
      to.QuadPart = static_cast<LONGLONG>(offset);
      if (!::SetFilePointerEx(file.get(), to, nullptr, FILE_BEGIN)) Fail("ler", path, ::GetLastError());
    }
    std::string out;
    char buffer[65536];
    for (;;) {
      DWORD n = 0;
      if (!::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) Fail("ler", path, ::GetLastError());
      if (n == 0) break;
      out.append(buffer, n);
    }
    return out;
  }

  // The temporary file is created beside the target (same volume, so the
  // rename is a metadata operation) with the directory's inherited access
  // rights; when the target exists its access list is copied onto it first,
  // so the replaced file keeps its permissions. It has one fixed name per
  // target, so a process killed during a save leaves at most that file
  // behind, and the next save reuses it. The writer's handle shares only
  // deletion: no other writer opens the file (it waits) until it has been
  // renamed away, and the rename, which opens it for deletion, still can.
  void ReplaceFileAtomically(const std::u16string& path, const std::string& bytes,
                             Durability durability) override {
    const bool flush = durability == Durability::kFlushed;
    std::u16string temp = path + u".tmp-vexa";
    Handle file(OpenTempFile(temp));
    // Not a file this process may write (read-only, another user's, being
    // deleted): a name of this save's own.
    if (!file.valid() && ::GetLastError() == ERROR_ACCESS_DENIED) file.Reset(CreateUniqueTempFile(path, temp));
    if (!file.valid()) Fail("gravar", path, ::GetLastError());
    auto fail = [&](const char* what, DWORD code) {
      DeleteThroughHandle(file.get());  // this save's own file, still held
      file.Close();
      Fail(what, path, code);
    };
    if (!WriteAll(file.get(), bytes)) fail("gravar", ::GetLastError());
    if (DWORD code = CopyAccessRights(path, file.get()); code != ERROR_SUCCESS) fail("gravar", code);
    if (flush && !::FlushFileBuffers(file.get())) fail("levar ao disco", ::GetLastError());
    DWORD flags = MOVEFILE_REPLACE_EXISTING | (flush ? MOVEFILE_WRITE_THROUGH : 0);
    if (!::MoveFileExW(W(temp), W(path), flags)) fail("substituir", ::GetLastError());
    file.Close();
  }

  LocalDateTime Now() override {
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
  }

  RegionalFormats Regional() override {
    RegionalFormats out;  // Brazilian defaults
    RegionalFormats parsed;
    if (ParseWindowsDatePattern(LocaleText(LOCALE_SSHORTDATE), parsed) &&
        ParseWindowsTimePattern(LocaleText(LOCALE_STIMEFORMAT), parsed))
      out = parsed;
    return out;
  }

  std::u16string UpperCase(const std::u16string& text) override {
    if (text.empty()) return text;
    const DWORD flags = LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING;
    int n = ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, W(text), static_cast<int>(text.size()), nullptr, 0,
                            nullptr, nullptr, 0);
    if (n <= 0) throw EnvError("não foi possível converter o texto em maiúsculas: " + LastErrorText());
    std::vector<wchar_t> out(static_cast<size_t>(n));
    n = ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, W(text), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr, 0);
    if (n <= 0) throw EnvError("não foi possível converter o texto em maiúsculas: " + LastErrorText());
    return U(out.data(), static_cast<size_t>(n));
  }

  std::string Md5(const std::string& bytes) override {
    BCRYPT_ALG_HANDLE algorithm = Md5Algorithm();
    BcryptHash hash;
    unsigned char digest[16];
    NTSTATUS status = ::BCryptCreateHash(algorithm, &hash.h, nullptr, 0, nullptr, 0, 0);
    size_t done = 0;
    while (BCRYPT_SUCCESS(status) && done < bytes.size()) {
      ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size() - done, 1u << 30));
      status = ::BCryptHashData(hash.h, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + done)), chunk, 0);
      done += chunk;
    }
    if (BCRYPT_SUCCESS(status)) status = ::BCryptFinishHash(hash.h, digest, sizeof digest, 0);
    if (!BCRYPT_SUCCESS(status)) throw EnvError("o cálculo do MD5 falhou (status " + Hex8(static_cast<DWORD>(status)) + ")");
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
  }

  std::string ProtectSecret(const std::string& plain) override {
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB entropy = Entropy();
    DATA_BLOB out{};
    if (!::CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
      throw EnvError("a cifragem do segredo falhou: " + LastErrorText());
    std::string sealed(reinterpret_cast<char*>(out.pbData), out.cbData);
    ::LocalFree(out.pbData);
    return sealed;
  }

  std::string UnprotectSecret(const std::string& sealed) override {
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
    DATA_BLOB entropy = Entropy();
    DATA_BLOB out{};
    if (!::CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
      throw EnvError("o segredo cifrado não corresponde à chave deste usuário: " + LastErrorText());
    std::string plain(reinterpret_cast<char*>(out.pbData), out.cbData);
    ::SecureZeroMemory(out.pbData, out.cbData);
    ::LocalFree(out.pbData);
    return plain;
  }

  // Draws the pages through GDI on a device context of the printer, so the
  // printer's own driver renders them: the spooler takes the job when
  // EndDoc returns.
  void PrintPages(const std::u16string& printer, const std::u16string& title,
                  const std::vector<TextPage>& pages) override {
    std::u16string name = printer.empty() ? DefaultPrinterName() : printer;
    CheckPrinterExists(name);
    HDC dc = ::CreateDCW(L"WINSPOOL", W(name), nullptr, nullptr);
    if (dc == nullptr) throw EnvError("não foi possível abrir a impressora " + ToUtf8(name) + ": " + PrintErrorText());
    DOCINFOW info{};
    info.cbSize = sizeof info;
    info.lpszDocName = W(title);
    if (::StartDocW(dc, &info) <= 0) {
      std::string reason = PrintErrorText();
      ::DeleteDC(dc);
      throw EnvError("a impressora " + ToUtf8(name) + " recusou o trabalho: " + reason);
    }
    bool drawn = DrawTextPages(dc, pages);
    std::string reason = drawn ? std::string() : PrintErrorText();
    if (drawn && ::EndDoc(dc) <= 0) {
      drawn = false;
      reason = PrintErrorText();
    }
    if (!drawn) ::AbortDoc(dc);
    ::DeleteDC(dc);
    if (!drawn) throw EnvError("a impressora " + ToUtf8(name) + " recusou o trabalho: " + reason);
  }

  bool InputBox(const std::u16string& caption, const std::u16string& prompt, std::u16string& value) override {
    DialogTemplate t;
    t.Header(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 220, 78, caption, 4);
    t.Item(SS_LEFT, 7, 7, 206, 20, kPromptId, kStaticAtom, u"");
    t.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 30, 206, 13, kEditId, kEditAtom, u"");
    t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 109, 55, 50, 15, IDOK, kButtonAtom, u"OK");
    t.Item(BS_PUSHBUTTON | WS_TABSTOP, 163, 55, 50, 15, IDCANCEL, kButtonAtom, u"Cancelar");
    std::u16string answer = value;
    InputState state{&prompt, &answer};
    INT_PTR result = ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), t.get(), ::GetActiveWindow(),
                                               InputDialogProc, reinterpret_cast<LPARAM>(&state));
    if (result != IDOK) return false;  // Cancel, closed, or no dialog could be shown (-1)
    value = answer;
    return true;
  }

  bool ConfirmOkCancel(const std::u16string& message) override {
    int answer = ::MessageBoxW(::GetActiveWindow(), W(message), L"Confirma\u00e7\u00e3o",
                               MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL | MB_SETFOREGROUND);
    return answer == IDOK;
  }

 private:
  // How long a save waits for another process saving the same file.
  static constexpr DWORD kTempWaitMs = 10000;

  // Marks the file open as `h` for deletion when its last handle closes:
  // the very file that `h` opened, whatever its name names by then.
  static bool DeleteThroughHandle(HANDLE h) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
  }

  // Opens `temp`, the fixed temporary name of a target, empty for writing,
  // sharing only deletion; waits while another writer holds it. A link, a
  // junction or a file with more than one name found there is deleted
  // through the handle that examined it (never by its name, which another
  // writer's file may hold by then), never written through.
  // INVALID_HANDLE_VALUE with the last error on failure.
  static HANDLE OpenTempFile(const std::u16string& temp) {
    const DWORD access = GENERIC_WRITE | WRITE_DAC | READ_CONTROL | DELETE;
    for (DWORD waited = 0, removed = 0;;) {
      HANDLE h = ::CreateFileW(W(temp), access, FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        if (::GetLastError() != ERROR_SHARING_VIOLATION || waited >= kTempWaitMs) return h;
        ::Sleep(5);  // another process is saving the same file
        waited += 5;
        continue;
      }
      BY_HANDLE_FILE_INFORMATION info{};
      const bool plain = ::GetFileInformationByHandle(h, &info) &&
                         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
                         info.nNumberOfLinks == 1;
      if (plain && ::SetEndOfFile(h)) return h;  // new, or left by a killed save
      DWORD code = ::GetLastError();
      const bool deleted = !plain && removed++ == 0 && DeleteThroughHandle(h);
      ::CloseHandle(h);
      if (!deleted) {
        ::SetLastError(plain ? code : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
      }
    }
  }

  // A new temporary file beside `path` with a name of its own (process and
  // tick count), named in `temp`. INVALID_HANDLE_VALUE with the last error
  // on failure.
  static HANDLE CreateUniqueTempFile(const std::u16string& path, std::u16string& temp) {
    HANDLE h = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
      temp = path + u".tmp-" + Hex(::GetCurrentProcessId()) + u"-" + Hex(::GetTickCount() + attempt);
      h = ::CreateFileW(W(temp), GENERIC_WRITE | WRITE_DAC | READ_CONTROL | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    return h;
  }

  static std::u16string Hex(DWORD value) {
    std::u16string out;
    do {
      out.insert(out.begin(), u"0123456789abcdef"[value & 15]);
      value >>= 4;
    } while (value != 0);
    return out;
  }
  static std::string Hex8(DWORD value) { return "0x" + ToUtf8(Hex(value)); }

  static DATA_BLOB Entropy() {
    return {sizeof kSecretEntropy - 1, reinterpret_cast<BYTE*>(const_cast<char*>(kSecretEntropy))};
  }

  // GetFullPathNameW: resolves "." and "..", collapses doubled delimiters and
  // turns '/' into '\'. Empty when the call fails.
  static std::u16string WindowsFullPath(const std::u16string& path) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      DWORD n = ::GetFullPathNameW(W(path), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
      if (n == 0) return {};
      if (n < buffer.size()) return U(buffer.data(), n);
      buffer.resize(n + 1);
    }
  }

  // The "\\server\share\..." form of a path on a mapped network drive; any
  // other path comes back unchanged.
  static std::u16string UniversalName(const std::u16string& full) {
    if (full.size() < 3 || full[1] != u':' || full[2] != u'\\') return full;
    std::u16string root = full.substr(0, 3);
    if (::GetDriveTypeW(W(root)) != DRIVE_REMOTE) return full;
    std::vector<BYTE> buffer(1024);
    for (int attempt = 0; attempt < 2; ++attempt) {
      DWORD size = static_cast<DWORD>(buffer.size());
      DWORD rc = ::WNetGetUniversalNameW(W(full), UNIVERSAL_NAME_INFO_LEVEL, buffer.data(), &size);
      if (rc == NO_ERROR) {
        auto* info = reinterpret_cast<UNIVERSAL_NAME_INFOW*>(buffer.data());
        return info->lpUniversalName != nullptr ? U(info->lpUniversalName) : full;
      }
      if (rc != ERROR_MORE_DATA) return full;  // not connected, no network: keep the drive form
      buffer.resize(size);
    }
    return full;
  }

  // Copies the access list of `path`, when it exists, onto `target`.
  // ERROR_SUCCESS when copied or when there is nothing to copy.
  static DWORD CopyAccessRights(const std::u16string& path, HANDLE target) {
    DWORD needed = 0;
    const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
    if (::GetFileSecurityW(W(path), what, nullptr, 0, &needed)) return ERROR_SUCCESS;
    DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
    if (code != ERROR_INSUFFICIENT_BUFFER) return code;
    std::vector<BYTE> descriptor(needed);
    if (!::GetFileSecurityW(W(path), what, descriptor.data(), needed, &needed)) return ::GetLastError();
    if (!::SetKernelObjectSecurity(target, what, descriptor.data())) return ::GetLastError();
    return ERROR_SUCCESS;
  }

  static BCRYPT_ALG_HANDLE Md5Algorithm() {
    static BCRYPT_ALG_HANDLE algorithm = [] {
      BCRYPT_ALG_HANDLE h = nullptr;
      if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&h, BCRYPT_MD5_ALGORITHM, nullptr, 0))) h = nullptr;
      return h;
    }();
    if (algorithm == nullptr) throw EnvError("o MD5 não está disponível");
    return algorithm;
  }

 public:
  std::string HmacSha256(const std::string& key, const std::string& bytes) override {
    static BCRYPT_ALG_HANDLE algorithm = [] {
      BCRYPT_ALG_HANDLE h = nullptr;
      if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                        BCRYPT_ALG_HANDLE_HMAC_FLAG)))
        h = nullptr;
      return h;
    }();
    if (algorithm == nullptr) throw EnvError("o HMAC-SHA-256 não está disponível");
    if (key.size() > 0xFFFFFFFFu) throw EnvError("a chave do HMAC-SHA-256 é longa demais");
    BcryptHash hash;
    unsigned char mac[32];
    NTSTATUS status = ::BCryptCreateHash(algorithm, &hash.h, nullptr, 0,
                                         reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
                                         static_cast<ULONG>(key.size()), 0);
    size_t done = 0;
    while (BCRYPT_SUCCESS(status) && done < bytes.size()) {
      ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size() - done, 1u << 30));
      status = ::BCryptHashData(hash.h, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + done)), chunk, 0);
      done += chunk;
    }
    if (BCRYPT_SUCCESS(status)) status = ::BCryptFinishHash(hash.h, mac, sizeof mac, 0);
    if (!BCRYPT_SUCCESS(status))
      throw EnvError("o cálculo do HMAC-SHA-256 falhou (status " + Hex8(static_cast<DWORD>(status)) + ")");
    return std::string(reinterpret_cast<char*>(mac), sizeof mac);
  }
};

}  // namespace

Env* DefaultEnv() {
  static Win32Env env;
  return &env;
}

}  // namespace vexa::platform
