/*
 * Turns data sources into the compact JSON text the report component reads. SerializeDataSources
 * picks the top-level datasets of a list. WriteDataSet walks each dataset's shown records with its
 * cursor, writes fields through AppendMember and AppendString, and recurses into every detail once
 * per master record, so a detail's filter follows its master's current record.
 */
#include "receipts/zorReportSerializer.h"

#include <algorithm>

#include "common/TextUtils.h"

namespace vexa {
namespace {

// Only four characters are escaped; line ends, tabs, other control characters and surrogate pairs
// are copied as they are.
void AppendString(std::u16string& out, const std::u16string& text) {
  out.push_back(u'"');
  for (char16_t c : text) {
    switch (c) {
      case u'\0':
        out += u"\\u0000";
        break;
      case u'"':
        out += u"\\\"";
        break;
      case u'/':
        out += u"\\/";
        break;
      case u'\\':
        out += u"\\\\";
        break;
      default:
        out.push_back(c);
    }
  }
  out.push_back(u'"');
}

void AppendMember(std::u16string& out, const char16_t* name, const std::u16string& value) {
  out.push_back(u'"');
  out += name;
  out += u"\":";
  AppendString(out, value);
}

// Writes the dataset object; a detail gets its three extra members.
void WriteDataSet(std::u16string& out, TzorDataSet& d, bool asDetail) {
  const std::vector<TzorFieldDef>& fields = d.Fields();
  out += u"{\"Items\":[";
  d.First();
  bool firstRecord = true;
  // A do-while writes one record even when First finds none shown, so an empty dataset gives one
  // record of empty values.
  do {
    if (!firstRecord) out.push_back(u',');
    firstRecord = false;
    out.push_back(u'[');
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) out.push_back(u',');
      out.push_back(u'{');
      AppendMember(out, u"Name", fields[i].Name);
      out.push_back(u',');
      AppendMember(out, u"Value", d.Value(i));
      out += u",\"Size\":";
      out += IntToStr(fields[i].Size);
      out += u",\"Type\":\"string\"}";
    }
    bool any = !fields.empty();
    for (TzorDataSet* e : d.Details()) {
      if (any) out.push_back(u',');
      any = true;
      // The detail's First filters against d's current record, so each master record nests only
      // its own matching detail records.
      WriteDataSet(out, *e, true);
    }
    out.push_back(u']');
    d.Next();
  } while (!d.Eof());
  out += u"],";
  AppendMember(out, u"Name", d.Name());
  if (asDetail) {
    out += u",\"Type\":\"dataset\",";
    AppendMember(out, u"IndexFieldNames", d.IndexFieldNames());
    out.push_back(u',');
    AppendMember(out, u"MasterFields", d.MasterFields());
  }
  out.push_back(u'}');
}

}  // namespace

// Matches by pointer and only one level deep: only direct details of a listed dataset count,
// whatever their name.
bool IsDetailDataSet(const TzorDataSourceList& list, const TzorDataSet& d) {
  for (const TzorDataSource* source : list) {
    if (source == nullptr || source->DataSet() == nullptr) continue;
    const auto& details = source->DataSet()->Details();
    if (std::find(details.begin(), details.end(), &d) != details.end()) return true;
  }
  return false;
}

std::u16string SerializeDataSet(TzorDataSet& d) {
  std::u16string out;
  WriteDataSet(out, d, false);
  return out;
}

std::u16string SerializeDataSources(const TzorDataSourceList* list) {
  // A list holding only null sources is not empty here, so it still gives "[]".
  if (list == nullptr || list->empty()) return {};
  std::u16string out = u"[";
  bool first = true;
  for (const TzorDataSource* source : *list) {
    if (source == nullptr || source->DataSet() == nullptr) continue;
    TzorDataSet& d = *source->DataSet();
    if (IsDetailDataSet(*list, d)) continue;
    if (!first) out.push_back(u',');
    first = false;
    WriteDataSet(out, d, false);
  }
  out.push_back(u']');
  return out;
}

}  // namespace vexa
