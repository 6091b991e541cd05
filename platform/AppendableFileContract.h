// Test support: what every Env's appendable files must do, checked the same
// way on each platform (the POSIX and Win32 Env tests call it with a path in
// their own temporary directory).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/Env.h"

namespace vexa::platform {

// Two holders of one file and a plain AppendToFile interleave whole appends;
// the file is created when missing, is readable and removable while held,
// is created again by the next append after a removal, and a missing
// directory is an EnvError.
inline void ExpectAppendableFilesAppendWholeAndSurviveRemoval(Env* env, const std::u16string& dir) {
  const std::u16string path = dir + u"linhas.jsonl";
  auto a = env->OpenAppendableFile(path);
  auto b = env->OpenAppendableFile(path);
  EXPECT_TRUE(env->FileExists(path));
  a->Append("a1\n");
  b->Append("b1\n");
  env->AppendToFile(path, "c1\n");
  a->Append("a2\n");
  EXPECT_EQ(env->ReadFile(path), "a1\nb1\nc1\na2\n");

  // Removed while held: the next append, through either holder, creates it
  // again.
  ASSERT_TRUE(env->RemoveFile(path));
  a->Append("a3\n");
  EXPECT_EQ(env->ReadFile(path), "a3\n");
  b->Append("b2\n");
  EXPECT_EQ(env->ReadFile(path), "a3\nb2\n");
  a.reset();
  b.reset();

  EXPECT_THROW(env->OpenAppendableFile(dir + u"nao-existe/linhas.jsonl"), EnvError);
}

}  // namespace vexa::platform
