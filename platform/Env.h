// The operating system as the library sees it.
//
// Every call the core makes to the operating system goes through an Env, in
// the manner of LevelDB's Env: one per platform (posix/, win32/; the build puts
// its platform's into vexa_platform, which so defines DefaultEnv()); tests
// substitute their own through ScopedEnv or derive from EnvWrapper.
//
// Paths are UTF-16 text. On POSIX they are converted to UTF-8 at the system
// call. No method is thread-safe unless it says so; the library runs on the
// caller's thread.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/TextPage.h"

namespace vexa::platform {

// A local calendar date and time, to the millisecond.
struct LocalDateTime {
  int year = 0;
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// The user's regional settings for dates and times.
struct RegionalFormats {
  char16_t dateSeparator = u'/';
  char16_t timeSeparator = u':';
  // Short date pattern with d/m/y letters and '/' standing for the separator,
  // e.g. "dd/mm/yyyy"; long time pattern, e.g. "hh:nn:ss".
  std::u16string shortDateFormat = u"dd/mm/yyyy";
  std::u16string longTimeFormat = u"hh:nn:ss";
};

// A lock shared by the whole process.
class ProcessLock {
 public:
  virtual ~ProcessLock() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// A lock file held open, on whose single bytes exclusive locks are taken
// and freed with no further file-system call. Each lock is shared between
// processes and held until it is freed, this object is destroyed or the
// process ends, however it ends (a killed process holds nothing). Locks
// taken through two objects of one file exclude each other also inside one
// process; a byte locked twice through the same object is the caller's
// error.
class ByteLockFile {
 public:
  // Frees every lock taken through this object.
  virtual ~ByteLockFile() = default;
  // Takes the lock of byte `index`. With `wait` blocks until it is free and
  // returns true; without it returns false at once when another holder has
  // it. Throws EnvError when the lock cannot be tried.
  virtual bool Lock(std::uint64_t index, bool wait) = 0;
  // Frees the lock of byte `index` taken through this object.
  virtual void Unlock(std::uint64_t index) = 0;
};

// A file that bytes are appended to, line by line: what a log uses. On
// POSIX it is held open, so that each append costs one write and no path
// lookup; on Windows each append opens the path. Several holders, in one
// process or in several, may append to the same file; each append lands
// whole at its end. Others may read, rename or remove the file while it is
// held. A file removed while held is created again at its path by the next
// append.
class AppendableFile {
 public:
  // Closes the file.
  virtual ~AppendableFile() = default;
  // Appends `bytes` at the end of the file in one write (the system holds
  // them once it returns: a killed process keeps them). Throws EnvError when
  // the file cannot be written or opened again.
  virtual void Append(const std::string& bytes) = 0;
};

// Raised by the Env when an operating-system call fails. The message is a
// readable UTF-8 sentence naming the path involved.
class EnvError : public std::exception {
 public:
  explicit EnvError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class Env {
 public:
  virtual ~Env() = default;

  // --- process ---------------------------------------------------------
  // Full file name of the host process's executable.
  virtual std::u16string ExecutablePath() = 0;
  // Identifier of the calling thread, as the operating system numbers it.
  virtual std::uint32_t CurrentThreadId() = 0;
  // Blocks the calling thread; a count of zero or below returns at once.
  virtual void SleepMilliseconds(int milliseconds) = 0;
  // The process-wide lock, created on first use; never null.
  virtual ProcessLock& GlobalLock() = 0;
  // Identifier of this process, as the operating system numbers it.
  virtual std::int64_t ProcessId() = 0;
  // Ends this process at once with exit code `code`, as a power loss would:
  // no destructor, no exit handler, no flush of any buffer. What was handed
  // to the operating system before (a completed file write) stays.
  [[noreturn]] virtual void EndProcessNow(int code) = 0;

  // --- files and directories --------------------------------------------
  // Absolute, normalised form of `path`: relative paths are taken against
  // the working directory, "." and ".." resolved, doubled delimiters
  // collapsed. A trailing delimiter is kept.
  virtual std::u16string FullPath(const std::u16string& path) = 0;
  virtual bool DirectoryExists(const std::u16string& path) = 0;
  virtual bool FileExists(const std::u16string& path) = 0;
  // Creates `path` with every missing parent; true when it exists afterwards.
  virtual bool CreateDirectories(const std::u16string& path) = 0;
  // Appends `bytes` at the end of the file, creating it when missing.
  // Throws EnvError when the file cannot be opened, written or closed.
  virtual void AppendToFile(const std::u16string& path, const std::string& bytes) = 0;
  // AppendToFile, then flushes the file to stable storage (and, when the
  // call created it, its directory) before returning: the bytes survive a
  // power loss once the call returns. Throws EnvError as AppendToFile does,
  // and when the flush fails.
  virtual void AppendToFileDurably(const std::u16string& path, const std::string& bytes) = 0;
  // Opens `path` for appending, creating it when missing; never null.
  // Throws EnvError when the file cannot be opened.
  virtual std::unique_ptr<AppendableFile> OpenAppendableFile(const std::u16string& path) = 0;
  // Removes the file; true when no file is left at `path` (also when there
  // was none). A directory is never removed.
  virtual bool RemoveFile(const std::u16string& path) = 0;
  // Opens the lock file `path` for byte locks, creating it (readable and
  // writable by its owner only) when it is missing; never null. Throws
  // EnvError when the file cannot be opened.
  virtual std::unique_ptr<ByteLockFile> OpenByteLockFile(const std::u16string& path) = 0;
  // Reads the whole file. Throws EnvError when it cannot be read (missing,
  // a directory, no permission).
  virtual std::string ReadFile(const std::u16string& path) = 0;
  // Reads the file from byte `offset` to its end (empty when it ends at
  // `offset`); std::nullopt when the file is shorter than `offset`. Lets a
  // reader of a file that is only appended to take just the new bytes.
  // Throws EnvError as ReadFile does.
  virtual std::optional<std::string> ReadFileFrom(const std::u16string& path, std::uint64_t offset) = 0;
  // How hard ReplaceFileAtomically works to survive a power loss.
  enum class Durability {
    // Flushed to disk before the rename, and the directory after it: the
    // new content survives a power loss once the call returns.
    kFlushed,
    // Not flushed: a crash of the process still leaves the old or the new
    // content, a power loss may leave the old one. For files that can be
    // made again (exported receipts).
    kNotFlushed,
  };
  // Replaces the file's content so that a crash leaves either the old or the
  // new content, never a mix: writes a temporary file beside it and renames
  // it over the old one. The temporary file has one fixed name per file
  // (the file's name followed by ".tmp-vexa"; a name of the save's own when
  // another user's file holds that one), which saves of the same file take
  // in turn (a save waits for another one in progress): a process
  // killed during a save leaves at most that one file behind, and the next
  // save reuses it; the first save of a process in a directory also removes
  // the temporary files there that no process holds (left behind by
  // processes killed while saving other files). A new file is created readable and writable by its
  // owner only; an existing file keeps its permissions. Throws EnvError on
  // failure, leaving the old file as it was.
  virtual void ReplaceFileAtomically(const std::u16string& path, const std::string& bytes,
                                     Durability durability = Durability::kFlushed) = 0;

  // --- time ----------------------------------------------------------------
  virtual LocalDateTime Now() = 0;
  virtual RegionalFormats Regional() = 0;

  // --- text ----------------------------------------------------------------
  // Upper case of `text` under the user's locale (full Unicode mapping).
  virtual std::u16string UpperCase(const std::u16string& text) = 0;

  // --- digests and secrets ---------------------------------------------------
  // The 16-byte MD5 digest of `bytes`.
  virtual std::string Md5(const std::string& bytes) = 0;
  // Encrypts `plain` with the current user's key (authenticated encryption).
  // Throws EnvError when the key cannot be made or read.
  virtual std::string ProtectSecret(const std::string& plain) = 0;
  // Reverses ProtectSecret. Throws EnvError when `sealed` was not made with
  // this user's key or was altered.
  virtual std::string UnprotectSecret(const std::string& sealed) = 0;

  // --- printing ----------------------------------------------------------------
  // Prints `pages` (not empty) in order as one job named `title` on the
  // printer named `printer` (empty: the default printer). Each page starts
  // on a new sheet; a page taller than the printer's sheet goes on over
  // more sheets. The job has been handed to the system's spooler when the
  // call returns. Throws EnvError with the system's reason when there is no
  // such printer (or no default one), or the printer or spooler refuses
  // the job; nothing is printed then.
  virtual void PrintPages(const std::u16string& printer, const std::u16string& title,
                          const std::vector<TextPage>& pages) = 0;

  // --- operator dialogs ----------------------------------------------------------
  // Modal input box. Returns true and the typed text in `value` when the
  // operator confirms; false when the operator cancels or no operator can be
  // asked. `value` holds the initial text on entry.
  virtual bool InputBox(const std::u16string& caption, const std::u16string& prompt,
                        std::u16string& value) = 0;
  // Modal OK/Cancel confirmation; true for OK. False on Cancel, on close and
  // when no operator can be asked.
  virtual bool ConfirmOkCancel(const std::u16string& message) = 0;

  // --- keyed digests -------------------------------------------------------------
  // The 32-byte HMAC-SHA-256 (RFC 2104, FIPS 180-4) of `bytes` under `key`
  // (any length, empty included). Throws EnvError when the system's
  // cryptography cannot compute it.
  virtual std::string HmacSha256(const std::string& key, const std::string& bytes) = 0;
};

// The Env of this platform; lives for the whole process.
Env* DefaultEnv();

// The Env the library uses now: the one installed by the innermost live
// ScopedEnv, else DefaultEnv().
Env* CurrentEnv();

// Installs `env` as CurrentEnv() for the lifetime of this object. `env` is
// not owned and must outlive it. Meant for tests and embedding hosts.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env* env);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

// Forwards every call to another Env; derive from it to change a few calls.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  std::u16string ExecutablePath() override { return target_->ExecutablePath(); }
  std::uint32_t CurrentThreadId() override { return target_->CurrentThreadId(); }
  void SleepMilliseconds(int ms) override { target_->SleepMilliseconds(ms); }
  ProcessLock& GlobalLock() override { return target_->GlobalLock(); }
  std::int64_t ProcessId() override { return target_->ProcessId(); }
  [[noreturn]] void EndProcessNow(int code) override {
    target_->EndProcessNow(code);
    std::abort();  // not reached: the target ends the process
  }
  std::u16string FullPath(const std::u16string& p) override { return target_->FullPath(p); }
  bool DirectoryExists(const std::u16string& p) override { return target_->DirectoryExists(p); }
  bool FileExists(const std::u16string& p) override { return target_->FileExists(p); }
  bool CreateDirectories(const std::u16string& p) override { return target_->CreateDirectories(p); }
  void AppendToFile(const std::u16string& p, const std::string& b) override { target_->AppendToFile(p, b); }
  void AppendToFileDurably(const std::u16string& p, const std::string& b) override {
    target_->AppendToFileDurably(p, b);
  }
  std::unique_ptr<AppendableFile> OpenAppendableFile(const std::u16string& p) override {
    return target_->OpenAppendableFile(p);
  }
  bool RemoveFile(const std::u16string& p) override { return target_->RemoveFile(p); }
  std::unique_ptr<ByteLockFile> OpenByteLockFile(const std::u16string& p) override {
    return target_->OpenByteLockFile(p);
  }
  std::string ReadFile(const std::u16string& p) override { return target_->ReadFile(p); }
  std::optional<std::string> ReadFileFrom(const std::u16string& p, std::uint64_t offset) override {
    return target_->ReadFileFrom(p, offset);
  }
  void ReplaceFileAtomically(const std::u16string& p, const std::string& b, Durability d) override {
    target_->ReplaceFileAtomically(p, b, d);
  }
  LocalDateTime Now() override { return target_->Now(); }
  RegionalFormats Regional() override { return target_->Regional(); }
  std::u16string UpperCase(const std::u16string& t) override { return target_->UpperCase(t); }
  std::string Md5(const std::string& b) override { return target_->Md5(b); }
  std::string ProtectSecret(const std::string& p) override { return target_->ProtectSecret(p); }
  std::string UnprotectSecret(const std::string& s) override { return target_->UnprotectSecret(s); }
  void PrintPages(const std::u16string& printer, const std::u16string& title,
                  const std::vector<TextPage>& pages) override {
    target_->PrintPages(printer, title, pages);
  }
  bool InputBox(const std::u16string& c, const std::u16string& p, std::u16string& v) override {
    return target_->InputBox(c, p, v);
  }
  bool ConfirmOkCancel(const std::u16string& m) override { return target_->ConfirmOkCancel(m); }
  std::string HmacSha256(const std::string& k, const std::string& b) override { return target_->HmacSha256(k, b); }

 private:
  Env* target_;
};

}  // namespace vexa::platform
