/*
 * Turns the ReportData JSON into datasets: the root is a list of dataset objects, each with a name
 * and a list of records. A record is a list of objects, and an object with an Items member is read
 * as a nested detail dataset, while any other object is read as a field. Every type or shape error
 * raises EComError with a path such as "[0](Dados).Items[1][2]" and a 1-based position in the
 * text. Text that is empty or holds only whitespace and byte-order marks gives no datasets.
 */
#include "report/ReportData.h"

#include <utility>

#include "common/ComError.h"
#include "common/TextUtils.h"
#include "report/JsonDocument.h"

namespace vexa::report {
namespace {

[[noreturn]] void Fail(const std::u16string& detail, size_t position) {
  throw EComError(kUnspecifiedFailure,
                  Format(u"Os dados do relatório (ReportData) são inválidos: %s (posição %d).",
                         {detail, static_cast<std::int64_t>(position + 1)}));
}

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
  // A missing member is reported at the start of the enclosing object. Because Member returns the
  // last member with the name, a duplicate name means the later value wins.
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

// Works from the number as written. Any character other than the digits after an optional leading
// minus, such as "1.5" or "1e3", is refused as not an integer.
std::int32_t ToInt32(const JsonValue& v, const std::u16string& where) {
  const std::u16string& t = v.text;
  bool negative = !t.empty() && t[0] == u'-';
  std::int64_t value = 0;
  for (size_t i = negative ? 1 : 0; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') Fail(where + u" deveria ser um número inteiro", v.position);
    value = value * 10 + (t[i] - u'0');
    // The limit of 2147483648 in the loop lets "-2147483648" pass and then be negated.
    // "2147483648" also passes the loop but is refused by the check after negation. The early
    // check also keeps long digit strings from overflowing 64 bits.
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
  // Value must be present; null is accepted and leaves the value empty, and any other kind that is
  // not a string is refused.
  if (value == nullptr) Fail(named + u" não tem o membro \"Value\"", v.position);
  if (value->kind == JsonValue::Kind::kString) {
    f.value = value->text;
  } else if (value->kind != JsonValue::Kind::kNull) {
    WrongType(named + u".Value", u"um texto", *value);
  }
  // Size is optional; when present it must be a JSON number that fits in 32 bits.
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
      // A record element is classified only by whether it has an Items member. Nested datasets are
      // read recursively, so their errors carry the full path.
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

// Returns the first field whose name matches under SameAsciiText, or null when none does.
const ReportField* ReportRecord::Find(const std::u16string& name) const {
  for (const auto& f : fields)
    if (SameAsciiText(f.name, name)) return &f;
  return nullptr;
}

std::vector<ReportDataSet> ParseReportData(const std::u16string& json) {
  std::vector<ReportDataSet> out;
  // Empty text or text of only whitespace and byte-order marks means no datasets and raises no
  // error; any template placeholder then fails later for lack of a dataset.
  if (json.find_first_not_of(u" \t\r\n\uFEFF") == std::u16string::npos) return out;
  JsonValue root;
  try {
    root = ParseJson(json);
  } catch (const JsonSyntaxError& e) {
    // The syntax detail and position are passed on inside the same ReportData message as the shape
    // errors.
    Fail(e.Detail(), e.Position());
  }
  if (root.kind != JsonValue::Kind::kArray) WrongType(u"a raiz", u"uma lista de conjuntos de dados", root);
  for (size_t i = 0; i < root.items.size(); ++i)
    out.push_back(ToDataSet(root.items[i], u"[" + IntToStr(static_cast<std::int64_t>(i)) + u"]"));
  return out;
}

}  // namespace vexa::report
