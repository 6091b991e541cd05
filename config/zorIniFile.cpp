#include "config/zorIniFile.h"

#include <string_view>

#include "common/TextUtils.h"
#include "common/zorTEFException.h"
#include "platform/Env.h"
#include "platform/Text.h"

namespace vexa {
namespace {

constexpr char16_t kIniReadError[] = u"Não foi possível ler o arquivo de configuração ";
constexpr char16_t kIniWriteError[] = u"Não foi possível gravar o arquivo de configuração ";

// The blanks that the profile functions trim: space, tab, the line-break
// characters, vertical tab, form feed and Ctrl-Z (a DOS end of file). Other
// control characters and Unicode spaces are text.
bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x1A; }

bool IsLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

bool IsAscii(std::u16string_view s) {
  for (char16_t c : s)
    if (c >= 0x80) return false;
  return true;
}

bool NamesMatch(std::u16string_view a, std::u16string_view b) {
  if (IsAscii(a) && IsAscii(b)) return SameAsciiText(a, b);
  return SameText(std::u16string(a), std::u16string(b));
}

std::u16string_view TrimView(std::u16string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// A name as the profile functions compare it: up to its first NUL.
std::u16string_view CutAtNul(std::u16string_view name) { return name.substr(0, name.find(u'\0')); }

// Where a key is, or would go, in the text of an INI file.
struct Location {
  bool sectionFound = false;
  // After the last non-blank line of the section (its line break included).
  size_t insertPos = 0;
  // Whether a line break must be added before inserting at insertPos.
  bool insertNeedsBreak = false;
  bool keyFound = false;
  size_t lineBegin = 0;
  size_t lineEnd = 0;  // before the line break
  // After the first "="; npos when the key's line has none (the key then
  // has no value and reads as absent).
  size_t valueBegin = std::u16string_view::npos;
  std::u16string_view keyName;  // as written, up to the "=" (a NUL kept)
};

// One line of the text: [begin, end) before its line break, `next` after
// it. A line ends at CR LF, at a lone CR and at a lone LF.
struct Line {
  size_t begin = 0;
  size_t end = 0;
  size_t next = 0;
  bool hasBreak = false;
};

Line LineAt(std::u16string_view all, size_t pos) {
  Line l;
  l.begin = pos;
  l.end = pos;
  while (l.end < all.size() && !IsLineBreak(all[l.end])) ++l.end;
  l.next = l.end;
  if (l.next < all.size()) {
    l.hasBreak = true;
    l.next += all[l.next] == u'\r' && l.next + 1 < all.size() && all[l.next + 1] == u'\n' ? 2 : 1;
  }
  return l;
}

// The name of a section header: a trimmed line that begins with "[" and
// has a "]" after it; the name lies between the "[" and the last "]". A
// line beginning with "[" without a later "]" is no header (it is a key
// line of the section it stands in).
bool SectionName(std::u16string_view trimmed, std::u16string_view& name) {
  if (trimmed.empty() || trimmed.front() != u'[') return false;
  const size_t close = trimmed.rfind(u']');
  if (close == std::u16string_view::npos || close == 0) return false;
  name = CutAtNul(TrimView(trimmed.substr(1, close - 1)));
  return true;
}

// One pass over the lines: finds the first section named `section` and, in
// it, the first key line named `key` (a line without "=" is a key without
// a value, and hides a later line of the same key).
Location Find(const std::u16string& text, const std::u16string& section, const std::u16string& key) {
  Location loc;
  const std::u16string_view all(text);
  bool inSection = false;
  for (size_t pos = 0; pos < all.size();) {
    const Line l = LineAt(all, pos);
    pos = l.next;
    std::u16string_view line = all.substr(l.begin, l.end - l.begin);
    std::u16string_view trimmed = TrimView(line);
    if (trimmed.empty()) continue;
    std::u16string_view name;
    if (SectionName(trimmed, name)) {
      if (inSection) return loc;  // the first matching section ended
      if (NamesMatch(name, section)) {
        inSection = true;
        loc.sectionFound = true;
        loc.insertPos = l.next;
        loc.insertNeedsBreak = !l.hasBreak;
      }
      continue;
    }
    if (!inSection) continue;
    loc.insertPos = l.next;
    loc.insertNeedsBreak = !l.hasBreak;
    const size_t eq = line.find(u'=');
    if (NamesMatch(CutAtNul(TrimView(line.substr(0, eq))), key)) {
      loc.keyFound = true;
      loc.lineBegin = l.begin;
      loc.lineEnd = l.end;
      loc.valueBegin = eq == std::u16string_view::npos ? eq : l.begin + eq + 1;
      loc.keyName = TrimView(line.substr(0, eq));
      return loc;
    }
  }
  return loc;
}

// The size of the buffer that the profile functions fill, terminating NUL
// included.
constexpr size_t kProfileBuffer = kIniMaxValueLength + 1;

// The value of a key line as the profile functions return it: trimmed, cut
// at a NUL, and then one enclosing pair of double or single quotation marks
// removed. The text is copied into the buffer (at most kIniMaxValueLength
// characters) before the closing mark is dropped, and the closing mark is
// dropped only when it fitted in the buffer with its NUL: so a quoted value
// of kIniMaxValueLength characters loses its last one, and a longer one is
// cut to kIniMaxValueLength.
std::u16string ValueOf(std::u16string_view raw) {
  raw = TrimView(raw);
  const size_t nul = raw.find(u'\0');
  if (nul != std::u16string_view::npos) raw = raw.substr(0, nul);
  const bool quoted = raw.size() >= 2 && (raw.front() == u'"' || raw.front() == u'\'') && raw.back() == raw.front();
  if (!quoted) return std::u16string(raw.substr(0, kIniMaxValueLength));
  const std::u16string_view afterMark = raw.substr(1);  // the closing mark included
  std::u16string_view copied = afterMark.substr(0, kIniMaxValueLength);
  if (afterMark.size() <= kProfileBuffer) copied.remove_suffix(1);
  return std::u16string(copied);
}

// The line break of the file's first line; CR LF when it has none.
std::u16string LineBreakOf(const std::u16string& text) {
  const Line first = LineAt(text, 0);
  if (!first.hasBreak) return u"\r\n";
  return text.substr(first.end, first.next - first.end);
}

// The character that begins at `at` in UTF-8 `bytes`, moving `at` past it;
// U+FFFD for a byte that begins no well-formed character (overlong forms,
// surrogates and values past U+10FFFF included), moving past that byte.
char32_t DecodeUtf8(const std::string& bytes, size_t& at) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = b(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  // The sequence's length, the lead byte's bits and the least value that
  // needs that length.
  struct Form {
    unsigned char first, last;
    size_t length;
    unsigned char mask;
    char32_t min;
  };
  static constexpr Form kForms[] = {
      {0xC2, 0xDF, 2, 0x1F, 0x80}, {0xE0, 0xEF, 3, 0x0F, 0x800}, {0xF0, 0xF4, 4, 0x07, 0x10000}};
  size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  for (const Form& f : kForms) {
    if (lead >= f.first && lead <= f.last) {
      length = f.length;
      cp = lead & f.mask;
      min = f.min;
    }
  }
  bool ok = length > 0 && at + length <= bytes.size();
  for (size_t i = 1; ok && i < length; ++i) {
    ok = (b(at + i) & 0xC0) == 0x80;
    cp = (cp << 6) | (b(at + i) & 0x3F);
  }
  if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++at;
    return 0xFFFD;
  }
  at += length;
  return cp;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

std::int32_t IniTextToInt(const std::u16string& text, std::int32_t def) {
  std::u16string_view s(text);
  bool hex = false;
  if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
    s.remove_prefix(2);
    hex = true;
  } else if (!s.empty() && s[0] == u'$') {
    s.remove_prefix(1);
    hex = true;
  }
  if (hex) {
    if (s.empty()) return def;
    std::uint64_t v = 0;
    for (char16_t c : s) {
      int d = HexDigit(c);
      if (d < 0) return def;
      v = v * 16 + static_cast<unsigned>(d);
      if (v > 0xFFFFFFFFull) return def;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  }
  bool negative = false;
  if (!s.empty() && (s[0] == u'-' || s[0] == u'+')) {
    negative = s[0] == u'-';
    s.remove_prefix(1);
  }
  if (s.empty()) return def;
  std::int64_t v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return def;
    v = v * 10 + (c - u'0');
    if (v > 2147483648LL) return def;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return def;
  return static_cast<std::int32_t>(v);
}

// --- TzorCustomIni -------------------------------------------------------------

std::int32_t TzorCustomIni::ReadInteger(const std::u16string& section, const std::u16string& key,
                                        std::int32_t def) {
  return IniTextToInt(ReadString(section, key, u""), def);
}

void TzorCustomIni::WriteInteger(const std::u16string& section, const std::u16string& key, std::int32_t value) {
  WriteString(section, key, IntToStr(value));
}

bool TzorCustomIni::ReadBool(const std::u16string& section, const std::u16string& key, bool def) {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TzorCustomIni::WriteBool(const std::u16string& section, const std::u16string& key, bool value) {
  WriteString(section, key, value ? u"1" : u"0");
}

// --- TzorIniFile -----------------------------------------------------------------

TzorIniFile::TzorIniFile(std::u16string fileName) : FFileName(std::move(fileName)) {}

TzorIniFile::Content TzorIniFile::Load(bool forWrite) {
  auto* env = platform::CurrentEnv();
  Content c;
  try {
    c.raw = env->ReadFile(FFileName);
  } catch (const platform::EnvError&) {
    // Nothing at that path reads as an empty file; anything else that
    // cannot be read is an error.
    if (!env->FileExists(FFileName) && !env->DirectoryExists(FFileName)) return c;
    throw EzorTEFConfigException((forWrite ? kIniWriteError : kIniReadError) + FFileName);
  }
  return Decode(std::move(c.raw));
}

TzorIniFile::Content TzorIniFile::Decode(std::string raw) {
  Content c;
  c.raw = std::move(raw);
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(c.raw[i]); };
  if (c.raw.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    c.encoding = Encoding::kUtf16;
    size_t units = (c.raw.size() - 2) / 2;  // an odd last byte is no character
    c.text.resize(units);
    for (size_t i = 0; i < units; ++i) c.text[i] = static_cast<char16_t>(byte(2 + 2 * i) | (byte(3 + 2 * i) << 8));
  } else if (c.raw.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    c.encoding = Encoding::kUtf8;
    for (size_t at = 3; at < c.raw.size();) {
      const size_t begin = at;
      const char32_t cp = DecodeUtf8(c.raw, at);
      if (cp > 0xFFFF) {
        c.text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        c.text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        c.utf8Offsets.insert(c.utf8Offsets.end(), {begin, begin});
      } else {
        c.text += static_cast<char16_t>(cp);
        c.utf8Offsets.push_back(begin);
      }
    }
    c.utf8Offsets.push_back(c.raw.size());
  } else {
    c.text = platform::FromCp1252(c.raw);
  }
  return c;
}

std::size_t TzorIniFile::ByteAt(const Content& c, std::size_t textPos) {
  switch (c.encoding) {
    case Encoding::kUtf16: return 2 + 2 * textPos;
    case Encoding::kUtf8: return c.utf8Offsets[textPos];
    case Encoding::kCp1252: break;
  }
  return textPos;
}

TzorIniFile::Content& TzorIniFile::Current(bool forWrite) {
  if (FUpdateDepth == 0) {
    FScratch = Load(forWrite);
    return FScratch;
  }
  if (!FPendingLoaded) {
    FPending = Load(forWrite);
    FPendingLoaded = true;
  }
  return FPending;
}

void TzorIniFile::Store(const std::string& bytes) {
  try {
    platform::CurrentEnv()->ReplaceFileAtomically(FFileName, bytes);
  } catch (const platform::EnvError&) {
    throw EzorTEFConfigException(kIniWriteError + FFileName);
  }
}

void TzorIniFile::BeginUpdate() { ++FUpdateDepth; }

void TzorIniFile::EndUpdate() {
  if (FUpdateDepth == 0 || --FUpdateDepth > 0) return;
  const bool changed = FPendingChanged;
  std::string bytes = std::move(FPending.raw);
  FPending = Content{};
  FPendingLoaded = false;
  FPendingChanged = false;
  if (changed) Store(bytes);
}

std::u16string TzorIniFile::ReadString(const std::u16string& section, const std::u16string& key,
                                       const std::u16string& def) {
  const Content& c = Current(false);
  Location loc = Find(c.text, section, key);
  if (!loc.keyFound || loc.valueBegin == std::u16string_view::npos) return def;
  return ValueOf(std::u16string_view(c.text).substr(loc.valueBegin, loc.lineEnd - loc.valueBegin));
}

void TzorIniFile::WriteString(const std::u16string& section, const std::u16string& key,
                              const std::u16string& rawValue) {
  // A value is one line: a line break in it would start new lines, and so
  // could plant keys and sections of its own in the file. Each CR and LF is
  // stored as a space.
  std::u16string value = rawValue;
  for (auto& ch : value)
    if (ch == u'\r' || ch == u'\n') ch = u' ';
  Content& c = Current(true);
  Location loc = Find(c.text, section, key);
  const std::u16string br = LineBreakOf(c.text);
  // The text positions [from, to) are replaced by `insert`.
  size_t from;
  size_t to;
  std::u16string insert;
  if (loc.keyFound) {
    from = loc.lineBegin;
    to = loc.lineEnd;
    insert = std::u16string(loc.keyName) + u"=" + value;
  } else if (loc.sectionFound) {
    from = to = loc.insertPos;
    insert = (loc.insertNeedsBreak ? br : u"") + key + u"=" + value + br;
  } else {
    from = to = c.text.size();
    bool needsBreak = !c.text.empty() && !IsLineBreak(c.text.back());
    insert = (needsBreak ? br : u"") + u"[" + section + u"]" + br + key + u"=" + value + br;
  }

  std::string encoded;
  if (c.encoding == Encoding::kUtf16) {
    for (char16_t u : insert) {
      encoded.push_back(static_cast<char>(u & 0xFF));
      encoded.push_back(static_cast<char>(u >> 8));
    }
  } else {
    encoded = c.encoding == Encoding::kUtf8 ? platform::ToUtf8(insert) : platform::ToCp1252(insert);
  }
  const size_t fromByte = ByteAt(c, from);
  std::string bytes;
  bytes.reserve(c.raw.size() + encoded.size());
  bytes.append(c.raw, 0, fromByte);
  bytes += encoded;
  bytes.append(c.raw, ByteAt(c, to), std::string::npos);
  if (bytes == c.raw) return;  // nothing changes

  if (FUpdateDepth == 0) {
    Store(bytes);
    return;
  }
  c = Decode(std::move(bytes));
  FPendingChanged = true;
}

// --- TzorMemIniFile -------------------------------------------------------------------

TzorMemIniFile::Section* TzorMemIniFile::FindSection(const std::u16string& name) {
  for (auto& s : FSections)
    if (NamesMatch(s.name, name)) return &s;
  return nullptr;
}

const TzorMemIniFile::Section* TzorMemIniFile::FindSection(const std::u16string& name) const {
  for (const auto& s : FSections)
    if (NamesMatch(s.name, name)) return &s;
  return nullptr;
}

std::u16string TzorMemIniFile::ReadString(const std::u16string& section, const std::u16string& key,
                                          const std::u16string& def) {
  if (const Section* s = FindSection(section))
    for (const auto& k : s->keys)
      if (NamesMatch(k.name, key)) return k.value;
  return def;
}

void TzorMemIniFile::WriteString(const std::u16string& section, const std::u16string& key,
                                 const std::u16string& value) {
  Section* s = FindSection(section);
  if (s == nullptr) {
    FSections.push_back({section, {}});
    s = &FSections.back();
  }
  for (auto& k : s->keys) {
    if (NamesMatch(k.name, key)) {
      k.value = value;
      return;
    }
  }
  s->keys.push_back({key, value});
}

std::vector<std::u16string> TzorMemIniFile::Sections() const {
  std::vector<std::u16string> out;
  for (const auto& s : FSections) out.push_back(s.name);
  return out;
}

std::vector<std::u16string> TzorMemIniFile::Keys(const std::u16string& section) const {
  std::vector<std::u16string> out;
  if (const Section* s = FindSection(section))
    for (const auto& k : s->keys) out.push_back(k.name);
  return out;
}

}  // namespace vexa
