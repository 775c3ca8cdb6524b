// bench/RoadBench's Qt SQL side: QSqlQuery forward only for the load,
// prepared with bound values for the insert, through Qt's SQLite driver
// plugin (which opens its connections without SQLite's mutex). Qt's values
// are QStrings: the names are made once as QStrings, as the other sides'
// are made in their own form, and the load converts each to the row's
// std::string.
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <stdexcept>

#include "RoadSides.h"

namespace Road {
namespace {

void Check(bool Ok, const QSqlError& Error) {
  if (!Ok) throw std::runtime_error("Qt SQL: " + Error.text().toStdString());
}

class TQtSide final : public TRowsSide {
 public:
  TQtSide(const std::string& File, const std::vector<std::string>& Names) {
    if (!QCoreApplication::instance()) FApp = std::make_unique<QCoreApplication>(FArgc, FArgv);
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", Connection);
      db.setDatabaseName(QString::fromStdString(File));
      Check(db.open(), db.lastError());
      QSqlQuery pragma(db);
      Check(pragma.exec("PRAGMA foreign_keys = ON"), pragma.lastError());
    }
    for (const std::string& name : Names) FNames.push_back(QString::fromStdString(name));
  }
  ~TQtSide() override {
    QSqlDatabase::database(Connection, false).close();
    QSqlDatabase::removeDatabase(Connection);
  }
  std::size_t Load() override {
    QSqlQuery query(QSqlDatabase::database(Connection, false));
    query.setForwardOnly(true);
    Check(query.exec(SelectSQL), query.lastError());
    while (query.next())
      FRows.push_back(TEmp{query.value(0).toInt(), query.value(1).toString().toStdString(), query.value(2).toDouble(),
                           query.value(3).toInt()});
    return FRows.size();
  }
  void Insert() override {
    QSqlDatabase db = QSqlDatabase::database(Connection, false);
    Check(db.transaction(), db.lastError());
    {
      QSqlQuery insert(db);
      Check(insert.prepare(InsertSQL), insert.lastError());
      for (int i = 0; i < Rows; ++i) {
        insert.bindValue(0, InsertBase + i);
        insert.bindValue(1, FNames[static_cast<std::size_t>(i)]);
        insert.bindValue(2, SalaryOf(i));
        insert.bindValue(3, DeptnoOf(i));
        Check(insert.exec(), insert.lastError());
      }
    }
    Check(db.commit(), db.lastError());
  }
  void* Handle() override {
    const QVariant handle = QSqlDatabase::database(Connection, false).driver()->handle();
    return *static_cast<void* const*>(handle.constData());
  }

 private:
  static constexpr const char* Connection = "road";
  int FArgc = 1;
  char FName[5] = "road";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QCoreApplication> FApp;
  std::vector<QString> FNames;
};

}  // namespace

std::unique_ptr<TSide> MakeQtSide(const std::string& File, const std::vector<std::string>& Names) {
  return std::make_unique<TQtSide>(File, Names);
}

}  // namespace Road
