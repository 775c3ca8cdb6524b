// What a driver hands back from one statement: the columns and every row of
// its last result set, read whole, or the count of rows it changed.
//
// The drivers under the data-access components (SQLite, ODBC) fill this
// buffer and know nothing of data sets; the components turn the column
// descriptions into field definitions and serve the rows to their fields,
// in both directions, from the buffer. A forward-only data set keeps here
// only the rows read ahead of its cursor.
#pragma once

#include <cstdint>
#include <vector>

#include "Data.DB.Types.h"
#include "Sys.Strings.h"
#include "Sys.Variants.h"

namespace Data {

struct TDriverColumn {
  Sys::String Name;
  Sys::String TypeName;  // the declared or server type name, as the driver reports it
  int SqlType = 0;       // the driver's type code (ODBC SQL type); 0 where it has none
  int Size = 0;          // characters or bytes; 0 when unknown or unbounded
  int Precision = 0;
  int Scale = 0;
  bool Unsigned = false;  // an integer column whose values have no sign
  // The field type the component gives the column (set by the component
  // from the driver's description, not by the driver).
  TFieldType FieldType = TFieldType::ftUnknown;
};

// A cell is Null, an integer, a Double, a String, a byte array
// (varArray of varByte), an FMTBcd, a SQL time stamp or a TDateTime, as the
// driver reads it.
using TDriverRow = std::vector<Sys::Variant>;

struct TDriverResult {
  bool HasResultSet = false;
  std::vector<TDriverColumn> Columns;
  std::vector<TDriverRow> Rows;
  int64_t RowsAffected = 0;

  void Clear() {
    HasResultSet = false;
    Columns.clear();
    Rows.clear();
    RowsAffected = 0;
  }
};

}  // namespace Data
