// bench/RoadBench's SOCI side: a prepared statement with into and use
// bindings, one row a fetch or an execute. SOCI's SQLite backend takes no
// threading flag: RoadBench sets SQLite's default threading mode before any
// connection opens, which this side's connection then has too. Its own
// source, as SOCI's header declares SQLite's API inside a namespace of its
// own.
// Debian's SOCI headers are configured with Boost's conversions, whose
// headers its package does not bring; this side uses none of them.
#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "RoadSides.h"

namespace Road {
namespace {

class TSociSide final : public TRowsSide {
 public:
  TSociSide(const std::string& File, const std::vector<std::string>& Names)
      : FSession(soci::sqlite3, "db=" + File), FNames(Names) {
    FSession << "PRAGMA foreign_keys = ON";
  }
  std::size_t Load() override {
    TEmp row;
    soci::statement query = (FSession.prepare << SelectSQL, soci::into(row.Empno), soci::into(row.Ename),
                             soci::into(row.Sal), soci::into(row.Deptno));
    query.execute();
    while (query.fetch()) FRows.push_back(row);
    return FRows.size();
  }
  void Insert() override {
    int empno = 0, deptno = 0;
    std::string name;
    double sal = 0;
    soci::transaction transaction(FSession);
    soci::statement insert =
        (FSession.prepare << InsertSQL, soci::use(empno), soci::use(name), soci::use(sal), soci::use(deptno));
    for (int i = 0; i < Rows; ++i) {
      empno = InsertBase + i;
      name = FNames[static_cast<std::size_t>(i)];
      sal = SalaryOf(i);
      deptno = DeptnoOf(i);
      insert.execute(true);
    }
    transaction.commit();
  }
  void* Handle() override { return static_cast<soci::sqlite3_session_backend*>(FSession.get_backend())->conn_; }

 private:
  soci::session FSession;
  const std::vector<std::string>& FNames;
};

}  // namespace

std::unique_ptr<TSide> MakeSociSide(const std::string& File, const std::vector<std::string>& Names) {
  return std::make_unique<TSociSide>(File, Names);
}

}  // namespace Road
