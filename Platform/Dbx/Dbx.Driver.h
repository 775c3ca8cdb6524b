// What the dbExpress-like components ask of a built-in driver: one open
// database that runs marked SQL text with bound values into a
// Data::TDriverResult (or hands its rows over one by one), types the
// columns of an answer, runs transactions and, where the database has
// them, stored procedures. The "Sqlite" driver (Dbx.Sqlite.h) and the
// "Firebird" driver (Dbx.Firebird.h) implement it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Data.DriverResult.h"
#include "Data.Params.h"
#include "Data.SqlMarkers.h"

namespace Dbx {

// The isolation a transaction asks for. A database without the level asked
// gives the next stronger one it has.
enum class TDBXIsolation : uint8_t { ReadCommitted, RepeatableRead, DirtyRead, Serializable, SnapShot };

// The rows of an answer still to be read from the database.
class TDriverRows {
 public:
  virtual ~TDriverRows() = default;
  // The next row into Row (its cells reused); False after the last one.
  virtual bool Next(Data::TDriverRow& Row) = 0;
};

class TDriverConnection {
 public:
  // The values of a run in the order of the markers' distinct names, one
  // pointer each; they stay alive and unchanged for the run.
  using TValues = std::span<const Sys::Variant* const>;

  virtual ~TDriverConnection() = default;

  // How the markers of a text are written for this driver.
  virtual Data::TMarkerStyle MarkerStyle() const noexcept = 0;
  // The value the parameter hands to the driver: its own value, or a
  // converted one added to Converted (whose room the caller reserved, so
  // that the values before it stay in place).
  virtual const Sys::Variant* ValueOf(const Data::TParam& Param, std::vector<Sys::Variant>& Converted) const = 0;
  // Whether ValueOf answers the parameter's own value for an integer
  // (ftInteger), Double (ftFloat) or text (ftString, ftWideString) and for
  // null: a caller may then hand such values to Execute without parameter
  // objects. False here.
  virtual bool TakesPlainValues() const noexcept { return false; }

  // Runs every statement of the text in order and keeps the last result
  // set (or the rows the last change affected).
  virtual void Execute(const Data::TParsedSql& SQL, TValues Values, Data::TDriverResult& Result) = 0;
  // As Execute, except that a text of one statement answering rows hands
  // back the rows after the first one to be read as they are asked for; nil
  // when the text ran whole.
  virtual std::unique_ptr<TDriverRows> Open(const Data::TParsedSql& SQL, TValues Values,
                                            Data::TDriverResult& Result) = 0;
  // Gives each column of Result its field type and brings the rows read so
  // far to the forms of their columns' types (reading ahead from More where
  // the type depends on the values). True when the rows still to come need
  // NormalizeRow too.
  virtual bool TypeResult(Data::TDriverResult& Result, TDriverRows* More) = 0;
  virtual void NormalizeRow(const std::vector<Data::TDriverColumn>& Columns, Data::TDriverRow& Row) const = 0;

  virtual void StartTransaction(TDBXIsolation Isolation) = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;

  // Stored procedures: the parameters of the named procedure as the
  // database describes them (nothing where it has none), and a run that
  // binds the input parameters and reads the output ones back. The base
  // has none: False, and ExecuteProcedure is never called.
  virtual bool HasStoredProcedures() const noexcept { return false; }
  virtual void DescribeProcedure(const Sys::String&, Data::TParams&) {}
  virtual void ExecuteProcedure(const Sys::String&, Data::TParams&) {}
};

}  // namespace Dbx
