// The POSIX Env: Linux system calls; ICU for case mapping, OpenSSL's
// libcrypto for MD5 and secrets at rest and CUPS for printing, each loaded
// when first needed (platform/posix/LibIcu.h, LibCrypto.h, CupsPrinter.h);
// the controlling terminal for operator dialogs.
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/Env.h"
#include "platform/PdfWriter.h"
#include "platform/Text.h"
#include "platform/posix/CupsPrinter.h"
#include "platform/posix/LibCrypto.h"
#include "platform/posix/LibIcu.h"
#include "platform/posix/SaveStepHook.h"

namespace vexa::platform {
namespace {

// getpid() enters the kernel on every call, and stamped lines ask for it
// per line: the id is kept, and forgotten in a child made by fork().
std::atomic<pid_t> g_pidKept{0};

void ForgetPidKept() { g_pidKept.store(0, std::memory_order_relaxed); }

pid_t ProcessIdKept() {
  pid_t pid = g_pidKept.load(std::memory_order_relaxed);
  if (pid != 0) return pid;
  static std::once_flag atFork;
  std::call_once(atFork, [] { ::pthread_atfork(nullptr, nullptr, ForgetPidKept); });
  pid = ::getpid();
  g_pidKept.store(pid, std::memory_order_relaxed);
  return pid;
}

std::string Native(const std::u16string& path) { return ToUtf8(path); }

// The reason for a failed system call, in Portuguese, with its errno code
// (the C library's own texts follow the locale, often English).
std::string ErrnoText(int code) {
  struct Known {
    int code;
    const char* text;
  };
  static constexpr Known kKnown[] = {
      {ENOENT, "arquivo ou diretório inexistente"},
      {EACCES, "permissão negada"},
      {EPERM, "operação não permitida"},
      {ENOSPC, "não há espaço no disco"},
      {EDQUOT, "a cota de disco foi excedida"},
      {EROFS, "o sistema de arquivos é somente leitura"},
      {EISDIR, "é um diretório"},
      {ENOTDIR, "um componente do caminho não é um diretório"},
      {EEXIST, "o arquivo já existe"},
      {EBUSY, "o arquivo está em uso por outro processo"},
      {EIO, "erro de entrada e saída"},
      {EFBIG, "o arquivo é grande demais"},
      {EMFILE, "há arquivos abertos demais"},
      {ENFILE, "há arquivos abertos demais no sistema"},
      {ENAMETOOLONG, "o nome do arquivo é longo demais"},
      {ELOOP, "há links simbólicos demais no caminho"},
      {ENOMEM, "não há memória suficiente"},
      {EINVAL, "argumento inválido"},
      {EXDEV, "o destino está em outro sistema de arquivos"},
      {ENXIO, "dispositivo inexistente"},
  };
  for (const auto& k : kKnown)
    if (k.code == code) return std::string(k.text) + " (errno " + std::to_string(code) + ")";
  return "erro do sistema (errno " + std::to_string(code) + ")";
}

std::string ErrnoText() { return ErrnoText(errno); }

class PthreadLock : public ProcessLock {
 public:
  void Lock() override { pthread_mutex_lock(&mutex_); }
  void Unlock() override { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

// Closes a file descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now; returns false when close() reports an error.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }
  // Gives the descriptor up to the caller, who closes it.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// O_APPEND: appends from several holders never overwrite each other. Before
// each append an fstat on the descriptor (no path lookup) tells whether the
// file was removed (no link left); the path is then opened again.
class PosixAppendableFile : public AppendableFile {
 public:
  explicit PosixAppendableFile(std::string native) : native_(std::move(native)), fd_(Open(native_)) {}
  ~PosixAppendableFile() override { ::close(fd_); }

  void Append(const std::string& bytes) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_nlink == 0) {
      ::close(fd_);
      fd_ = -1;
      fd_ = Open(native_);
    }
    if (!WriteAll(fd_, bytes)) throw EnvError("não foi possível gravar " + native_ + ": " + ErrnoText());
  }

 private:
  static int Open(const std::string& native) {
    const int fd = ::open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw EnvError("não foi possível abrir " + native + ": " + ErrnoText());
    return fd;
  }

  const std::string native_;
  int fd_;
};

// Flushes the directory that holds `file`, so that a rename or link into it
// survives a power loss.
void FlushDirectoryOf(const std::string& file) {
  std::string dir = file.substr(0, file.find_last_of('/') + 1);
  Fd dirFd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
}

// Creates a new file from `pattern`, whose last six "X" mkstemp replaces,
// readable and writable by its owner only; `pattern` receives the name.
// Returns -1 with errno set on failure.
int CreateUniqueFile(std::string& pattern) {
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  pattern = name.data();
  return fd;
}

// The temporary file of a save, beside its target: one fixed name per
// target, so that a process killed during a save leaves at most this one
// file behind, and the next save of the target reuses it and renames it away.
constexpr char kTempSuffix[] = ".tmp-vexa";
// How long a save waits for other processes saving the same file.
constexpr auto kTempLockWait = std::chrono::seconds(10);

bool IsOtherUsersFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid != ::geteuid(); }

std::function<void(SaveStep, const std::string&)>& SaveHook() {
  static std::function<void(SaveStep, const std::string&)> hook;
  return hook;
}

void AtSaveStep(SaveStep step, const std::string& temp) {
  if (const auto& hook = SaveHook()) hook(step, temp);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when `name` names the file whose status is `file`.
bool StillNamed(const std::string& name, const struct stat& file) {
  struct stat named {};
  return ::lstat(name.c_str(), &named) == 0 && SameFile(named, file);
}

std::string DirectoryOf(const std::string& file) {
  const size_t slash = file.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

// Removes what sits at `name` when it is not a plain file (a symbolic link,
// a FIFO, a device). Such an entry holds no lock, so the processes that
// remove one take the directory's lock in turn and remove the entry only
// when it still is not a plain file: one that another remover already
// removed, and that a writer's new temporary file replaced, is left alone.
// Returns 0, or -1 with errno set.
int RemoveNonPlainEntry(const std::string& name) {
  Fd dir(::open(DirectoryOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return -1;
  while (::flock(dir.get(), LOCK_EX) != 0)
    if (errno != EINTR) return -1;
  struct stat there {};
  if (::lstat(name.c_str(), &there) != 0) return errno == ENOENT ? 0 : -1;
  if (S_ISREG(there.st_mode)) return 0;
  return ::unlink(name.c_str()) == 0 || errno == ENOENT ? 0 : -1;
}

// Opens `name`, the fixed temporary name of a target, empty for writing and
// locked: every writer takes the lock (flock) before it writes and keeps it
// until it has renamed the file away, so two writers never write the file
// at once, and a writer that waited never writes a file that the other one
// renamed away meanwhile. A name is only ever removed or renamed by the
// process that holds the lock of the file it names (or, for what holds no
// lock, as RemoveNonPlainEntry does), so a writer's file stays at the name
// until that writer renames it. A symbolic link, a FIFO or anything else
// that is not a plain file, and a file with more than one name, found at
// `name` is removed, never followed or written through. Returns -1 with
// errno set on failure; errno EEXIST when a plain file of another user
// holds the name (it is left alone: it may be that user's save in
// progress).
int OpenLockedTemp(const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + kTempLockWait;
  while (std::chrono::steady_clock::now() < deadline) {
    Fd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    const int openError = errno;
    AtSaveStep(SaveStep::kTempOpened, name);
    struct stat opened {};
    if (fd.get() < 0) {
      if (openError != ELOOP && openError != ENXIO) {  // not a link nor a FIFO without reader
        struct stat there {};
        errno = ::lstat(name.c_str(), &there) == 0 && IsOtherUsersFile(there) ? EEXIST : openError;
        return -1;
      }
      if (RemoveNonPlainEntry(name) != 0) return -1;
      continue;
    }
    if (::fstat(fd.get(), &opened) != 0) return -1;
    if (IsOtherUsersFile(opened)) {
      errno = EEXIST;
      return -1;
    }
    if (!S_ISREG(opened.st_mode)) {
      fd.Close();
      if (RemoveNonPlainEntry(name) != 0) return -1;
      continue;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return -1;
      ::usleep(2000);  // another process is saving the same file
      continue;
    }
    // Under the lock: the file may have been renamed away (and even replaced
    // since) by the writer that held the lock before; then the name holds
    // another file, not this process's to touch.
    if (::fstat(fd.get(), &opened) != 0) return -1;
    if (!StillNamed(name, opened)) continue;
    if (opened.st_nlink != 1) {  // another name links to it
      if (::unlink(name.c_str()) != 0 && errno != ENOENT) return -1;
      continue;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (::ftruncate(fd.get(), 0) != 0 || flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
      return -1;
    return fd.Release();
  }
  errno = EBUSY;
  return -1;
}

// Removes the files in `dir` whose names `isTemporary` accepts and whose
// lock is free: temporary files that a process killed while it wrote them
// left behind. A file that another process is writing holds its lock and
// stays, and so does anything that is not a plain file of this user. A
// file is removed under its lock, and only while the name still names it;
// a writer that opened it meanwhile finds the name gone and starts anew.
void RemoveStaleTemporaryFiles(const std::string& dir, const std::function<bool(const std::string&)>& isTemporary) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (!isTemporary(name)) continue;
    const std::string path = dir + "/" + name;
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // being written
    if (StillNamed(path, st)) ::unlink(path.c_str());
  }
}

// Runs RemoveStaleTemporaryFiles on `dir` once in the process's life for
// each `dir` and `kind` of temporary file.
void RemoveStaleTemporaryFilesOnce(const std::string& dir, const std::string& kind,
                                   const std::function<bool(const std::string&)>& isTemporary) {
  static std::mutex mutex;
  static std::set<std::string> done;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!done.insert(kind + '\0' + dir).second) return;
  }
  RemoveStaleTemporaryFiles(dir, isTemporary);
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
// Open file description locks (F_OFD_SETLK): they belong to the open file,
// so two descriptors of one file exclude each other inside one process too,
// and the system drops them when the descriptor is closed or the process
// ends.
class PosixByteLockFile : public ByteLockFile {
 public:
  PosixByteLockFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixByteLockFile() override { ::close(fd_); }

  bool Lock(std::uint64_t index, bool wait) override {
    struct flock fl = Range(index, F_WRLCK);
    while (::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0) {
      if (errno == EINTR) continue;
      if (!wait && (errno == EAGAIN || errno == EACCES)) return false;
      throw EnvError("não foi possível travar " + path_ + ": " + ErrnoText());
    }
    return true;
  }

  void Unlock(std::uint64_t index) override {
    struct flock fl = Range(index, F_UNLCK);
    if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) throw EnvError("não foi possível destravar " + path_ + ": " + ErrnoText());
  }

 private:
  static struct flock Range(std::uint64_t index, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(index);
    fl.l_len = 1;
    return fl;
  }

  int fd_;
  std::string path_;
};

// Translates a strftime date pattern such as "%d/%m/%Y" into the
// "dd/mm/yyyy" form with '/' standing for the separator.
bool ParseDatePattern(const std::string& fmt, RegionalFormats& out) {
  std::u16string pattern;
  char16_t separator = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == '%' && i + 1 < fmt.size()) {
      char c = fmt[++i];
      if (c == 'd' || c == 'e') pattern += u"dd";
      else if (c == 'm') pattern += u"mm";
      else if (c == 'Y') pattern += u"yyyy";
      else if (c == 'y') pattern += u"yy";
      else return false;
    } else {
      if (separator == 0) separator = static_cast<char16_t>(static_cast<unsigned char>(fmt[i]));
      pattern += u'/';
    }
  }
  if (separator == 0 || pattern.size() < 8) return false;
  out.dateSeparator = separator;
  out.shortDateFormat = pattern;
  return true;
}

bool ParseTimePattern(const std::string& fmt, RegionalFormats& out) {
  if (fmt.find("%T") != std::string::npos) {
    out.timeSeparator = u':';
    out.longTimeFormat = u"hh:nn:ss";
    return true;
  }
  size_t h = fmt.find("%H");
  if (h == std::string::npos || h + 2 >= fmt.size()) return false;
  out.timeSeparator = static_cast<char16_t>(static_cast<unsigned char>(fmt[h + 2]));
  out.longTimeFormat = fmt.find("%S") != std::string::npos ? u"hh:nn:ss" : u"hh:nn";
  return true;
}

// Opens the controlling terminal for an operator dialog, or returns null
// when the process has none.
FILE* OpenTerminal() { return std::fopen("/dev/tty", "r+"); }

// Reads one line from the terminal; false at end of input.
bool ReadTerminalLine(FILE* tty, std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(tty)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  if (c == EOF && line.empty()) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

class PosixEnv : public Env {
 public:
  std::u16string ExecutablePath() override {
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), PATH_MAX);
    if (n <= 0) return {};
    return FromUtf8(std::string(buffer.data(), static_cast<size_t>(n)));
  }

  std::uint32_t CurrentThreadId() override { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

  void SleepMilliseconds(int milliseconds) override {
    if (milliseconds <= 0) return;
    timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }

  ProcessLock& GlobalLock() override {
    static PthreadLock lock;
    return lock;
  }

  std::int64_t ProcessId() override { return static_cast<std::int64_t>(ProcessIdKept()); }
  [[noreturn]] void EndProcessNow(int code) override { ::_exit(code); }

  std::u16string FullPath(const std::u16string& path) override {
    std::u16string p = path;
    for (auto& c : p)
      if (c == u'\\') c = u'/';
    if (p.empty()) return p;
    if (p[0] != u'/') {
      std::vector<char> cwd(PATH_MAX + 1);
      if (::getcwd(cwd.data(), cwd.size()) == nullptr) return p;
      p = FromUtf8(cwd.data()) + u"/" + p;
    }
    bool trailing = p.back() == u'/';
    std::vector<std::u16string> parts;
    size_t start = 0;
    while (start <= p.size()) {
      size_t slash = p.find(u'/', start);
      if (slash == std::u16string::npos) slash = p.size();
      std::u16string part = p.substr(start, slash - start);
      if (part == u"..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != u".") {
        parts.push_back(part);
      }
      start = slash + 1;
    }
    std::u16string out;
    for (const auto& part : parts) out += u"/" + part;
    if (out.empty() || trailing) out += u"/";
    return out;
  }

  bool DirectoryExists(const std::u16string& path) override {
    struct stat st {};
    return !path.empty() && ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool FileExists(const std::u16string& path) override {
    struct stat st {};
    return !path.empty() && ::stat(Native(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }

  bool CreateDirectories(const std::u16string& path) override {
    if (path.empty()) return false;
    std::string p = Native(path);
    for (auto& c : p)
      if (c == '\\') c = '/';
    for (size_t i = 1; i <= p.size(); ++i) {
      if (i == p.size() || p[i] == '/') {
        std::string prefix = p.substr(0, i);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
      }
    }
    return DirectoryExists(path);
  }

  void AppendToFile(const std::u16string& path, const std::string& bytes) override {
    Fd fd(::open(Native(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (fd.get() < 0) throw EnvError("não foi possível abrir " + Native(path) + ": " + ErrnoText());
    if (!WriteAll(fd.get(), bytes)) throw EnvError("não foi possível gravar " + Native(path) + ": " + ErrnoText());
    if (!fd.Close()) throw EnvError("não foi possível fechar " + Native(path) + ": " + ErrnoText());
  }

  void AppendToFileDurably(const std::u16string& path, const std::string& bytes) override {
    const std::string native = Native(path);
    struct stat st {};
    const bool novo = ::stat(native.c_str(), &st) != 0;
    Fd fd(::open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (fd.get() < 0) throw EnvError("não foi possível abrir " + native + ": " + ErrnoText());
    if (!WriteAll(fd.get(), bytes)) throw EnvError("não foi possível gravar " + native + ": " + ErrnoText());
    if (::fdatasync(fd.get()) != 0) throw EnvError("não foi possível descarregar no disco " + native + ": " + ErrnoText());
    if (!fd.Close()) throw EnvError("não foi possível fechar " + native + ": " + ErrnoText());
    if (novo) FlushDirectoryOf(native);
  }

  std::unique_ptr<AppendableFile> OpenAppendableFile(const std::u16string& path) override {
    return std::make_unique<PosixAppendableFile>(Native(path));
  }

  bool RemoveFile(const std::u16string& path) override {
    const std::string native = Native(path);
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) return false;
    return ::unlink(native.c_str()) == 0 || errno == ENOENT;
  }

  std::unique_ptr<ByteLockFile> OpenByteLockFile(const std::u16string& path) override {
    const std::string native = Native(path);
    Fd fd(::open(native.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) throw EnvError("não foi possível abrir " + native + ": " + ErrnoText());
    return std::make_unique<PosixByteLockFile>(fd.Release(), native);
  }

  std::string ReadFile(const std::u16string& path) override { return *ReadFileFrom(path, 0); }

  std::optional<std::string> ReadFileFrom(const std::u16string& path, std::uint64_t offset) override {
    std::string native = Native(path);
    if (DirectoryExists(path)) throw EnvError("não foi possível ler " + native + ": é um diretório");
    Fd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw EnvError("não foi possível abrir " + native + ": " + ErrnoText());
    if (offset > 0) {
      struct stat st {};
      if (::fstat(fd.get(), &st) != 0) throw EnvError("não foi possível ler " + native + ": " + ErrnoText());
      if (static_cast<std::uint64_t>(st.st_size) < offset) return std::nullopt;
      if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0)
        throw EnvError("não foi possível ler " + native + ": " + ErrnoText());
    }
    std::string out;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw EnvError("não foi possível ler " + native + ": " + ErrnoText());
      }
      if (n == 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

  void ReplaceFileAtomically(const std::u16string& path, const std::string& bytes,
                             Durability durability) override {
    const bool flush = durability == Durability::kFlushed;
    std::string target = Native(path);
    struct stat st {};
    mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
    std::string temp = target + kTempSuffix;
    int raw = OpenLockedTemp(temp);
    if (raw < 0 && errno == EEXIST) {  // another user's file: a name of this save's own
      temp = target + ".tmp-XXXXXX";
      raw = CreateUniqueFile(temp);
    }
    Fd fd(raw);
    if (fd.get() < 0) throw EnvError("não foi possível gravar " + target + ": " + ErrnoText());
    // `lock` keeps the file locked until it is renamed, while `fd` is closed
    // before that to hear the write errors that only close() reports.
    Fd lock(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    struct stat own {};
    const bool held = lock.get() >= 0 && ::fstat(lock.get(), &own) == 0 && ::flock(lock.get(), LOCK_EX) == 0;
    auto fail = [&](const char* what) {
      std::string reason = ErrnoText();
      if (held && StillNamed(temp, own)) ::unlink(temp.c_str());  // this save's file, still locked
      throw EnvError(std::string("não foi possível ") + what + " " + target + ": " + reason);
    };
    if (!held) fail("gravar");
    if (!WriteAll(fd.get(), bytes)) fail("gravar");
    if (::fchmod(fd.get(), mode) != 0) fail("gravar");
    if (flush && ::fsync(fd.get()) != 0) fail("levar ao disco");
    if (!fd.Close()) fail("fechar");
    AtSaveStep(SaveStep::kBeforeRename, temp);
    if (::rename(temp.c_str(), target.c_str()) != 0) fail("substituir");
    lock.Close();
    if (flush) FlushDirectoryOf(target);
    // Each exported receipt has a name of its own, so the temporary file
    // that a killed export left is never reused: the first save in a
    // directory removes those whose lock is free.
    RemoveStaleTemporaryFilesOnce(DirectoryOf(target), kTempSuffix,
                                  [](const std::string& name) { return EndsWith(name, kTempSuffix); });
  }

  LocalDateTime Now() override {
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    // Every log line asks for the time: the local time of the last second
    // asked for is kept per thread (a zone's changes fall on whole seconds).
    thread_local time_t lastSecond = -1;
    thread_local tm local{};
    if (tv.tv_sec != lastSecond) {
      ::localtime_r(&tv.tv_sec, &local);
      lastSecond = tv.tv_sec;
    }
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
            local.tm_min,         local.tm_sec,     static_cast<int>(tv.tv_usec / 1000)};
  }

  RegionalFormats Regional() override {
    RegionalFormats out;  // Brazilian defaults
    locale_t loc = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return out;
    std::string name = ::nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), loc);
    if (name != "C" && name != "POSIX" && name.rfind("C.", 0) != 0) {
      RegionalFormats parsed;
      if (ParseDatePattern(::nl_langinfo_l(D_FMT, loc), parsed) &&
          ParseTimePattern(::nl_langinfo_l(T_FMT, loc), parsed)) {
        out = parsed;
      }
    }
    ::freelocale(loc);
    return out;
  }

  std::u16string UpperCase(const std::u16string& text) override {
    // Plain ASCII upper-cases the same in every locale but Turkish,
    // Azerbaijani and Lithuanian ("i"); skip ICU for it.
    static const bool asciiIsPlain = [] {
      std::string lang = IcuDefaultLanguage();
      return lang != "tr" && lang != "az" && lang != "lt";
    }();
    if (asciiIsPlain) {
      std::u16string out(text.size(), u'\0');
      size_t i = 0;
      for (; i < text.size() && text[i] < 0x80; ++i) {
        char16_t c = text[i];
        out[i] = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
      }
      if (i == text.size()) return out;
    }
    return IcuUpperCase(text);
  }

  std::string Md5(const std::string& bytes) override {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const LibCrypto& c = Crypto();
    if (c.EVP_Digest(bytes.data(), bytes.size(), digest, &size, c.EVP_md5(), nullptr) != 1)
      throw EnvError("o cálculo do MD5 falhou");
    return std::string(reinterpret_cast<char*>(digest), size);
  }

  std::string ProtectSecret(const std::string& plain) override {
    std::string key = SecretKey();
    const LibCrypto& c = Crypto();
    unsigned char nonce[kNonceSize];
    if (c.RAND_bytes(nonce, sizeof nonce) != 1) throw EnvError("não foi possível obter bytes aleatórios para o segredo");
    std::string out(reinterpret_cast<char*>(nonce), kNonceSize);
    std::string cipher(plain.size(), '\0');
    unsigned char tag[kTagSize];
    std::unique_ptr<EVP_CIPHER_CTX, decltype(c.EVP_CIPHER_CTX_free)> ctx(c.EVP_CIPHER_CTX_new(),
                                                                        c.EVP_CIPHER_CTX_free);
    int len = 0;
    int finalLen = 0;
    bool ok = ctx && c.EVP_EncryptInit_ex(ctx.get(), c.EVP_aes_256_gcm(), nullptr,
                                          reinterpret_cast<const unsigned char*>(key.data()), nonce) == 1 &&
              c.EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                                  reinterpret_cast<const unsigned char*>(plain.data()),
                                  static_cast<int>(plain.size())) == 1 &&
              c.EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + len,
                                    &finalLen) == 1 &&
              c.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    if (!ok) throw EnvError("a cifragem do segredo falhou");
    return out + cipher + std::string(reinterpret_cast<char*>(tag), kTagSize);
  }

  std::string UnprotectSecret(const std::string& sealed) override {
    if (sealed.size() < kNonceSize + kTagSize) throw EnvError("o segredo cifrado é curto demais");
    std::string key = SecretKey();
    const LibCrypto& c = Crypto();
    auto nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    std::string cipher = sealed.substr(kNonceSize, sealed.size() - kNonceSize - kTagSize);
    std::string tag = sealed.substr(sealed.size() - kTagSize);
    std::string plain(cipher.size(), '\0');
    std::unique_ptr<EVP_CIPHER_CTX, decltype(c.EVP_CIPHER_CTX_free)> ctx(c.EVP_CIPHER_CTX_new(),
                                                                        c.EVP_CIPHER_CTX_free);
    int len = 0;
    int finalLen = 0;
    bool ok = ctx && c.EVP_DecryptInit_ex(ctx.get(), c.EVP_aes_256_gcm(), nullptr,
                                          reinterpret_cast<const unsigned char*>(key.data()), nonce) == 1 &&
              c.EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                                  reinterpret_cast<const unsigned char*>(cipher.data()),
                                  static_cast<int>(cipher.size())) == 1 &&
              c.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
              c.EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len,
                                    &finalLen) == 1;
    if (!ok) throw EnvError("o segredo cifrado não corresponde à chave deste usuário");
    return plain;
  }

  // The pages go to the CUPS queue as one PDF document.
  void PrintPages(const std::u16string& printer, const std::u16string& title,
                  const std::vector<TextPage>& pages) override {
    PrintPdfWithCups(Native(printer), Native(title), WritePdf(pages));
  }

  bool InputBox(const std::u16string& caption, const std::u16string& prompt, std::u16string& value) override {
    FILE* tty = OpenTerminal();
    if (tty == nullptr) return false;
    std::fprintf(tty, "[%s] %s\n> ", Native(caption).c_str(), Native(prompt).c_str());
    std::fflush(tty);
    std::string line;
    bool ok = ReadTerminalLine(tty, line);
    std::fclose(tty);
    if (!ok) return false;
    value = FromUtf8(line);
    return true;
  }

  bool ConfirmOkCancel(const std::u16string& message) override {
    FILE* tty = OpenTerminal();
    if (tty == nullptr) return false;
    std::fprintf(tty, "%s\n[OK = o / Cancelar = c] > ", Native(message).c_str());
    std::fflush(tty);
    std::string line;
    bool ok = ReadTerminalLine(tty, line);
    std::fclose(tty);
    return ok && (line == "o" || line == "O" || line == "ok" || line == "OK");
  }

 private:
  // The per-user key for secrets at rest: VEXA_SECRET_KEY_FILE when set,
  // else $XDG_CONFIG_HOME/vexa/secret.key or ~/.config/vexa/secret.key.
  // Created on first use, readable by its owner only.
  static std::string KeyFilePath() {
    if (const char* p = std::getenv("VEXA_SECRET_KEY_FILE"); p != nullptr && *p != '\0') return p;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x != '\0')
      return std::string(x) + "/vexa/secret.key";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.config/vexa/secret.key";
  }

  std::string SecretKey() {
    std::string path = KeyFilePath();
    // A process killed while it made the key leaves its temporary file
    // (empty, partial, or a copy of the key): removed once its lock is free.
    const std::string keyName = path.substr(path.find_last_of('/') + 1);
    RemoveStaleTemporaryFilesOnce(DirectoryOf(path), "secret.key", [&](const std::string& name) {
      return name.size() > keyName.size() + 5 && name.compare(0, keyName.size() + 5, keyName + ".tmp-") == 0;
    });
    if (FileExists(FromUtf8(path))) return ReadKey(path);
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
      std::string dir = path.substr(0, slash);
      if (!CreateDirectories(FromUtf8(dir))) throw EnvError("não foi possível criar " + dir + ": " + ErrnoText());
      ::chmod(dir.c_str(), 0700);
    }
    unsigned char key[kKeySize];
    if (Crypto().RAND_bytes(key, sizeof key) != 1) throw EnvError("não foi possível obter bytes aleatórios para a chave");
    std::string bytes(reinterpret_cast<char*>(key), kKeySize);
    // The key is written in full and flushed under a name of its own, then
    // linked into place: a process killed on the way leaves at most a stray
    // temporary file, never a short key file; when another process placed
    // its key first, link() fails and every process uses that one.
    std::string temp;
    Fd fd(CreateLockedKeyTemp(path, temp));
    if (fd.get() < 0) throw EnvError("não foi possível criar o arquivo de chave " + path + ": " + ErrnoText());
    // `lock` keeps the temporary file locked until it is removed.
    Fd lock(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    const bool written =
        lock.get() >= 0 && WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0 && fd.Close();
    const int linked = written ? ::link(temp.c_str(), path.c_str()) : -1;
    const int error = errno;
    ::unlink(temp.c_str());
    lock.Close();
    if (linked == 0) {
      FlushDirectoryOf(path);
      return bytes;
    }
    if (written && error == EEXIST) return ReadKey(path);
    throw EnvError("não foi possível gravar o arquivo de chave " + path + ": " + ErrnoText(error));
  }

  // A new temporary file for the key beside `path`, named in `temp`, locked
  // for as long as it is open, so that no other process takes it for a
  // leftover. Returns -1 with errno set on failure.
  static int CreateLockedKeyTemp(const std::string& path, std::string& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp = path + ".tmp-XXXXXX";
      Fd fd(CreateUniqueFile(temp));
      struct stat st {};
      if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX) != 0 || ::fstat(fd.get(), &st) != 0) return -1;
      if (StillNamed(temp, st)) return fd.Release();
      // Removed as a leftover before it was locked: a new one.
    }
    errno = EBUSY;
    return -1;
  }

  // The key in the key file. A file of any other size, an empty one left by
  // an older version killed while it made the key included, is refused and
  // kept: a key file is never replaced, since a lost key cannot be made again.
  std::string ReadKey(const std::string& path) {
    std::string key = ReadFile(FromUtf8(path));
    if (key.size() != kKeySize) throw EnvError("o arquivo de chave " + path + " está danificado");
    return key;
  }

 public:
  std::string HmacSha256(const std::string& key, const std::string& bytes) override {
    if (key.size() > static_cast<size_t>(INT_MAX)) throw EnvError("a chave do HMAC-SHA-256 é longa demais");
    const LibCrypto& c = Crypto();
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (c.HMAC(c.EVP_sha256(), key.data(), static_cast<int>(key.size()),
               reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), mac, &size) == nullptr ||
        size != 32)
      throw EnvError("o cálculo do HMAC-SHA-256 falhou");
    return std::string(reinterpret_cast<char*>(mac), size);
  }
};

}  // namespace

void SetSaveStepHook(std::function<void(SaveStep step, const std::string& temp)> hook) {
  SaveHook() = std::move(hook);
}

Env* DefaultEnv() {
  static PosixEnv env;
  return &env;
}

}  // namespace vexa::platform
