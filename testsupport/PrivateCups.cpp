/*
 * Runs a private CUPS scheduler for tests. The constructor writes a configuration into a fresh
 * temporary directory, forks cupsd on it and polls its domain socket until it accepts. It then
 * redirects CUPS_SERVER, LPDEST and PRINTER through ScopedEnvVar guards kept in redirected_.
 * AddQueue drives lpadmin through RunProgram, while Jobs and WaitUntilIdle query the scheduler
 * through a short-lived libcups Connection. pid_ is the shared state: positive while a child runs
 * and set back to -1 once it is reaped, so Stop may be called more than once. Every failure
 * message ends with LogTail, the last lines of the scheduler's logs.
 */
#include "testsupport/PrivateCups.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vexa::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads errno at the moment of the call, so it must be called before any other call that could
// overwrite errno.
std::string ErrnoText() { return std::strerror(errno); }

// The program's full path: PATH first, then the usual sbin folders (cupsd
// and lpadmin live there and a normal user's PATH often lacks them). Empty
// when not found.
std::string FindProgram(const std::string& name) {
  std::vector<std::string> dirs;
  // Empty PATH entries are skipped rather than read as the current directory.
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::stringstream in(path);
    for (std::string dir; std::getline(in, dir, ':');)
      if (!dir.empty()) dirs.push_back(dir);
  }
  // These fallback directories are searched after PATH, so a copy found on PATH wins; the first
  // candidate the current user may execute is returned.
  for (const char* dir : {"/usr/sbin", "/usr/local/sbin", "/sbin"}) dirs.emplace_back(dir);
  for (const auto& dir : dirs) {
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string RequireProgram(const std::string& name) {
  std::string path = FindProgram(name);
  if (path.empty())
    throw std::runtime_error("the CUPS program '" + name +
                             "' was not found (PATH, /usr/sbin, /usr/local/sbin, /sbin); the printing tests "
                             "start their own CUPS scheduler: install the packages cups, cups-client and cups-bsd "
                             "(scripts/test does)");
  return path;
}

// Runs `argv` (no shell) and returns its exit status; `output` receives its
// standard output and error together. -1: it could not run.
int RunProgram(const std::vector<std::string>& argv, std::string& output) {
  int fds[2];
  // O_CLOEXEC keeps the pipe ends from leaking into the child's program; dup2 clears that flag on
  // the copies, so stdout and stderr still reach the pipe after exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  // The argument array is built before fork, so the child only calls dup2, execv and _exit.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  // An execv failure ends the child with 127, which the caller sees as an ordinary exit status.
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent has closed its write end, so read returns 0 once the child and anything it spawned
  // have closed theirs.
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  // Reaps the child even after a read error, retrying when a signal interrupts the wait.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child killed by a signal reports -1, the same as a failure to run.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The last `count` lines of a file, each prefixed; empty when unreadable.
std::string Tail(const std::string& path, size_t count) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string out;
  // With 25 lines and a count of 20 the loop starts at index 5; with 3 lines it starts at 0 and
  // prints all of them.
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    out += "  | " + lines[i] + "\n";
  return out;
}

// An open connection to the scheduler's socket; closed on destruction.
class Connection {
 public:
  // The socket path is passed to libcups as the host, with no encryption, blocking I/O and a 30000
  // ms timeout.
  explicit Connection(const std::string& socket)
      : http_(httpConnect2(socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr)) {
    if (http_ == nullptr)
      throw std::runtime_error("cannot connect to the private CUPS scheduler at " + socket + ": " +
                               cupsLastErrorString());
  }
  // The class owns http_ alone; copying is deleted so the connection is closed once.
  ~Connection() { httpClose(http_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  http_t* get() const { return http_; }

 private:
  http_t* http_;
};

}  // namespace

PrivateCups::PrivateCups() {
  // The result is unused here; the check makes a missing cupsd throw before any directory exists,
  // and Start looks it up again.
  std::string cupsd = RequireProgram("cupsd");
  // A socket path must fit sockaddr_un; a long TMPDIR falls back to /tmp.
  std::string base = fs::temp_directory_path().string();
  // The sizeof term counts the 27-character suffix plus its NUL, so with Linux's 108-byte sun_path
  // the base may be at most 80 characters.
  if (base.size() + sizeof("/vexa-cups-XXXXXX/cups.sock") > sizeof(sockaddr_un{}.sun_path)) base = "/tmp";
  std::string pattern = base + "/vexa-cups-XXXXXX";
  // mkdtemp replaces the XXXXXX inside pattern, so pattern names the created directory afterwards.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot create a temporary directory " + pattern + ": " + ErrnoText());
  dir_ = pattern;
  socket_ = dir_ + "/cups.sock";
  try {
    WriteConfiguration();
    Start();
    PointClientsHere();
  } catch (...) {
    Stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    throw;
  }
}

PrivateCups::~PrivateCups() {
  // The scheduler is stopped before the directory holding its socket and spool is removed.
  Stop();
  RestoreClients();
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void PrivateCups::WriteConfiguration() {
  // These directories must exist before cupsd starts, because cups-files.conf points its spool,
  // cache, state and log paths at them.
  for (const char* sub : {"spool", "spool/tmp", "cache", "state", "log"}) fs::create_directories(dir_ + "/" + sub);

  std::ofstream conf(dir_ + "/cupsd.conf");
  conf << "# Private scheduler of a Vexa test run: only the socket below, no TCP.\n"
          "Listen "
       << socket_
       << "\n"
          "LogLevel info\n"
          "Browsing No\n"
          "BrowseLocalProtocols none\n"
          "DefaultShared No\n"
          "WebInterface No\n"
          "DefaultAuthType None\n"
          "PreserveJobFiles Yes\n"
          "PreserveJobHistory Yes\n"
          "<Location />\n"
          "  Order allow,deny\n"
          "  Allow all\n"
          "</Location>\n"
          "<Policy default>\n"
          "  JobPrivateAccess all\n"
          "  JobPrivateValues none\n"
          "  SubscriptionPrivateAccess all\n"
          "  SubscriptionPrivateValues none\n"
          "  <Limit All>\n"
          "    Order deny,allow\n"
          "    Allow all\n"
          "  </Limit>\n"
          "</Policy>\n";

  std::ofstream files(dir_ + "/cups-files.conf");
  files << "ServerRoot " << dir_ << "\n"
        << "RequestRoot " << dir_ << "/spool\n"
        << "TempDir " << dir_ << "/spool/tmp\n"
        << "CacheDir " << dir_ << "/cache\n"
        << "StateDir " << dir_ << "/state\n"
        << "AccessLog " << dir_ << "/log/access_log\n"
        << "ErrorLog " << dir_ << "/log/error_log\n"
        << "PageLog " << dir_ << "/log/page_log\n"
        << "Printcap " << dir_ << "/printcap\n";
  if (::geteuid() != 0) {
    // Not root: the scheduler cannot change user, so it runs its helpers as
    // the current user and group.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr) files << "User " << pw->pw_name << "\n";
    if (const group* gr = ::getgrgid(::getegid()); gr != nullptr) files << "Group " << gr->gr_name << "\n";
  }
  // Closing flushes both streams, so a write that fails only on flush is still caught by the check
  // below.
  conf.close();
  files.close();
  if (!conf || !files) throw std::runtime_error("cannot write the CUPS configuration in " + dir_);
}

void PrivateCups::Start() {
  std::string cupsd = RequireProgram("cupsd");
  std::string out = dir_ + "/log/cupsd.out";
  std::vector<std::string> argv = {cupsd, "-f", "-c", dir_ + "/cupsd.conf", "-s", dir_ + "/cups-files.conf"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // Taken before fork so the child can compare it with getppid.
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot start cupsd: fork failed: " + ErrnoText());
  if (pid == 0) {
#ifdef __linux__
    // A test process that dies (crash, abort) takes its scheduler along.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died between fork and prctl, the death signal would never arrive, so the child
    // quits instead.
    if (::getppid() != parent) ::_exit(1);
#endif
    // The console log is truncated on each start; stdin is /dev/null so cupsd never reads the
    // test's terminal.
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = ::open("/dev/null", O_RDONLY);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  (void)parent;
  pid_ = pid;

  // Ready when the socket accepts a connection.
  auto deadline = Clock::now() + std::chrono::seconds(15);
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is already reaped, so pid_ is cleared to keep Stop from signalling a process id
      // that may have been reused.
      pid_ = -1;
      throw std::runtime_error("cupsd exited during start-up (" +
                               std::string(WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                                             : "signal " + std::to_string(WTERMSIG(status))) +
                               "); its log:\n" + LogTail());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies the terminating NUL too; the constructor's length check guarantees it fits in
    // sun_path.
    std::memcpy(addr.sun_path, socket_.c_str(), socket_.size() + 1);
    bool up = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) ::close(fd);
    if (up) return;
    if (Clock::now() > deadline)
      throw std::runtime_error("cupsd did not answer on " + socket_ + " within 15 s; its log:\n" + LogTail());
    // Polling every 50 ms for 15 s gives about 300 connection attempts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void PrivateCups::PointClientsHere() {
  redirected_.emplace_back("CUPS_SERVER", socket_);
  // These name a default destination ahead of the server's own.
  redirected_.emplace_back("LPDEST", std::nullopt);
  // redirected_ is a std::list because ScopedEnvVar can be neither copied nor moved, and list
  // elements are built in place and never relocated.
  redirected_.emplace_back("PRINTER", std::nullopt);
  // libcups keeps the server name (and its connection) it first used; with
  // no server set it reads CUPS_SERVER again on the next call.
  cupsSetServer(nullptr);
}

void PrivateCups::RestoreClients() {
  if (redirected_.empty()) return;
  // Destroying the guards puts back the values the three variables had before the constructor ran;
  // the cupsSetServer call below then makes libcups reread them.
  redirected_.clear();
  cupsSetServer(nullptr);
}

void PrivateCups::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    // An error other than EINTR, such as the child being already reaped, also ends the wait.
    if (done == pid_ || (done < 0 && errno != EINTR)) break;
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      // After SIGKILL the wait blocks, retrying only on EINTR, so the child is always reaped.
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Cleared so that a second Stop, or the destructor after an explicit Stop, returns at once.
  pid_ = -1;
}

void PrivateCups::AddQueue(const std::string& name, bool makeDefault) {
  std::string lpadmin = RequireProgram("lpadmin");
  std::vector<std::vector<std::string>> commands = {
      {lpadmin, "-h", socket_, "-p", name, "-E", "-v", "file:///dev/null"}};
  if (makeDefault) commands.push_back({lpadmin, "-h", socket_, "-d", name});
  // Commands run in order, so the queue exists before -d makes it the default; the first failure
  // throws and skips the rest.
  for (const auto& argv : commands) {
    std::string output;
    int status = RunProgram(argv, output);
    if (status != 0) {
      std::string line;
      for (const auto& a : argv) line += a + " ";
      // The status is -1 when lpadmin could not run and 127 when exec failed; the message carries
      // its combined output and the scheduler log.
      throw std::runtime_error(line + "failed (exit status " + std::to_string(status) + "): " + output +
                               "\nscheduler log:\n" + LogTail());
    }
  }
}

std::vector<PrivateCups::Job> PrivateCups::Jobs() const {
  Connection http(socket_);
  cups_job_t* jobs = nullptr;
  // A null destination and 0 for the user flag request every queue's jobs from all users,
  // completed ones included.
  int count = cupsGetJobs2(http.get(), &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
  if (count < 0) throw std::runtime_error(std::string("cannot list the jobs: ") + cupsLastErrorString());
  std::vector<Job> out;
  for (int i = 0; i < count; ++i)
    out.push_back({jobs[i].id, jobs[i].dest ? jobs[i].dest : "", jobs[i].title ? jobs[i].title : "",
                   static_cast<int>(jobs[i].state)});
  cupsFreeJobs(count, jobs);
  // Sorted by ascending job id.
  std::sort(out.begin(), out.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
  return out;
}

bool PrivateCups::WaitUntilIdle(std::chrono::milliseconds timeout) const {
  Connection http(socket_);
  auto deadline = Clock::now() + timeout;
  for (;;) {
    cups_job_t* jobs = nullptr;
    // Only the count is used; the list is freed at once, and one connection is reused across
    // polls.
    int active = cupsGetJobs2(http.get(), &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
    if (active < 0) throw std::runtime_error(std::string("cannot list the active jobs: ") + cupsLastErrorString());
    cupsFreeJobs(active, jobs);
    if (active == 0) return true;
    // The check comes after a query, so a zero timeout still asks the scheduler once.
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string PrivateCups::DataFile(int id) const {
  char name[32];
  // Id 7 gives "/d00007-001"; a larger id such as 123456 is printed in full as "/d123456-001".
  std::snprintf(name, sizeof name, "/d%05d-001", id);
  return SpoolDir() + name;
}

std::string PrivateCups::LogTail() const {
  // 20 lines from each log, each section labelled so both can be told apart in one failure
  // message.
  return "error_log:\n" + Tail(dir_ + "/log/error_log", 20) + "console:\n" + Tail(dir_ + "/log/cupsd.out", 20);
}

}  // namespace vexa::testing
