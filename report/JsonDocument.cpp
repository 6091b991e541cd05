/*
 * Parses UTF-16 JSON text into a JsonValue tree by recursive descent and looks up object members
 * by name. JsonParser holds a reference to the text and one cursor. ParseDocument skips a leading
 * byte order mark, parses one value and rejects anything but whitespace after it. Each failure
 * throws JsonSyntaxError with a detail and a position. Numbers are checked against JSON syntax but
 * kept as their text, so callers such as Integer convert them.
 */
#include "report/JsonDocument.h"

#include <string_view>
#include <utility>

namespace vexa::report {
namespace {

// The root has depth 0, and any value more than 64 levels below it fails, which bounds the
// recursion.
constexpr int kMaxDepth = 64;

[[noreturn]] void Fail(const std::u16string& detail, size_t position) { throw JsonSyntaxError(detail, position); }

class JsonParser {
 public:
  // Keeps only a reference, so the text must outlive the parser; ParseJson builds and uses the
  // parser within one call.
  explicit JsonParser(const std::u16string& text) : s_(text) {}

  JsonValue ParseDocument() {
    // U+FEFF is skipped only at the very start, so one found anywhere else is an unexpected value.
    if (pos_ < s_.size() && s_[pos_] == 0xFEFF) ++pos_;
    SkipSpace();
    JsonValue root = ParseValue(0);
    SkipSpace();
    if (pos_ != s_.size()) Fail(u"há conteúdo depois do fim do documento", pos_);
    return root;
  }

 private:
  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == u' ' || s_[pos_] == u'\t' || s_[pos_] == u'\r' || s_[pos_] == u'\n'))
      ++pos_;
  }

  void Expect(char16_t c, const char16_t* what) {
    SkipSpace();
    if (pos_ >= s_.size()) Fail(u"o texto termina antes do fim; esperava " + std::u16string(what), pos_);
    if (s_[pos_] != c) Fail(u"esperava " + std::u16string(what), pos_);
    ++pos_;
  }

  // At the opening bracket of an object or list: steps over it, and over
  // `close` too when the container is empty (then true).
  bool OpenEmpty(char16_t close) {
    // Called with pos_ on "{" or "[", which it steps over unconditionally.
    ++pos_;
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == close) {
      ++pos_;
      return true;
    }
    return false;
  }

  // After an element of an object or list: true past a ",", false past
  // `close`; anything else is a fault.
  bool MoreElements(char16_t close) {
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == u',') {
      ++pos_;
      return true;
    }
    if (pos_ < s_.size() && s_[pos_] == close) {
      ++pos_;
      return false;
    }
    std::u16string expected = u"esperava \",\" ou \"" + std::u16string(1, close) + u"\"";
    // Fail never returns, so nothing follows. For "[1 2" the message expects "," or "]" at the
    // "2"; at the end of text it says the text ends early.
    Fail(pos_ >= s_.size() ? u"o texto termina antes do fim; " + expected : expected, pos_);
  }

  JsonValue ParseValue(int depth) {
    SkipSpace();
    if (pos_ >= s_.size()) Fail(u"o texto termina antes do fim; esperava um valor", pos_);
    // The end-of-text check comes first, so truncated input reports the missing value rather than
    // the depth.
    if (depth > kMaxDepth) Fail(u"aninhamento profundo demais", pos_);
    JsonValue v;
    // This is the value's first character, after leading whitespace.
    v.position = pos_;
    char16_t c = s_[pos_];
    if (c == u'{') {
      v.kind = JsonValue::Kind::kObject;
      if (OpenEmpty(u'}')) return v;
      do {
        SkipSpace();
        if (pos_ >= s_.size()) Fail(u"o texto termina antes do fim; esperava o nome de um membro", pos_);
        if (s_[pos_] != u'"') Fail(u"esperava o nome de um membro entre aspas", pos_);
        std::u16string name = ParseString();
        Expect(u':', u"\":\"");
        // Members keep their order, duplicates included; Member picks the last one.
        v.members.push_back(JsonMember{std::move(name), ParseValue(depth + 1)});
      } while (MoreElements(u'}'));
      return v;
    }
    if (c == u'[') {
      v.kind = JsonValue::Kind::kArray;
      if (OpenEmpty(u']')) return v;
      do {
        v.items.push_back(ParseValue(depth + 1));
      } while (MoreElements(u']'));
      return v;
    }
    if (c == u'"') {
      v.kind = JsonValue::Kind::kString;
      v.text = ParseString();
      return v;
    }
    // Any "-" or digit commits to a number, and ParseNumber rejects "-" alone or "1." with the
    // number's start position.
    if (c == u'-' || (c >= u'0' && c <= u'9')) {
      v.kind = JsonValue::Kind::kNumber;
      v.text = ParseNumber();
      return v;
    }
    if (Keyword(u"true")) {
      v.kind = JsonValue::Kind::kBool;
      v.boolean = true;
      return v;
    }
    if (Keyword(u"false")) {
      v.kind = JsonValue::Kind::kBool;
      return v;
    }
    // null leaves the default-constructed value, with no text, members or items.
    if (Keyword(u"null")) return v;
    Fail(u"valor inesperado", pos_);
  }

  bool Keyword(std::u16string_view word) {
    // compare clamps at the end of text, so a truncated "tru" does not match. pos_ is already
    // below size here.
    if (s_.compare(pos_, word.size(), word.data(), word.size()) != 0) return false;
    pos_ += word.size();
    return true;
  }

  bool Digits() {
    size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= u'0' && s_[pos_] <= u'9') ++pos_;
    return pos_ > start;
  }

  std::u16string ParseNumber() {
    size_t start = pos_;
    if (s_[pos_] == u'-') ++pos_;
    // A leading zero ends the integer part, so "[012]" reads "0" and MoreElements then rejects the
    // "1".
    if (pos_ < s_.size() && s_[pos_] == u'0') {
      ++pos_;
    } else if (!Digits()) {
      Fail(u"número malformado", start);
    }
    if (pos_ < s_.size() && s_[pos_] == u'.') {
      ++pos_;
      if (!Digits()) Fail(u"número malformado", start);
    }
    if (pos_ < s_.size() && (s_[pos_] == u'e' || s_[pos_] == u'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == u'+' || s_[pos_] == u'-')) ++pos_;
      if (!Digits()) Fail(u"número malformado", start);
    }
    // "-1.5e3" is returned as the text "-1.5e3", not converted.
    return s_.substr(start, pos_ - start);
  }

  int Hex(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  }

  // Reads a string starting at its opening quote. Raw control characters are
  // kept as they are.
  std::u16string ParseString() {
    size_t start = pos_;
    ++pos_;
    std::u16string out;
    for (;;) {
      if (pos_ >= s_.size()) Fail(u"texto entre aspas sem fim", start);
      char16_t c = s_[pos_++];
      if (c == u'"') return out;
      if (c != u'\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= s_.size()) Fail(u"texto entre aspas sem fim", start);
      char16_t e = s_[pos_++];
      switch (e) {
        case u'"': out.push_back(u'"'); break;
        case u'\\': out.push_back(u'\\'); break;
        case u'/': out.push_back(u'/'); break;
        case u'b': out.push_back(u'\b'); break;
        case u'f': out.push_back(u'\f'); break;
        case u'n': out.push_back(u'\n'); break;
        case u'r': out.push_back(u'\r'); break;
        case u't': out.push_back(u'\t'); break;
        case u'u': {
          // pos_ is at most size here, so the subtraction cannot wrap.
          if (s_.size() - pos_ < 4) Fail(u"sequência \\u incompleta", pos_ - 2);
          int code = 0;
          for (int k = 0; k < 4; ++k) {
            int h = Hex(s_[pos_ + k]);
            if (h < 0) Fail(u"sequência \\u com dígito hexadecimal inválido", pos_ - 2);
            code = code * 16 + h;
          }
          pos_ += 4;
          out.push_back(static_cast<char16_t>(code));
          break;
        }
        default:
          Fail(u"sequência de escape desconhecida", pos_ - 2);
      }
    }
  }

  const std::u16string& s_;
  size_t pos_ = 0;
};

}  // namespace

// Returns the last member with that name, or nullptr when there is none; non-objects have no
// members and also give nullptr.
const JsonValue* JsonValue::Member(const char16_t* name) const {
  const JsonValue* found = nullptr;
  for (const JsonMember& m : members)
    if (m.name == name) found = &m.value;
  return found;
}

JsonValue ParseJson(const std::u16string& text) { return JsonParser(text).ParseDocument(); }

}  // namespace vexa::report
