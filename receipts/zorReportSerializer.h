// The report data handed to the report component: a list of data sources
// written as one compact JSON text.
//
//   [ {"Items":[ [ field..., detail... ], ... ],"Name":"<dataset name>"}, ... ]
//   field:  {"Name":"<field>","Value":"<value as text>","Size":<size>,"Type":"string"}
//   detail: a dataset object with "Type":"dataset","IndexFieldNames":...,
//           "MasterFields":... added, nested in each record of its master
//
// Every dataset gives at least one record array (with empty values when it
// shows no record). Inside strings only NUL (\u0000), the quotation mark,
// the solidus and the reverse solidus are escaped; every other character is
// written as it is. Moves the cursors of the datasets it writes (each is
// left past its last record); otherwise pure.
#pragma once

#include <string>
#include <vector>

#include "receipts/zorDataSet.h"

namespace vexa {

// A list of data sources; the list does not own them.
using TzorDataSourceList = std::vector<TzorDataSource*>;

// The whole document; an empty text for a missing (null) or empty list.
// A data source without a dataset is skipped. Datasets that are details of
// another dataset in the list appear only nested in their master.
std::u16string SerializeDataSources(const TzorDataSourceList* list);
// One dataset object with its records and nested details.
std::u16string SerializeDataSet(TzorDataSet& d);
// Whether `d` is a detail of the dataset of some data source in the list.
bool IsDetailDataSet(const TzorDataSourceList& list, const TzorDataSet& d);

}  // namespace vexa
