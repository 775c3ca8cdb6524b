// The sides of bench/RoadBench: each reads and writes the same employees of
// one SQLite file through its own connection, raw SQLite, the peer
// libraries (each in its own source, which alone includes its headers) and
// the library. Every side opens its connection without SQLite's connection
// mutex and with foreign keys on, in SQLite's default journal and
// synchronous modes; RoadBench checks that on each side's handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Road {

constexpr int Rows = 100'000;
// Keys of the inserted rows start here, above the loaded ones.
constexpr int InsertBase = 1'000'000;

// A row as a user of every side holds it (the short names stay inline).
struct TEmp {
  int32_t Empno;
  std::string Ename;
  double Sal;
  int32_t Deptno;
};

// The values of the I-th inserted row besides its name.
inline double SalaryOf(int I) { return 1000.0 + I % 4000; }
inline int32_t DeptnoOf(int I) { return 10 * (1 + I % 3); }

constexpr const char* SelectSQL = "select EMPNO, ENAME, SAL, DEPTNO from EMP";
constexpr const char* InsertSQL = "insert into EMP (EMPNO, ENAME, SAL, DEPTNO) values (?, ?, ?, ?)";

class TSide {
 public:
  virtual ~TSide() = default;
  // Every row of EMP, kept until Release; answers how many.
  virtual std::size_t Load() = 0;
  // Rows new employees (keys from InsertBase, the names RoadBench made
  // for every side) in one transaction with one prepared statement.
  virtual void Insert() = 0;
  // Frees what the last Load or Insert kept (outside the timing).
  virtual void Release() {}
  // The connection's sqlite3 handle; nil where the side does not show it.
  virtual void* Handle() = 0;
};

// A side that reads into plain rows.
class TRowsSide : public TSide {
 public:
  void Release() override { FRows = {}; }

 protected:
  std::vector<TEmp> FRows;
};

std::unique_ptr<TSide> MakeSQLiteCppSide(const std::string& File, const std::vector<std::string>& Names);
std::unique_ptr<TSide> MakeSociSide(const std::string& File, const std::vector<std::string>& Names);
std::unique_ptr<TSide> MakeQtSide(const std::string& File, const std::vector<std::string>& Names);

}  // namespace Road
