// INI objects: a sectioned key/value store with text, integer and boolean
// values. Section and key names match without regard to case.
//
// TzorIniFile keeps its values in a file and follows the rules of the
// operating system's profile-string functions; TzorMemIniFile keeps them in
// memory only. Neither is thread-safe; each is used on its caller's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

  // Groups the reads and writes up to the matching EndUpdate (calls nest):
  // an object with a backing store may read it once and write it once. Every
  // BeginUpdate must be matched by EndUpdate, on failure paths too. The
  // default does nothing.
  virtual void BeginUpdate() {}
  // Ends a group; the outermost one stores what the group wrote. Raises the
  // object's write error when that fails. The default does nothing.
  virtual void EndUpdate() {}
};

// The integer that an INI text stands for: decimal with an optional sign; a
// text longer than two characters beginning with "0x"/"0X", or a text
// beginning with "$", in hexadecimal (up to eight digits; "$FFFFFFFF" is
// -1). Anything else, empty text included, gives `def`.
std::int32_t IniTextToInt(const std::u16string& text, std::int32_t def);

// The most characters of a value that a file-backed read returns.
inline constexpr std::size_t kIniMaxValueLength = 2047;

// A file-backed INI object on one file.
//
// Reading follows the operating system's profile-string functions: the file
// is read on every call (so changes made by others are seen); a missing file
// reads as empty. A line ends at CR LF, at a lone CR and at a lone LF.
// Blanks are space, tab, CR, LF, vertical tab, form feed and Ctrl-Z (0x1A);
// other control characters are text. A section header is a line beginning
// with "[" that has a "]" after it; the name lies between the "[" and the
// last "]", blanks trimmed ("[TEF]]" is section "TEF]"); a line beginning
// with "[" without a later "]" opens no section and is a key line of the
// section it stands in. A key line's name is the text before its first "="
// (the whole line when there is none: such a key has no value, reads as
// absent, and hides a later line of the same name). A value is the text
// after the first "=", blanks trimmed from both ends, cut at a NUL
// character, then one pair of enclosing double or single quotation marks
// removed; at most kIniMaxValueLength characters are returned, and a quoted
// value of exactly kIniMaxValueLength characters returns one fewer (the
// closing mark is dropped only when it fits the functions' buffer). Keys
// before the first section are never found. With duplicate sections or keys
// the first one wins. A NUL character inside a section or key name ends
// the name there. A file beginning with the UTF-16LE byte-order mark is
// UTF-16LE; one beginning with the UTF-8 byte-order mark is UTF-8 (a byte
// that is no part of a well-formed character reads as U+FFFD); any other
// file is code page 1252.
//
// Writing: every call rewrites the whole file at once through the platform's
// atomic replace (temporary file, flush, rename), so the file holds either
// the old or the new content. Only the line that a read of the key finds
// changes; a new key goes after the last non-blank line of its section, a
// new section at the end of the file, each line ended as the file's first
// line is; every other byte stays as it was. A written line is in the
// file's encoding (UTF-16LE, UTF-8 or code page 1252). A new file is code
// page 1252, readable and writable by its owner only. A write that would not
// change the file leaves it untouched.
//
// Between BeginUpdate and the outermost EndUpdate the file is read once, at
// the first read or write, reads and writes work on that content, and
// EndUpdate stores all the writes in one atomic replace (none when nothing
// changed; then EndUpdate never fails).
//
// Failures raise EzorTEFConfigException naming the file (logged in the host
// program directory): "Não foi possível ler o arquivo de configuração <file>"
// when the path exists but cannot be read (a directory, no permission), and
// "Não foi possível gravar o arquivo de configuração <file>" when a write
// fails; a failed write leaves the file as it was.
class TzorIniFile : public TzorCustomIni {
 public:
  // Touches nothing on disk.
  explicit TzorIniFile(std::u16string fileName);
  const std::u16string& FileName() const { return FFileName; }

  std::u16string ReadString(const std::u16string& section, const std::u16string& key,
                            const std::u16string& def) override;
  void WriteString(const std::u16string& section, const std::u16string& key, const std::u16string& value) override;
  void BeginUpdate() override;
  void EndUpdate() override;

 private:
  enum class Encoding { kCp1252, kUtf16, kUtf8 };
  // The file's content: the raw bytes and its text. A text position maps
  // back to a byte position through the encoding: one byte per code unit in
  // code page 1252, two after the mark in UTF-16LE, and `utf8Offsets` (the
  // first byte of each code unit's character, then the end) in UTF-8.
  struct Content {
    std::string raw;
    Encoding encoding = Encoding::kCp1252;
    std::u16string text;
    std::vector<std::size_t> utf8Offsets;
  };
  static Content Decode(std::string raw);
  static std::size_t ByteAt(const Content& c, std::size_t textPos);
  // Reads the file; `forWrite` selects the write error's message.
  Content Load(bool forWrite);
  // The content to work on: the group's, or a fresh read outside a group.
  Content& Current(bool forWrite);
  // Replaces the file's bytes; raises the write error.
  void Store(const std::string& bytes);

  std::u16string FFileName;
  Content FScratch;
  int FUpdateDepth = 0;
  bool FPendingLoaded = false;
  bool FPendingChanged = false;
  Content FPending;
};

// An INI object kept in memory, with no file. Values are stored and returned
// exactly as written (no trimming, no quotation marks removed); sections and
// keys keep the order of their first write.
class TzorMemIniFile : public TzorCustomIni {
 public:
  std::u16string ReadString(const std::u16string& section, const std::u16string& key,
                            const std::u16string& def) override;
  void WriteString(const std::u16string& section, const std::u16string& key, const std::u16string& value) override;

  // The section names, in order.
  std::vector<std::u16string> Sections() const;
  // The key names of `section`, in order; empty when it is absent.
  std::vector<std::u16string> Keys(const std::u16string& section) const;

 private:
  struct Key {
    std::u16string name;
    std::u16string value;
  };
  struct Section {
    std::u16string name;
    std::vector<Key> keys;
  };
  Section* FindSection(const std::u16string& name);
  const Section* FindSection(const std::u16string& name) const;

  std::vector<Section> FSections;
};

}  // namespace vexa
