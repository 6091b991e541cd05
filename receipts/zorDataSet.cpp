/*
 * Keeps a named in-memory table whose values are all stored as text, with a cursor over its
 * records. Field definitions can change only while the table is empty. SetValue normalises each
 * value by field type before storing it. A dataset added as a detail of another shows only the
 * records whose IndexFieldNames fields equal the master's current values for its MasterFields, so
 * the master's cursor must be placed before the detail's First or Next. A dataset removes its
 * links to its master and its details when destroyed.
 */
#include "receipts/zorDataSet.h"

#include <algorithm>
#include <limits>

#include "common/TextUtils.h"
#include "platform/Text.h"

namespace vexa {
namespace {

// Splits on ';', trims each piece and drops empty ones, so "A; ;B" gives {"A","B"} and "" gives
// none; the `<=` lets the piece after the last separator be read.
std::vector<std::u16string> SplitNames(const std::u16string& names) {
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start <= names.size()) {
    size_t sep = names.find(u';', start);
    if (sep == std::u16string::npos) sep = names.size();
    std::u16string name = Trim(names.substr(start, sep - start));
    if (!name.empty()) out.push_back(name);
    start = sep + 1;
  }
  return out;
}

[[noreturn]] void Fail(const std::string& what) { throw EzorDataSetError(what); }

}  // namespace

TzorDataSet::TzorDataSet(std::u16string aName) : FName(std::move(aName)) {}

TzorDataSet::~TzorDataSet() {
  // Unlinks both ways so neither side keeps a dangling pointer to this dataset.
  if (FMaster != nullptr) std::erase(FMaster->FDetails, this);
  for (TzorDataSet* d : FDetails) d->FMaster = nullptr;
}

void TzorDataSet::ClearFields() {
  if (!FRecords.empty()) Fail("fields cannot change while the dataset holds records");
  FFields.clear();
}

void TzorDataSet::AddField(const std::u16string& aName, TzorFieldType aType, std::int32_t aSize) {
  if (!FRecords.empty()) Fail("fields cannot change while the dataset holds records");
  if (FieldIndex(aName) >= 0) Fail("duplicate field " + U8(aName));
  FFields.push_back({aName, aType, aSize});
}

int TzorDataSet::FieldIndex(const std::u16string& aName) const {
  for (size_t i = 0; i < FFields.size(); ++i)
    if (FFields[i].Name == aName) return static_cast<int>(i);
  return -1;
}

std::size_t TzorDataSet::RequireField(const std::u16string& aName) const {
  int i = FieldIndex(aName);
  if (i < 0) Fail("unknown field " + U8(aName) + " in dataset " + U8(FName));
  return static_cast<size_t>(i);
}

void TzorDataSet::EmptyDataSet() {
  FRecords.clear();
  FCurrent = kNone;
}

void TzorDataSet::Append() {
  // The new record has one empty value per field and becomes current even if a master filter would
  // hide it.
  FRecords.emplace_back(FFields.size());
  FCurrent = FRecords.size() - 1;
}

void TzorDataSet::SetValue(const std::u16string& aField, const std::u16string& value) {
  size_t i = RequireField(aField);
  if (FCurrent == kNone) Fail("no current record in dataset " + U8(FName));
  const TzorFieldDef& f = FFields[i];
  std::u16string stored;
  switch (f.Type) {
    case TzorFieldType::ftString: {
      std::string bytes = platform::ToCp1252(value);
      // Cuts to Size bytes in CP1252, with a negative size counting as 0; with Size 3, "ação" (4
      // bytes) is stored as "açã".
      if (bytes.size() > static_cast<size_t>(std::max(f.Size, 0))) bytes.resize(static_cast<size_t>(std::max(f.Size, 0)));
      stored = platform::FromCp1252(bytes);
      break;
    }
    case TzorFieldType::ftWideString:
      // Cuts to Size UTF-16 units rather than bytes.
      stored = value.substr(0, static_cast<size_t>(std::max(f.Size, 0)));
      break;
    case TzorFieldType::ftInteger: {
      // Blank text stores an empty value; otherwise all of the trimmed text must parse and fit 32
      // bits, so "12x" fails and "007" is stored as "7".
      std::u16string t = Trim(value);
      if (!t.empty()) {
        std::string digits = U8(t);
        size_t used = 0;
        long long n = 0;
        try {
          n = std::stoll(digits, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        if (used != digits.size() || n < std::numeric_limits<std::int32_t>::min() ||
            n > std::numeric_limits<std::int32_t>::max())
          Fail("'" + digits + "' is not a valid integer for field " + U8(f.Name));
        stored = IntToStr(n);
      }
      break;
    }
  }
  FRecords[FCurrent][i] = std::move(stored);
}

void TzorDataSet::SetValue(const std::u16string& aField, std::int32_t value) { SetValue(aField, IntToStr(value)); }

const std::u16string& TzorDataSet::Value(std::size_t index) const {
  static const std::u16string kEmpty;
  // Returns empty instead of failing when there is no current record; Value by name still fails on
  // an unknown field.
  if (FCurrent == kNone || index >= FFields.size()) return kEmpty;
  return FRecords[FCurrent][index];
}

const std::u16string& TzorDataSet::Value(const std::u16string& aField) const {
  return Value(RequireField(aField));
}

bool TzorDataSet::Shown(const Record& r) const {
  // Without a master or MasterFields every record shows; a master at Eof hides all; the fields are
  // paired by position.
  if (FMaster == nullptr || FMasterFields.empty()) return true;
  std::vector<std::u16string> mine = SplitNames(FIndexFieldNames);
  std::vector<std::u16string> theirs = SplitNames(FMasterFields);
  if (mine.size() != theirs.size())
    Fail("IndexFieldNames and MasterFields of dataset " + U8(FName) + " name different numbers of fields");
  if (FMaster->Eof()) return false;
  for (size_t k = 0; k < mine.size(); ++k)
    if (r[RequireField(mine[k])] != FMaster->Value(theirs[k])) return false;
  return true;
}

std::size_t TzorDataSet::NextShown(std::size_t from) const {
  for (size_t i = from; i < FRecords.size(); ++i)
    if (Shown(FRecords[i])) return i;
  return kNone;
}

void TzorDataSet::First() { FCurrent = NextShown(0); }

void TzorDataSet::Next() {
  if (FCurrent != kNone) FCurrent = NextShown(FCurrent + 1);
}

bool TzorDataSet::Eof() const { return FCurrent == kNone; }

void TzorDataSet::AddDetail(TzorDataSet& detail) {
  // Walks up from this through its masters so that neither this nor any ancestor can become the
  // detail, which would close a cycle.
  for (const TzorDataSet* m = this; m != nullptr; m = m->FMaster)
    if (m == &detail) Fail("dataset " + U8(detail.FName) + " cannot be a detail of itself");
  if (detail.FMaster != nullptr) std::erase(detail.FMaster->FDetails, &detail);
  detail.FMaster = this;
  FDetails.push_back(&detail);
}

}  // namespace vexa
