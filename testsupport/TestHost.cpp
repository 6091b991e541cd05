/*
 * Implements the host fixture. TempDir creates and later removes a mkdtemp directory. TestEnv
 * wraps the default Env and answers dialogs from the expected_ queue in order, recording each
 * prompt in shown_. TestHost builds the directory first, then a TestEnv rooted in it, then a
 * ScopedEnv that installs that TestEnv for the test's lifetime.
 */
#include "testsupport/TestHost.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Text.h"

namespace vexa::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vexa-test-XXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  // The trailing '/' lets callers append file names directly.
  path_ = platform::FromUtf8(std::string(made) + "/");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Owner permissions on the top directory are restored first, so a test that removed them can
  // still have the directory deleted; errors are ignored.
  std::filesystem::permissions(NativePath(), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(NativePath(), ignored);
}

std::string TempDir::NativePath() const { return platform::ToUtf8(path_); }

TestEnv::TestEnv(std::u16string hostDir) : EnvWrapper(platform::DefaultEnv()), hostDir_(std::move(hostDir)) {}

TestEnv::~TestEnv() {
  // Scripted dialogs left unused fail the test when the Env is destroyed.
  EXPECT_TRUE(expected_.empty()) << expected_.size() << " scripted dialog(s) never shown";
}

void TestEnv::ExpectInputBox(std::optional<std::u16string> answer, std::optional<std::u16string> prompt) {
  expected_.push_back({false, std::move(answer), false, std::move(prompt)});
}

void TestEnv::ExpectConfirm(bool ok, std::optional<std::u16string> message) {
  expected_.push_back({true, std::nullopt, ok, std::move(message)});
}

bool TestEnv::InputBox(const std::u16string& caption, const std::u16string& prompt, std::u16string& value) {
  shown_.push_back(prompt);
  EXPECT_EQ(platform::ToUtf8(caption), "TEF");
  // The prompt was recorded before this check, so Shown also lists unexpected dialogs; on a
  // mismatch nothing is popped and the box reports Cancel.
  if (expected_.empty() || expected_.front().isConfirm) {
    ADD_FAILURE() << "unexpected input box: " << platform::ToUtf8(prompt);
    return false;
  }
  Dialog d = expected_.front();
  expected_.pop_front();
  if (d.text) {
    EXPECT_EQ(platform::ToUtf8(*d.text), platform::ToUtf8(prompt));
  }
  // A nullopt answer means the operator cancels; value is then left unchanged.
  if (!d.answer) return false;
  value = *d.answer;
  return true;
}

bool TestEnv::ConfirmOkCancel(const std::u16string& message) {
  shown_.push_back(message);
  if (expected_.empty() || !expected_.front().isConfirm) {
    ADD_FAILURE() << "unexpected confirmation: " << platform::ToUtf8(message);
    return false;
  }
  Dialog d = expected_.front();
  expected_.pop_front();
  if (d.text) {
    EXPECT_EQ(platform::ToUtf8(*d.text), platform::ToUtf8(message));
  }
  return d.ok;
}

// Members are built in declaration order: env_ needs dir_'s path, and scoped_, which installs
// env_, is destroyed first.
TestHost::TestHost() : env_(dir_.Path()), scoped_(&env_) {}
TestHost::~TestHost() = default;

std::string ReadFileBytes(const std::string& nativePath) {
  std::ifstream in(nativePath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string TestHost::Read(const std::u16string& path) const {
  // A leading '/' means an absolute path; anything else is appended to Dir(), which already ends
  // with '/'.
  std::u16string full = !path.empty() && path[0] == u'/' ? path : Dir() + path;
  return ReadFileBytes(platform::ToUtf8(full));
}

bool TestHost::Exists(const std::u16string& path) const {
  std::u16string full = !path.empty() && path[0] == u'/' ? path : Dir() + path;
  return std::filesystem::exists(platform::ToUtf8(full));
}

}  // namespace vexa::testing
