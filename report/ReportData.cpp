#include "report/ReportData.h"

#include <utility>

#include "common/ComError.h"
#include "common/TextUtils.h"

namespace vexa::report {
namespace {

constexpr int kMaxDepth = 64;

struct JsonMember;

struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  std::u16string text;  // string value, or the number as written
  bool boolean = false;
  size_t position = 0;  // where the value starts (0-based)
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // in the order written

  // The last member named `name`; null when absent.
  const JsonValue* Member(const char16_t* name) const;
};

struct JsonMember {
  std::u16string name;
  JsonValue value;
};

const JsonValue* JsonValue::Member(const char16_t* name) const {
  const JsonValue* found = nullptr;
  for (const JsonMember& m : members)
    if (m.name == name) found = &m.value;
  return found;
}

[[noreturn]] void Fail(const std::u16string& detail, size_t position) {
  throw EComError(kUnspecifiedFailure,
                  Format(u"Os dados do relatório (ReportData) são inválidos: %s (posição %d).",
                         {detail, static_cast<std::int64_t>(position + 1)}));
}

class JsonParser {
 public:
  explicit JsonParser(const std::u16string& text) : s_(text) {}

  JsonValue ParseDocument() {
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
    Fail(pos_ >= s_.size() ? u"o texto termina antes do fim; " + expected : expected, pos_);
  }

  JsonValue ParseValue(int depth) {
    SkipSpace();
    if (pos_ >= s_.size()) Fail(u"o texto termina antes do fim; esperava um valor", pos_);
    if (depth > kMaxDepth) Fail(u"aninhamento profundo demais", pos_);
    JsonValue v;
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
    if (Keyword(u"null")) return v;
    Fail(u"valor inesperado", pos_);
  }

  bool Keyword(std::u16string_view word) {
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

const char16_t* KindName(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::kNull: return u"null";
    case JsonValue::Kind::kBool: return u"um valor lógico";
    case JsonValue::Kind::kNumber: return u"um número";
    case JsonValue::Kind::kString: return u"um texto";
    case JsonValue::Kind::kArray: return u"uma lista";
    case JsonValue::Kind::kObject: return u"um objeto";
  }
  return u"?";
}

[[noreturn]] void WrongType(const std::u16string& what, const char16_t* expected, const JsonValue& v) {
  Fail(what + u" deveria ser " + expected + u", mas é " + KindName(v.kind), v.position);
}

const JsonValue& Require(const JsonValue& object, const char16_t* member, JsonValue::Kind kind,
                         const char16_t* expected, const std::u16string& where) {
  const JsonValue* v = object.Member(member);
  if (v == nullptr) Fail(where + u" não tem o membro \"" + member + u"\"", object.position);
  if (v->kind != kind) WrongType(where + u"." + member, expected, *v);
  return *v;
}

// An optional text member; absent or null gives an empty text.
std::u16string OptionalText(const JsonValue& object, const char16_t* member, const std::u16string& where) {
  const JsonValue* v = object.Member(member);
  if (v == nullptr || v->kind == JsonValue::Kind::kNull) return {};
  if (v->kind != JsonValue::Kind::kString) WrongType(where + u"." + member, u"um texto", *v);
  return v->text;
}

std::int32_t ToInt32(const JsonValue& v, const std::u16string& where) {
  const std::u16string& t = v.text;
  bool negative = !t.empty() && t[0] == u'-';
  std::int64_t value = 0;
  for (size_t i = negative ? 1 : 0; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') Fail(where + u" deveria ser um número inteiro", v.position);
    value = value * 10 + (t[i] - u'0');
    if (value > 2147483648LL) Fail(where + u" está fora da faixa de 32 bits", v.position);
  }
  if (negative) value = -value;
  if (value > 2147483647LL) Fail(where + u" está fora da faixa de 32 bits", v.position);
  return static_cast<std::int32_t>(value);
}

ReportDataSet ToDataSet(const JsonValue& v, const std::u16string& where);

ReportField ToField(const JsonValue& v, const std::u16string& where) {
  ReportField f;
  f.name = Require(v, u"Name", JsonValue::Kind::kString, u"um texto", where).text;
  std::u16string named = where + u"(" + f.name + u")";
  const JsonValue* value = v.Member(u"Value");
  if (value == nullptr) Fail(named + u" não tem o membro \"Value\"", v.position);
  if (value->kind == JsonValue::Kind::kString) {
    f.value = value->text;
  } else if (value->kind != JsonValue::Kind::kNull) {
    WrongType(named + u".Value", u"um texto", *value);
  }
  if (const JsonValue* size = v.Member(u"Size"); size != nullptr) {
    if (size->kind != JsonValue::Kind::kNumber) WrongType(named + u".Size", u"um número inteiro", *size);
    f.size = ToInt32(*size, named + u".Size");
  }
  f.type = OptionalText(v, u"Type", named);
  return f;
}

ReportDataSet ToDataSet(const JsonValue& v, const std::u16string& where) {
  if (v.kind != JsonValue::Kind::kObject) WrongType(where, u"um objeto de conjunto de dados", v);
  ReportDataSet ds;
  ds.name = Require(v, u"Name", JsonValue::Kind::kString, u"um texto", where).text;
  std::u16string named = where + u"(" + ds.name + u")";
  const JsonValue& items = Require(v, u"Items", JsonValue::Kind::kArray, u"uma lista", named);
  ds.indexFieldNames = OptionalText(v, u"IndexFieldNames", named);
  ds.masterFields = OptionalText(v, u"MasterFields", named);
  for (size_t r = 0; r < items.items.size(); ++r) {
    const JsonValue& record = items.items[r];
    std::u16string recordWhere = named + u".Items[" + IntToStr(static_cast<std::int64_t>(r)) + u"]";
    if (record.kind != JsonValue::Kind::kArray) WrongType(recordWhere, u"uma lista de campos", record);
    ReportRecord out;
    for (size_t k = 0; k < record.items.size(); ++k) {
      const JsonValue& element = record.items[k];
      std::u16string elementWhere = recordWhere + u"[" + IntToStr(static_cast<std::int64_t>(k)) + u"]";
      if (element.kind != JsonValue::Kind::kObject) WrongType(elementWhere, u"um objeto", element);
      if (element.Member(u"Items") != nullptr) {
        out.details.push_back(ToDataSet(element, elementWhere));
      } else {
        out.fields.push_back(ToField(element, elementWhere));
      }
    }
    ds.records.push_back(std::move(out));
  }
  return ds;
}

}  // namespace

const ReportField* ReportRecord::Find(const std::u16string& name) const {
  for (const auto& f : fields)
    if (SameAsciiText(f.name, name)) return &f;
  return nullptr;
}

std::vector<ReportDataSet> ParseReportData(const std::u16string& json) {
  std::vector<ReportDataSet> out;
  if (json.find_first_not_of(u" \t\r\n\uFEFF") == std::u16string::npos) return out;
  JsonValue root = JsonParser(json).ParseDocument();
  if (root.kind != JsonValue::Kind::kArray) WrongType(u"a raiz", u"uma lista de conjuntos de dados", root);
  for (size_t i = 0; i < root.items.size(); ++i)
    out.push_back(ToDataSet(root.items[i], u"[" + IntToStr(static_cast<std::int64_t>(i)) + u"]"));
  return out;
}

}  // namespace vexa::report
