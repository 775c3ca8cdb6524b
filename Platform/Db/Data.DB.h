// The database layer: data sets, fields, field definitions, data sources and
// data links. (Being filled in: the types come first so that other units can
// name them.)
#pragma once

#include "Data.DB.Types.h"

namespace Data {

class TField;
class TFields;
class TFieldDef;
class TFieldDefs;
class TDataSet;
class TDataSource;
class TDataLink;
class TDetailDataLink;

}  // namespace Data
