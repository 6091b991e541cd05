// A private CUPS scheduler for the printing tests (test-only code, POSIX).
//
// The constructor makes a temporary directory with its own cupsd.conf and
// cups-files.conf (configuration, spool, cache, state and logs all inside
// it; no TCP port, only the domain socket <dir>/cups.sock; every operation
// allowed without authentication; job files kept after printing), starts
// `cupsd -f` on it as a child process and waits until the socket answers.
// It then points this process at that server: CUPS_SERVER is set to the
// socket, LPDEST and PRINTER are removed, and libcups forgets its cached
// server, so Env::PrintPages and the CUPS command-line tools talk to it.
//
// The destructor stops the scheduler (SIGTERM, then SIGKILL if it has not
// exited after 10 s; always reaped), restores the three variables as they
// were, makes libcups forget the private server and removes the directory.
// On Linux the scheduler is also told to end if this process dies first.
//
// Every failure throws std::runtime_error with a message saying what is
// missing or what the scheduler logged. Used on one thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/ScopedEnvVar.h"

namespace vexa::testing {

class PrivateCups {
 public:
  PrivateCups();
  ~PrivateCups();
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  const std::string& Dir() const { return dir_; }
  const std::string& Socket() const { return socket_; }
  std::string SpoolDir() const { return dir_ + "/spool"; }

  // Adds an enabled queue that accepts jobs. Its device is file:///dev/null
  // and it has no driver, so a job completes without any filter; the job's
  // data stays in the spool as DataFile(id). `makeDefault`: also make it the
  // server's default destination.
  void AddQueue(const std::string& name, bool makeDefault = false);

  struct Job {
    int id = 0;
    std::string dest;
    std::string title;
    int state = 0;  // ipp_jstate_t
  };
  // Every job the server knows (completed ones included), oldest first.
  std::vector<Job> Jobs() const;
  // Waits until no job is pending, held or processing; false on timeout.
  bool WaitUntilIdle(std::chrono::milliseconds timeout) const;
  // The spool file holding the first document of job `id`, as received.
  std::string DataFile(int id) const;

  // Stops the scheduler now (the destructor then only cleans up); its
  // socket stays named by CUPS_SERVER, so clients find no server there.
  void Stop();

  // The last lines of the scheduler's error log and console output, for
  // failure messages.
  std::string LogTail() const;

 private:
  void WriteConfiguration();
  void Start();
  void PointClientsHere();
  void RestoreClients();

  std::string dir_;
  std::string socket_;
  pid_t pid_ = -1;
  // The client variables pointed at this scheduler; their old values come
  // back when these are destroyed.
  std::list<ScopedEnvVar> redirected_;
};

}  // namespace vexa::testing
