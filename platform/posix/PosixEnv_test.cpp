#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "platform/AppendableFileContract.h"
#include "platform/ByteLockContract.h"
#include "platform/Env.h"
#include "platform/Text.h"
#include "platform/posix/SaveStepHook.h"
#include "testsupport/ScopedEnvVar.h"
#include "testsupport/TestHost.h"

namespace vexa::platform {
namespace {

Env* env() { return DefaultEnv(); }

TEST(PosixEnvTest, FullPathNormalises) {
  EXPECT_EQ(env()->FullPath(u"/a//b/./c/../d"), u"/a/b/d");
  EXPECT_EQ(env()->FullPath(u"/a\\b\\"), u"/a/b/");
  EXPECT_EQ(env()->FullPath(u"/.."), u"/");
}

TEST(PosixEnvTest, TheProcessIdIsTheCallersAlsoInAForkedChild) {
  Env* e = env();
  ASSERT_EQ(e->ProcessId(), ::getpid());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(e->ProcessId() == ::getpid() && e->ProcessId() != ::getppid() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(e->ProcessId(), ::getpid());
}

TEST(PosixEnvTest, DirectoriesAndFiles) {
  testing::TempDir dir;
  std::u16string deep = dir.Path() + u"x/y/z";
  EXPECT_FALSE(env()->DirectoryExists(deep));
  EXPECT_TRUE(env()->CreateDirectories(deep));
  EXPECT_TRUE(env()->DirectoryExists(deep));
  env()->AppendToFile(deep + u"/f", "a");
  env()->AppendToFile(deep + u"/f", "b");
  EXPECT_EQ(env()->ReadFile(deep + u"/f"), "ab");
  EXPECT_EQ(env()->ReadFileFrom(deep + u"/f", 1), std::optional<std::string>("b"));
  EXPECT_EQ(env()->ReadFileFrom(deep + u"/f", 2), std::optional<std::string>(""));
  EXPECT_EQ(env()->ReadFileFrom(deep + u"/f", 3), std::nullopt);  // shorter than the offset
  EXPECT_THROW(env()->ReadFileFrom(deep + u"/none", 0), EnvError);
  EXPECT_TRUE(env()->FileExists(deep + u"/f"));
  EXPECT_FALSE(env()->FileExists(deep));
  EXPECT_THROW(env()->ReadFile(deep), EnvError);
  EXPECT_THROW(env()->ReadFile(deep + u"/none"), EnvError);
  // A file in the way of a directory.
  EXPECT_FALSE(env()->CreateDirectories(deep + u"/f/sub"));
}

// Byte locks of one lock file: two objects of the file exclude each other
// byte by byte inside one process too; Unlock and the object's end free them.
TEST(PosixEnvTest, ByteLocksExcludeEachOtherPerByteAndEndWithTheirObject) {
  testing::TempDir dir;
  ExpectByteLocksExcludeEachOtherPerByte(env(), dir.Path() + u"t.trava");
}

TEST(PosixEnvTest, AppendableFilesAppendWholeAndSurviveRemoval) {
  testing::TempDir dir;
  ExpectAppendableFilesAppendWholeAndSurviveRemoval(env(), dir.Path());
}

TEST(PosixEnvTest, AtomicReplaceCreatesOwnerOnlyAndKeepsModeOnRewrite) {
  testing::TempDir dir;
  std::u16string f = dir.Path() + u"c.ini";
  env()->ReplaceFileAtomically(f, "one");
  struct stat st {};
  ASSERT_EQ(::stat(ToUtf8(f).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  env()->ReplaceFileAtomically(f, "two");
  EXPECT_EQ(env()->ReadFile(f), "two");
  // A failed replace leaves the old file.
  EXPECT_THROW(env()->ReplaceFileAtomically(dir.Path() + u"no/c.ini", "x"), EnvError);
  EXPECT_EQ(env()->ReadFile(f), "two");
}

// Runs `body` in a child process and returns its wait status; the child
// exits 0 when `body` returns and 3 when it throws.
int InChild(const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    try {
      body();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// The child is killed by SIGXFSZ at its first write past `bytes` bytes of
// any file, as a process killed in the middle of writing one.
void LimitFileSize(rlim_t bytes) {
  rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, SIG_DFL);
}

bool KilledBy(int status, int signal) { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }

// The names in `dir` other than `keep`.
std::set<std::string> Others(const std::string& dir, const std::string& keep) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename() != keep) out.insert(e.path().filename().string());
  return out;
}

TEST(PosixEnvTest, SavesKilledMidwayLeaveAtMostOneTemporaryFileAndTheNextSaveRemovesIt) {
  testing::TempDir dir;
  const std::u16string f = dir.Path() + u"c.ini";
  for (auto durability : {Env::Durability::kFlushed, Env::Durability::kNotFlushed}) {
    env()->ReplaceFileAtomically(f, "old", durability);
    for (int i = 0; i < 5; ++i) {
      int status = InChild([&] {
        LimitFileSize(64);
        env()->ReplaceFileAtomically(f, std::string(4096, 'n'), durability);
      });
      ASSERT_TRUE(KilledBy(status, SIGXFSZ)) << status;
      EXPECT_EQ(env()->ReadFile(f), "old");
      EXPECT_LE(Others(dir.NativePath(), "c.ini").size(), 1u) << i;
    }
    env()->ReplaceFileAtomically(f, "new", durability);
    EXPECT_EQ(env()->ReadFile(f), "new");
    EXPECT_TRUE(Others(dir.NativePath(), "c.ini").empty()) << *Others(dir.NativePath(), "c.ini").begin();
  }
}

TEST(PosixEnvTest, SavesKilledAtRandomMomentsKeepOldOrNewContent) {
  testing::TempDir dir;
  const std::u16string f = dir.Path() + u"c.ini";
  const std::string a(300000, 'a'), b(200000, 'b');
  env()->ReplaceFileAtomically(f, a);
  std::mt19937 random(12345);
  for (int i = 0; i < 40; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      for (int k = 0;; ++k) env()->ReplaceFileAtomically(f, k % 2 ? a : b);
    }
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(KilledBy(status, SIGKILL));
    const std::string now = env()->ReadFile(f);
    ASSERT_TRUE(now == a || now == b) << "torn: " << now.size() << " bytes";
    EXPECT_LE(Others(dir.NativePath(), "c.ini").size(), 1u) << i;
  }
  env()->ReplaceFileAtomically(f, "fim");
  EXPECT_TRUE(Others(dir.NativePath(), "c.ini").empty());
}

TEST(PosixEnvTest, ConcurrentSavesOfOneFileNeverTearIt) {
  testing::TempDir dir;
  const std::u16string f = dir.Path() + u"c.ini";
  const std::string a(100000, 'a'), b(70000, 'b');
  env()->ReplaceFileAtomically(f, a);
  std::vector<pid_t> writers;
  for (const std::string* content : {&a, &b}) {
    pid_t pid = ::fork();
    if (pid == 0) {
      try {
        for (int k = 0; k < 300; ++k) env()->ReplaceFileAtomically(f, *content, Env::Durability::kNotFlushed);
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  int reads = 0;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
       std::chrono::steady_clock::now() < until; ++reads) {
    const std::string now = env()->ReadFile(f);
    ASSERT_TRUE(now == a || now == b) << "torn: " << now.size() << " bytes";
  }
  for (pid_t pid : writers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(Others(dir.NativePath(), "c.ini").empty());
}

// Another writer's steps, done by hand: a file at the temporary name,
// locked, written, then renamed over the target.
struct HandWriter {
  std::string temp, target;
  int fd = -1;
  struct stat file {};

  void Open(const std::string& bytes) {
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::fstat(fd, &file), 0);
  }
  // Renames what is at the temporary name over the target, as a writer
  // does, and tells whether that was this writer's own file.
  void Rename(bool& ownFileRenamed) {
    ASSERT_EQ(::rename(temp.c_str(), target.c_str()), 0) << std::strerror(errno);
    struct stat placed {};
    ASSERT_EQ(::stat(target.c_str(), &placed), 0);
    ownFileRenamed = placed.st_ino == file.st_ino && placed.st_dev == file.st_dev;
    ::close(fd);
    fd = -1;
  }
};

// The interleaving of two writers where the one that waited finds that the
// file it opened was renamed into place and then replaced (no name left),
// while the other writer already holds its next temporary file at the name:
// that file stays, and so the other writer renames its own content in place.
TEST(PosixEnvTest, AWriterNeverRemovesTheTemporaryFileAnotherWriterHolds) {
  testing::TempDir dir;
  const std::u16string f = dir.Path() + u"c.ini";
  env()->ReplaceFileAtomically(f, "antigo");
  HandWriter other{ToUtf8(f) + ".tmp-vexa", ToUtf8(f)};
  other.Open("outro 1");
  bool ownFileRenamed = false;
  std::vector<std::string> seen;  // the target's content at each step of this save
  int step = 0;
  SetSaveStepHook([&](SaveStep s, const std::string&) {
    if (s != SaveStep::kTempOpened) return;
    ++step;
    if (step == 1) {  // this save has opened the other writer's first file
      other.Rename(ownFileRenamed);
      other.Open("outro 2");
      other.Rename(ownFileRenamed);  // the file this save opened has no name now
      other.Open("outro 3");         // the other writer's next save, locked
    } else if (step == 2) {
      other.Rename(ownFileRenamed);
      seen.push_back(env()->ReadFile(f));
    }
  });
  EXPECT_NO_THROW(env()->ReplaceFileAtomically(f, "este"));
  SetSaveStepHook(nullptr);
  ASSERT_GE(step, 2);
  EXPECT_TRUE(ownFileRenamed) << "the other writer renamed a file that was not its own";
  EXPECT_EQ(seen, std::vector<std::string>{"outro 3"});
  EXPECT_EQ(env()->ReadFile(f), "este");
  EXPECT_TRUE(Others(dir.NativePath(), "c.ini").empty());
}

// Each exported receipt has a name of its own, so the temporary file of an
// export killed midway is never reused: a later save in that directory
// removes it, and keeps the one that a live process holds.
TEST(PosixEnvTest, TemporaryFilesOfKilledSavesAreRemovedAndHeldOnesKept) {
  testing::TempDir dir;
  const std::string d = dir.NativePath();
  int status = InChild([&] {
    SetSaveStepHook([](SaveStep s, const std::string&) {
      if (s == SaveStep::kBeforeRename) ::kill(::getpid(), SIGKILL);
    });
    env()->ReplaceFileAtomically(FromUtf8(d + "1.txt"), "comprovante 1", Env::Durability::kNotFlushed);
  });
  ASSERT_TRUE(KilledBy(status, SIGKILL)) << status;
  ASSERT_EQ(Others(d, ""), std::set<std::string>{"1.txt.tmp-vexa"});
  const int held = ::open((d + "2.txt.tmp-vexa").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  env()->AppendToFile(FromUtf8(d + "3.txt"), "outro arquivo");
  env()->AppendToFile(FromUtf8(d + "3.txt.tmp-vexa.txt"), "nem este");
  env()->ReplaceFileAtomically(FromUtf8(d + "4.txt"), "comprovante 4", Env::Durability::kNotFlushed);
  EXPECT_EQ(Others(d, "4.txt"), (std::set<std::string>{"2.txt.tmp-vexa", "3.txt", "3.txt.tmp-vexa.txt"}));
  ::close(held);
}

// A save that fails after its temporary file was written removes that file
// and no other.
TEST(PosixEnvTest, AFailedSaveRemovesItsOwnTemporaryFileOnly) {
  testing::TempDir dir;
  const std::u16string f = dir.Path() + u"c.ini";
  ASSERT_TRUE(env()->CreateDirectories(f + u"/dentro"));  // rename over a directory fails
  SetSaveStepHook([](SaveStep s, const std::string& temp) {
    if (s == SaveStep::kBeforeRename) {
      EXPECT_EQ(::access(temp.c_str(), F_OK), 0);
    }
  });
  EXPECT_THROW(env()->ReplaceFileAtomically(f, "novo"), EnvError);
  SetSaveStepHook(nullptr);
  EXPECT_TRUE(Others(dir.NativePath(), "c.ini").empty());
}

TEST(PosixEnvTest, WhateverSitsAtTheTemporaryNameIsReplacedNeverWrittenThrough) {
  testing::TempDir dir;
  const std::string victim = dir.NativePath() + "outro.txt";
  env()->ReplaceFileAtomically(FromUtf8(victim), "intocado");
  struct Case {
    const char* what;
    std::function<void(const std::string& temp)> plant;
  } cases[] = {
      {"a link to another file", [&](const std::string& t) { ASSERT_EQ(::symlink(victim.c_str(), t.c_str()), 0); }},
      {"a hard link to another file", [&](const std::string& t) { ASSERT_EQ(::link(victim.c_str(), t.c_str()), 0); }},
      {"a FIFO", [](const std::string& t) { ASSERT_EQ(::mkfifo(t.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    const std::u16string f = dir.Path() + u"c.ini";
    c.plant(ToUtf8(f) + ".tmp-vexa");
    env()->ReplaceFileAtomically(f, "novo");
    EXPECT_EQ(env()->ReadFile(f), "novo") << c.what;
    EXPECT_EQ(env()->ReadFile(FromUtf8(victim)), "intocado") << c.what;
    EXPECT_EQ(Others(dir.NativePath(), "c.ini"), std::set<std::string>{"outro.txt"}) << c.what;
    std::filesystem::remove(ToUtf8(f));
  }
  // Another user's file at the name (that user's save in progress, or left
  // over) is left alone; the save goes through a name of its own.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const std::string alheio = dir.NativePath() + "c.ini.tmp-vexa";
  env()->AppendToFile(FromUtf8(alheio), "alheio");
  ASSERT_EQ(::chown(alheio.c_str(), 4242, 4242), 0);
  env()->ReplaceFileAtomically(dir.Path() + u"c.ini", "novo");
  EXPECT_EQ(env()->ReadFile(dir.Path() + u"c.ini"), "novo");
  EXPECT_EQ(env()->ReadFile(FromUtf8(alheio)), "alheio");
  EXPECT_EQ(Others(dir.NativePath(), "c.ini"), (std::set<std::string>{"outro.txt", "c.ini.tmp-vexa"}));
}

TEST(PosixEnvTest, UpperCaseAndMd5) {
  EXPECT_EQ(env()->UpperCase(u"transação"), u"TRANSAÇÃO");
  EXPECT_EQ(HexLower(env()->Md5("")), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(PosixEnvTest, SecretsRoundTripAndRejectTampering) {
  testing::TempDir dir;
  std::string keyFile = dir.NativePath() + "k/secret.key";
  testing::ScopedEnvVar keyFileVariable("VEXA_SECRET_KEY_FILE", keyFile);
  std::string sealed = env()->ProtectSecret("4111111111111111");
  EXPECT_EQ(sealed.find("4111"), std::string::npos);
  EXPECT_EQ(env()->UnprotectSecret(sealed), "4111111111111111");
  struct stat st {};
  ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  sealed[sealed.size() / 2] ^= 1;
  EXPECT_THROW(env()->UnprotectSecret(sealed), EnvError);
  EXPECT_THROW(env()->UnprotectSecret("short"), EnvError);
}

TEST(PosixEnvTest, KeyCreationKilledMidwayOrLeftoversNeverBlockTheKey) {
  testing::TempDir dir;
  const std::string keyFile = dir.NativePath() + "k/secret.key";
  testing::ScopedEnvVar keyFileVariable("VEXA_SECRET_KEY_FILE", keyFile);
  // Leftovers of earlier attempts beside the key: empty and partial files.
  ASSERT_TRUE(env()->CreateDirectories(FromUtf8(dir.NativePath() + "k")));
  for (const char* name : {"secret.key.tmp-vexa", "secret.key.tmp-AbC123", "secret.key.tmp-000000"}) {
    env()->AppendToFile(FromUtf8(dir.NativePath() + "k/" + name), "");
    env()->AppendToFile(FromUtf8(dir.NativePath() + "k/" + name + "-parcial"), "0123456789");
  }
  // A process killed while it writes the new key.
  int status = InChild([] {
    LimitFileSize(0);
    DefaultEnv()->ProtectSecret("4111111111111111");
  });
  ASSERT_TRUE(KilledBy(status, SIGXFSZ)) << status;
  // A temporary file that a live process is writing: locked, it stays.
  const std::string held = dir.NativePath() + "k/secret.key.tmp-emuso";
  const int heldFd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(heldFd, 0);
  ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);
  const std::string sealed = env()->ProtectSecret("4111111111111111");
  EXPECT_EQ(env()->UnprotectSecret(sealed), "4111111111111111");
  EXPECT_EQ(env()->ReadFile(FromUtf8(keyFile)).size(), 32u);
  // The leftovers, the killed process's included, are gone.
  EXPECT_EQ(Others(dir.NativePath() + "k", "secret.key"), std::set<std::string>{"secret.key.tmp-emuso"});
  ::close(heldFd);
}

TEST(PosixEnvTest, ProcessesRacingToMakeTheKeyEndWithTheSameKey) {
  testing::TempDir dir;
  for (int round = 0; round < 10; ++round) {
    const std::string keyFile = dir.NativePath() + std::to_string(round) + "/secret.key";
    testing::ScopedEnvVar keyFileVariable("VEXA_SECRET_KEY_FILE", keyFile);
    int start[2];
    int results[2];
    ASSERT_EQ(::pipe(start), 0);
    ASSERT_EQ(::pipe(results), 0);
    std::vector<pid_t> racers;
    for (int i = 0; i < 6; ++i) {
      pid_t pid = ::fork();
      if (pid == 0) {
        ::close(start[1]);
        char go;
        if (::read(start[0], &go, 1) != 0) ::_exit(4);  // wait until the pipe closes
        try {
          std::string sealed = DefaultEnv()->ProtectSecret("segredo " + std::to_string(i));
          sealed.insert(0, 1, static_cast<char>(sealed.size()));
          if (::write(results[1], sealed.data(), sealed.size()) != static_cast<ssize_t>(sealed.size())) ::_exit(5);
        } catch (...) {
          ::_exit(3);
        }
        ::_exit(0);
      }
      racers.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);  // every racer starts now
    ::close(results[1]);
    for (pid_t pid : racers) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": " << status;
    }
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(results[0], buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(n));
    ::close(results[0]);
    std::set<std::string> opened;
    for (size_t at = 0; at < all.size(); at += 1 + static_cast<unsigned char>(all[at]))
      opened.insert(env()->UnprotectSecret(all.substr(at + 1, static_cast<unsigned char>(all[at]))));
    EXPECT_EQ(opened.size(), racers.size()) << "round " << round;
    // The winners' temporary files are gone.
    EXPECT_TRUE(Others(dir.NativePath() + std::to_string(round), "secret.key").empty()) << "round " << round;
  }
}

TEST(PosixEnvTest, DialogsWithoutTerminalAnswerCancel) {
  // The test runner has no controlling terminal under CTest; when it has
  // one (run by hand), skip rather than wait for a person.
  FILE* tty = std::fopen("/dev/tty", "r");
  if (tty != nullptr) {
    std::fclose(tty);
    GTEST_SKIP() << "a terminal is attached";
  }
  std::u16string value = u"x";
  EXPECT_FALSE(env()->InputBox(u"TEF", u"?", value));
  EXPECT_FALSE(env()->ConfirmOkCancel(u"?"));
}

TEST(PosixEnvTest, RegionalFormatsFallBackToBrazilianInTheCLocale) {
  testing::ScopedEnvVar cLocale("LC_ALL", "C");
  RegionalFormats r = env()->Regional();
  EXPECT_EQ(r.dateSeparator, u'/');
  EXPECT_EQ(r.timeSeparator, u':');
  EXPECT_EQ(r.shortDateFormat, u"dd/mm/yyyy");
}

}  // namespace
}  // namespace vexa::platform
