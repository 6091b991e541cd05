// A process-wide string cache. Entries are kept under the MD5 digest of
// their key (32 hexadecimal digits), so keys that differ only in case are
// different entries.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/zorSingleton.h"

namespace vexa::base {

class TzorCachedStrings : public TzorSingleton {
 public:
  static constexpr char16_t kClassName[] = u"TzorCachedStrings";

  // Adds an entry. Raises EzorCacheException "Cache já foi registrado para "
  // + aKey when the key is present; the cache is unchanged then.
  void Add(const std::u16string& aKey, const std::u16string& aValue);
  bool KeyExists(const std::u16string& aKey) const;
  // The value of the first entry for the key; empty when there is none.
  std::u16string Load(const std::u16string& aKey) const;
  // Deletes the first entry for the key. Raises EzorCacheException when
  // there is none; the cache is unchanged then.
  void Remove(const std::u16string& aKey);

 protected:
  void InstanceCreated() override;
  void InstanceReleased() override;
  const char16_t* ClassName() const override { return kClassName; }

 private:
  friend class TzorSingleton;
  TzorCachedStrings() = default;

  // Entries "name=value"; name is H(key).
  using Entries = std::vector<std::u16string>;
  static std::u16string H(const std::u16string& aKey);
  Entries::const_iterator FindEntry(const std::u16string& aKey) const;

  std::unique_ptr<Entries> FCache;
};

}  // namespace vexa::base
