// Test helpers for the automation members: the calling thread's error record,
// and tables of calls that must fail with one.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "automation/AutomationError.h"
#include "common/TextUtils.h"

namespace vexa::automation {

// Takes the calling thread's error record; fails the test when there is none.
inline TErrorRecord Registro() {
  TErrorRecord r;
  EXPECT_TRUE(GetErrorRecord(r)) << "no error record was published";
  return r;
}

// Drops whatever record an earlier failure left on the calling thread.
inline void LimparRegistro() {
  TErrorRecord r;
  GetErrorRecord(r);
}

// Takes the calling thread's error record and expects it to name `iid`,
// `progId` and the UTF-8 `message`.
inline void VerificarRegistro(const TGuid& iid, const std::u16string& progId, const std::string& message) {
  TErrorRecord r = Registro();
  EXPECT_TRUE(r.Guid == iid);
  EXPECT_EQ(r.Source, progId);
  EXPECT_EQ(U8(r.Description), message);
}

// A member call that must fail with kE_UNEXPECTED and publish this record.
struct FalhaEsperada {
  const char* name;
  std::function<HResult()> call;
  TGuid iid;
  std::u16string progId;
  std::string message;
};

inline void VerificarFalhas(const std::vector<FalhaEsperada>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), kE_UNEXPECTED);
    VerificarRegistro(c.iid, c.progId, c.message);
  }
}

}  // namespace vexa::automation
