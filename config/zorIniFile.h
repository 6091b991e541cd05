// INI objects: a sectioned key/value store with text, integer and boolean
// values. Section and key names match without regard to case.
#pragma once

#include <cstdint>
#include <string>

namespace vexa {

class TzorCustomIni {
 public:
  virtual ~TzorCustomIni() = default;
  // The value of `key`, or `def` when the key is absent (an empty value
  // gives empty text, not the default).
  virtual std::u16string ReadString(const std::u16string& section, const std::u16string& key,
                                    const std::u16string& def) = 0;
  virtual void WriteString(const std::u16string& section, const std::u16string& key,
                           const std::u16string& value) = 0;
  // Decimal, "0x"/"0X" or "$" hexadecimal; `def` when absent, empty or not
  // an integer.
  virtual std::int32_t ReadInteger(const std::u16string& section, const std::u16string& key, std::int32_t def);
  virtual void WriteInteger(const std::u16string& section, const std::u16string& key, std::int32_t value);
  // Read as an integer with default 1/0, true when not zero; written "1"/"0".
  virtual bool ReadBool(const std::u16string& section, const std::u16string& key, bool def);
  virtual void WriteBool(const std::u16string& section, const std::u16string& key, bool value);
};

}  // namespace vexa
