// Test fixtures for a host program in a temporary directory.
//
// TestHost makes a fresh temporary directory, pretends the host executable
// lives in it ("<dir>/pos"), and installs an Env whose operator dialogs are
// strict: each dialog must have been scripted with ExpectInputBox or
// ExpectConfirm, and an unexpected one fails the test. Everything else is
// the real POSIX Env, so files are real files.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "platform/Env.h"

namespace vexa::testing {

// A temporary directory removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The directory with a trailing '/'.
  const std::u16string& Path() const { return path_; }
  std::string NativePath() const;

 private:
  std::u16string path_;
};

// The real Env with the host executable placed in a chosen directory and
// scripted operator dialogs.
class TestEnv : public platform::EnvWrapper {
 public:
  explicit TestEnv(std::u16string hostDir);
  ~TestEnv() override;

  std::u16string ExecutablePath() override { return hostDir_ + u"pos"; }
  // The host directory may be changed, e.g. to one that does not exist.
  void SetHostDir(std::u16string dir) { hostDir_ = std::move(dir); }

  // The next input box answers `answer` (std::nullopt: the operator cancels)
  // and must show `prompt` when given.
  void ExpectInputBox(std::optional<std::u16string> answer, std::optional<std::u16string> prompt = {});
  // The next confirmation answers OK (true) or Cancel (false).
  void ExpectConfirm(bool ok, std::optional<std::u16string> message = {});
  // Every input box and confirmation shown so far, in order.
  const std::deque<std::u16string>& Shown() const { return shown_; }

  bool InputBox(const std::u16string& caption, const std::u16string& prompt, std::u16string& value) override;
  bool ConfirmOkCancel(const std::u16string& message) override;
  void SleepMilliseconds(int ms) override { slept_ += ms; }
  // Sum of the milliseconds the library asked to sleep (no real sleep
  // happens); a negative request is added as it is.
  long long Slept() const { return slept_; }

 private:
  struct Dialog {
    bool isConfirm;
    std::optional<std::u16string> answer;
    bool ok;
    std::optional<std::u16string> text;
  };
  std::u16string hostDir_;
  std::deque<Dialog> expected_;
  std::deque<std::u16string> shown_;
  long long slept_ = 0;
};

// A temporary host directory with its TestEnv installed as the current Env.
class TestHost {
 public:
  TestHost();
  ~TestHost();
  const std::u16string& Dir() const { return dir_.Path(); }
  TestEnv& Env() { return env_; }
  // Reads a file under the host directory (or an absolute path) as bytes.
  std::string Read(const std::u16string& path) const;
  bool Exists(const std::u16string& path) const;

 private:
  TempDir dir_;
  TestEnv env_;
  platform::ScopedEnv scoped_;
};

// Reads a whole file; empty when missing.
std::string ReadFileBytes(const std::string& nativePath);

}  // namespace vexa::testing
