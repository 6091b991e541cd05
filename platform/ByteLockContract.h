// Test support: what every Env's byte locks must do, checked the same way on
// each platform (the POSIX and Win32 Env tests call it on a file in their own
// temporary directory).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/Env.h"

namespace vexa::platform {

// Byte locks of one lock file at `path`: two objects of the file exclude each
// other byte by byte inside one process too; Unlock and the object's end
// free them.
inline void ExpectByteLocksExcludeEachOtherPerByte(Env* env, const std::u16string& path) {
  auto a = env->OpenByteLockFile(path);
  auto b = env->OpenByteLockFile(path);
  EXPECT_TRUE(env->FileExists(path));
  EXPECT_TRUE(a->Lock(0, false));
  EXPECT_TRUE(a->Lock(5, false));
  EXPECT_FALSE(b->Lock(0, false));
  EXPECT_FALSE(b->Lock(5, false));
  EXPECT_TRUE(b->Lock(1, false));  // another byte is free
  EXPECT_FALSE(a->Lock(1, false));
  a->Unlock(5);
  EXPECT_TRUE(b->Lock(5, false));
  EXPECT_TRUE(b->Lock(std::uint64_t{1} << 40, true));  // far bytes too; free: no wait
  a.reset();  // frees byte 0
  EXPECT_TRUE(b->Lock(0, false));
  auto c = env->OpenByteLockFile(path);
  for (std::uint64_t byte : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{5}, std::uint64_t{1} << 40})
    EXPECT_FALSE(c->Lock(byte, false)) << byte;
  b.reset();
  for (std::uint64_t byte : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{5}, std::uint64_t{1} << 40})
    EXPECT_TRUE(c->Lock(byte, false)) << byte;
}

}  // namespace vexa::platform
