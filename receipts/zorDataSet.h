// A small in-memory dataset for report data: named fields with a size,
// records held as text, a cursor, and detail datasets nested under a master.
//
// Field kinds decide how a value is stored:
//   ftString      8-bit text in code page 1252: a value is converted when
//                 stored (characters the code page cannot hold become '?')
//                 and cut to `Size` bytes; it reads back as UTF-16 text;
//   ftWideString  UTF-16 text cut to `Size` code units;
//   ftInteger     a 32-bit integer; reads back in decimal, empty when unset.
//
// Master/detail: a detail dataset added with AddDetail shows, while its
// master stands on a record, only its records whose IndexFieldNames fields
// equal the master's MasterFields fields (names separated by ";", matched in
// order). With empty MasterFields it shows all its records.
//
// Not thread-safe; used on one thread. A detail keeps a plain pointer to its
// master and the master to its details; neither owns the other, and both
// must outlive their link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexa {

enum class TzorFieldType { ftString, ftWideString, ftInteger };

struct TzorFieldDef {
  std::u16string Name;
  TzorFieldType Type = TzorFieldType::ftString;
  std::int32_t Size = 0;
};

// Raised for a misuse of the dataset: an unknown field name, a value an
// integer field cannot hold, field changes while records exist, a write with
// no current record, or a master/detail link that would form a cycle.
class EzorDataSetError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class TzorDataSet {
 public:
  explicit TzorDataSet(std::u16string aName = {});
  TzorDataSet(const TzorDataSet&) = delete;
  TzorDataSet& operator=(const TzorDataSet&) = delete;
  // Unlinks itself from its master and from its details.
  ~TzorDataSet();

  // The component name written as the dataset's "Name".
  const std::u16string& Name() const { return FName; }
  void SetName(const std::u16string& v) { FName = v; }

  // --- fields (only while the dataset holds no record) -----------------------
  void ClearFields();
  void AddField(const std::u16string& aName, TzorFieldType aType, std::int32_t aSize);
  const std::vector<TzorFieldDef>& Fields() const { return FFields; }
  // Index of the field named `aName` (exact match), or -1.
  int FieldIndex(const std::u16string& aName) const;

  // --- records -------------------------------------------------------------------
  // Removes every record.
  void EmptyDataSet();
  // Adds a record with every field unset and makes it the current record.
  void Append();
  // Stores `value` in the field of the current record, converted as the
  // field's kind says. Raises EzorDataSetError when there is no current
  // record, the field is unknown or an integer field gets a non-number.
  void SetValue(const std::u16string& aField, const std::u16string& value);
  void SetValue(const std::u16string& aField, std::int32_t value);
  // The value of field `index` of the current record as text; empty when
  // the cursor stands on no record.
  const std::u16string& Value(std::size_t index) const;
  const std::u16string& Value(const std::u16string& aField) const;
  // All records, whatever the master shows.
  std::size_t RecordCount() const { return FRecords.size(); }

  // --- cursor over the records shown (see master/detail above) ----------------
  void First();
  void Next();
  // True when the cursor has passed the last record shown (at once when none
  // is shown).
  bool Eof() const;

  // --- master/detail ---------------------------------------------------------------
  // Makes `detail` a detail of this dataset, after those already added. A
  // detail has one master: one linked elsewhere leaves its old master. A
  // link that would make a dataset its own master, directly or not, raises
  // EzorDataSetError and changes nothing.
  void AddDetail(TzorDataSet& detail);
  const std::vector<TzorDataSet*>& Details() const { return FDetails; }
  TzorDataSet* Master() const { return FMaster; }
  const std::u16string& IndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(const std::u16string& v) { FIndexFieldNames = v; }
  const std::u16string& MasterFields() const { return FMasterFields; }
  void SetMasterFields(const std::u16string& v) { FMasterFields = v; }

 private:
  using Record = std::vector<std::u16string>;

  std::size_t RequireField(const std::u16string& aName) const;
  // Whether record `r` is shown under the master's current record.
  bool Shown(const Record& r) const;
  // The first shown record at index `from` or later; kNone when none.
  std::size_t NextShown(std::size_t from) const;

  static constexpr std::size_t kNone = SIZE_MAX;

  std::u16string FName;
  std::vector<TzorFieldDef> FFields;
  std::vector<Record> FRecords;
  // The current record, or kNone (then Eof is true).
  std::size_t FCurrent = kNone;
  TzorDataSet* FMaster = nullptr;
  std::vector<TzorDataSet*> FDetails;
  std::u16string FIndexFieldNames;
  std::u16string FMasterFields;
};

// Binds a dataset for the report serialiser. Does not own the dataset.
class TzorDataSource {
 public:
  explicit TzorDataSource(TzorDataSet* aDataSet = nullptr) : FDataSet(aDataSet) {}
  TzorDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TzorDataSet* v) { FDataSet = v; }

 private:
  TzorDataSet* FDataSet;
};

}  // namespace vexa
