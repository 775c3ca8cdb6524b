// bench/RoadBench's SQLiteCpp side: the wrapper's statements stepped the
// way its documentation shows.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "RoadSides.h"

namespace Road {
namespace {

// Expects the database file to exist: the open flags hold no create flag, so a missing file throws
// from the constructor.
class TSQLiteCppSide final : public TRowsSide {
 public:
  // FNames only refers to the caller's vector, which must outlive this object and hold at least
  // Rows names.
  TSQLiteCppSide(const std::string& File, const std::vector<std::string>& Names)
      : FDb(File, SQLite::OPEN_READWRITE | SQLITE_OPEN_NOMUTEX), FNames(Names) {
    FDb.exec("PRAGMA foreign_keys = ON");
  }
  std::size_t Load() override {
    SQLite::Statement query(FDb, SelectSQL);
    // Rows are appended, so a second Load without Release between would count both sets.
    while (query.executeStep())
      FRows.push_back(TEmp{query.getColumn(0).getInt(), query.getColumn(1).getString(),
                           query.getColumn(2).getDouble(), query.getColumn(3).getInt()});
    return FRows.size();
  }
  void Insert() override {
    // Rolls back in its destructor unless commit was reached, so an exception from any row leaves
    // EMP as it was.
    SQLite::Transaction transaction(FDb);
    SQLite::Statement insert(FDb, InsertSQL);
    for (int i = 0; i < Rows; ++i) {
      insert.bind(1, InsertBase + i);
      // The names outlive the statement, as the raw side's do.
      insert.bindNoCopy(2, FNames[static_cast<std::size_t>(i)]);
      insert.bind(3, SalaryOf(i));
      insert.bind(4, DeptnoOf(i));
      insert.exec();
      // SQLite refuses new bindings on a stepped statement until it is reset.
      insert.reset();
    }
    transaction.commit();
  }
  void* Handle() override { return FDb.getHandle(); }

 private:
  SQLite::Database FDb;
  const std::vector<std::string>& FNames;
};

}  // namespace

std::unique_ptr<TSide> MakeSQLiteCppSide(const std::string& File, const std::vector<std::string>& Names) {
  return std::make_unique<TSQLiteCppSide>(File, Names);
}

}  // namespace Road
