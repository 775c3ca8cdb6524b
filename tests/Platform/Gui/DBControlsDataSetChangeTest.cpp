// A data-aware edit or the grid's cell editor holding a typed value while
// the data set under it is closed and opened again under DisableControls,
// closed, given another source, or given or cleared field expressions: the
// step runs from a button the user clicks (the typed value reaches its field
// first, as the focus leaves) or from a shortcut key (the value is still in
// the control, the cell editor still open). A plain data set that keeps its
// rows across a close, and an entity data set over SQLite. After each step
// no control has read a field the data set freed (the address sanitizer
// watches), each control shows its new field, and the value the user never
// posted is nowhere: not in the stored record, not in the element (its value
// and its modified flag), not in the database, and not saved by a later post
// of that record. Qt prints no warning on the way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "DataContextSupport.h"
#include "Data.DB.Fields.h"
#include "EntityDataSetSupport.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Linq.h"
#include "Gui.Controls.h"
#include "Gui.DBCtrls.h"
#include "Gui.DBGrids.h"
#include "Gui.Strings.h"
#include "GuiTestSupport.h"
#include "Platform/Db/TestDataSet.h"
#include "SchemaModel.h"

using Data::TDataSetState;
using Sys::String;

namespace {

enum class TKind { Plain, Entity };
// Where the value is typed.
enum class TTyped { Edit, Cell };
// How the user starts the step.
enum class TStart { Button, Shortcut };

class DataSetChangeTest;

struct TStep {
  const char* Name;
  TKind Kind;
  // Before the value is typed (nothing when empty).
  std::function<void(DataSetChangeTest&)> Prepare;
  // The step; it leaves the data set open, as a page's button does.
  std::function<void(DataSetChangeTest&)> Run;
};

void PrintTo(const TStep& Step, std::ostream* Out) { *Out << Step.Name; }

using TCase = std::tuple<TStep, TTyped, TStart>;

class DataSetChangeTest : public ::testing::TestWithParam<TCase> {
 public:
  void SetUp() override {
    Warnings = std::make_unique<GuiTest::TQtWarnings>();
    if (Kind() == TKind::Entity) {
      Db = std::make_unique<DataContextSupport::TDemoDatabase>("SQLite", Model, Folder, "dbchange");
      Session = Sys::Make<DataContextSupport::TEntityDataContext>(&Model, Db->Conn);
      Emps = Session->GetEntities(Model.Emp, Ferrin::TExpression());
      Entities = Sys::Make<Ferrin::TEntityDataSet>(nullptr);
      Entities->SetSourceCollection(Emps);
      DataSet = Entities;
    } else {
      Plain = Sys::Make<TestDb::TTestDataSet>(u"Emp");
      Plain->FieldDefs()->Add(u"Empno", Data::TFieldType::ftInteger);
      Plain->FieldDefs()->Add(u"Ename", Data::TFieldType::ftString, 10);
      Plain->FieldDefs()->Add(u"Sal", Data::TFieldType::ftFloat);
      Plain->Open();
      for (const auto& [empno, name] : {std::pair{7369, u"SMITH"}, {7499, u"ALLEN"}, {7521, u"WARD"}})
        Plain->AppendRecord({Sys::Variant(int32_t{empno}), Sys::Variant(String(name)), Sys::Variant(1000.0)});
      Plain->Close();
      DataSet = Plain;
    }
    if (const TStep& step = std::get<0>(GetParam()); step.Prepare) step.Prepare(*this);
    DataSet->Open();
    Source = Sys::Make<Data::TDataSource>(nullptr);
    Source->SetDataSet(DataSet);

    Window.resize(500, 300);
    Grid = new Gui::TDBGrid(&Window);
    Grid->verticalHeader()->setDefaultSectionSize(20);
    Grid->setGeometry(0, 0, 480, 150);
    Grid->SetDataSource(Source);
    Edit = new Gui::TDBEdit(&Window);
    Edit->setGeometry(0, 160, 200, 24);
    Edit->SetDataSource(Source);
    Edit->SetDataField(u"Ename");
    Button = new QPushButton(QStringLiteral("Step"), &Window);
    Button->setGeometry(0, 200, 100, 30);
    QObject::connect(Button, &QPushButton::clicked, Button, [this] { RunStep(); });
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F5), &Window);
    QObject::connect(shortcut, &QShortcut::activated, &Window, [this] { RunStep(); });
    Window.show();
  }
  void TearDown() override {
    Source->Free();
    Sys::Free(DataSet);
    Emps = nullptr;
    Sys::Free(Session);
    Db.reset();
    EXPECT_EQ(Warnings->Messages(), std::vector<std::string>{});
    Warnings.reset();
  }

  TKind Kind() const { return std::get<0>(GetParam()).Kind; }
  void RunStep() {
    Gui::RunGuarded([this] { std::get<0>(GetParam()).Run(*this); });
  }

  // ALLEN's Ename typed over in the edit or in his grid cell; the data set
  // edits his record.
  void Type() {
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    DataSet->First();
    if (std::get<1>(GetParam()) == TTyped::Edit) {
      DataSet->Next();
      QTest::mouseClick(Edit, Qt::LeftButton);
      GuiTest::PressKey(Qt::Key_A, Qt::ControlModifier);
    } else {
      const QModelIndex cell = Grid->model()->index(1, Column(u"Ename"));
      QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Grid->visualRect(cell).center());
    }
    QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("TYPED"));
    ASSERT_EQ(DataSet->State(), TDataSetState::dsEdit);
    ASSERT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget())->text(), QStringLiteral("TYPED"));
  }
  void Start() {
    if (std::get<2>(GetParam()) == TStart::Button)
      QTest::mouseClick(Button, Qt::LeftButton);
    else
      GuiTest::PressKey(Qt::Key_F5);
    QApplication::processEvents();
  }

  // The grid's column of the field of that name; -1 when it has none.
  int Column(const char16_t* Name) const {
    for (int c = 0; c < Grid->model()->columnCount(); ++c)
      if (Grid->model()->headerData(c, Qt::Horizontal) == Gui::ToQString(Name)) return c;
    return -1;
  }
  // The grid's Ename cells, top to bottom.
  std::string GridNames() const {
    std::string names;
    for (int r = 0; r < Grid->model()->rowCount(); ++r)
      names += (names.empty() ? "" : " ") +
               Grid->model()->index(r, Column(u"Ename")).data().toString().toStdString();
    return names;
  }
  // ALLEN's Ename as the data set stores it, read through the data set.
  std::string Stored() {
    EXPECT_TRUE(DataSet->Locate(u"Empno", Sys::Variant(int32_t{7499}), {}));
    return DataSet->FieldByName(u"Ename")->AsString().ToUtf8();
  }
  Ferrin::TEntity* Allen() { return Session->Get(Model.Emp, 7499); }

  std::unique_ptr<GuiTest::TQtWarnings> Warnings;
  TestSupport::TTempFolder Folder;
  SchemaModel::TSchemaModel Model{SchemaModel::pDemo, {}, u"DataSetChange"};
  std::unique_ptr<DataContextSupport::TDemoDatabase> Db;
  DataContextSupport::TEntityDataContext* Session = nullptr;
  Sys::Ref<Ferrin::IObjectEnumerable<Sys::TObject>> Emps;
  Ferrin::TEntityDataSet* Entities = nullptr;
  TestDb::TTestDataSet* Plain = nullptr;
  Data::TDataSet* DataSet = nullptr;
  Data::TDataSource* Source = nullptr;
  QWidget Window;
  Gui::TDBGrid* Grid = nullptr;
  Gui::TDBEdit* Edit = nullptr;
  QPushButton* Button = nullptr;
};

void ReopenDisabled(DataSetChangeTest& T) {
  T.DataSet->DisableControls();
  T.DataSet->Close();
  T.DataSet->Open();
  T.DataSet->EnableControls();
}
void CloseAndOpen(DataSetChangeTest& T) {
  T.DataSet->Close();
  T.DataSet->Open();
}
void AddIncome(DataSetChangeTest& T) { T.Entities->AddFieldExpression(u"Income", String(u"Sal + 100")); }

const TStep kSteps[] = {
    {"PlainReopenedUnderDisableControls", TKind::Plain, {}, ReopenDisabled},
    {"PlainClosedAndOpened", TKind::Plain, {}, CloseAndOpen},
    {"EntityReopenedUnderDisableControls", TKind::Entity, {}, ReopenDisabled},
    {"EntityClosedAndOpened", TKind::Entity, {}, CloseAndOpen},
    {"EntitySourceCollection", TKind::Entity, {},
     [](DataSetChangeTest& T) {
       T.Entities->SetSourceCollection(
           T.Session->GetEntities(T.Model.Emp, T.Session->Types(u"Emp")->AttributeByName(u"Deptno") == 30));
       T.DataSet->Open();
     }},
    {"EntitySourceEntity", TKind::Entity, {},
     [](DataSetChangeTest& T) {
       T.Entities->SetSourceEntity(T.Allen());
       T.DataSet->Open();
     }},
    {"EntitySourceObject", TKind::Entity, {},
     [](DataSetChangeTest& T) {
       T.Entities->SetSourceObject(T.Allen());
       T.DataSet->Open();
     }},
    {"EntityContextThenCollection", TKind::Entity, {},
     [](DataSetChangeTest& T) {
       T.Entities->SetContextProperty(T.Session);
       T.Entities->SetSourceCollection(T.Emps);
       T.DataSet->Open();
     }},
    {"EntityFieldExpressionAdded", TKind::Entity, {}, AddIncome},
    {"EntityFieldExpressionDeleted", TKind::Entity, AddIncome,
     [](DataSetChangeTest& T) { T.Entities->DeleteFieldExpression(String(u"Income")); }},
    {"EntityFieldExpressionsCleared", TKind::Entity, AddIncome,
     [](DataSetChangeTest& T) { T.Entities->ClearFieldExpressions(); }},
};

TEST_P(DataSetChangeTest, TheControlsShowTheNewFieldsAndTheUnpostedValueIsNowhere) {
  Type();
  Start();
  ASSERT_TRUE(DataSet->Active());
  EXPECT_EQ(DataSet->State(), TDataSetState::dsBrowse);
  // Each control is bound to a field the data set has now, and shows it.
  Data::TField* name = DataSet->FieldByName(u"Ename");
  EXPECT_EQ(Edit->Field(), name);
  EXPECT_EQ(Edit->text(), Gui::ToQString(name->DisplayText()));
  std::vector<std::string> fields, columns;
  for (Data::TField* f : *DataSet->Fields()) fields.push_back(f->FieldName().ToUtf8());
  for (int c = 0; c < Grid->model()->columnCount(); ++c)
    columns.push_back(Grid->model()->headerData(c, Qt::Horizontal).toString().toStdString());
  EXPECT_EQ(columns, fields);
  EXPECT_EQ(Grid->SelectedField(), DataSet->Fields()->Fields(std::max(Grid->currentIndex().column(), 0)));
  EXPECT_EQ(GridNames().find("TYPED"), std::string::npos) << GridNames();
  // The value typed was never posted: the stored record, the element and
  // the database keep theirs.
  EXPECT_EQ(Stored(), "ALLEN");
  if (Kind() == TKind::Entity) {
    EXPECT_EQ(Allen()->AttributeByName(u"Ename")->AsString(), u"ALLEN");
    EXPECT_FALSE(Allen()->AttributeByName(u"Ename")->IsModified());
    EXPECT_EQ(EntityDataSetSupport::KeyNameRows(*Db, u"EMP", u"EMPNO", u"ENAME"), "7369:SMITH 7499:ALLEN 7521:WARD ");
  }
  // A later post of that record saves what it changes, nothing more.
  DataSet->Edit();
  DataSet->FieldByName(u"Sal")->SetAsFloat(1700);
  DataSet->Post();
  EXPECT_EQ(Stored(), "ALLEN");
  if (Kind() == TKind::Entity) {
    EXPECT_EQ(EntityDataSetSupport::KeyNameRows(*Db, u"EMP", u"EMPNO", u"ENAME"), "7369:SMITH 7499:ALLEN 7521:WARD ");
  }
}

std::string CaseName(const ::testing::TestParamInfo<TCase>& Info) {
  const auto& [step, typed, start] = Info.param;
  return std::string(step.Name) + (typed == TTyped::Edit ? "_Edit" : "_Cell") +
         (start == TStart::Button ? "_Button" : "_Shortcut");
}

// A close while the controls are disabled frees the data set's fields, and
// no notification reaches the controls until they are enabled: each forgets
// its field the moment it goes. The edit has no field (a key typed then is
// refused), the grid's columns none (its header and cells show nothing
// when drawn), nothing reads the freed fields (the address sanitizer
// watches), and the controls take the new fields once enabled.
class FieldFreedTest : public DataSetChangeTest {};

TEST_P(FieldFreedTest, TheControlsForgetAFieldTheDataSetFreedUnderDisableControls) {
  Type();
  DataSet->DisableControls();
  DataSet->Close();
  EXPECT_EQ(Edit->Field(), nullptr);
  EXPECT_EQ(Grid->SelectedField(), nullptr);
  for (int c = 0; c < Grid->model()->columnCount(); ++c)
    EXPECT_FALSE(Grid->model()->headerData(c, Qt::Horizontal).isValid()) << c;
  GuiTest::Grab(&Window, "FieldFreedUnderDisableControls");
  QTest::mouseClick(Edit, Qt::LeftButton);
  QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("X"));
  EXPECT_FALSE(Edit->TakesTyping());
  DataSet->Open();
  DataSet->EnableControls();
  EXPECT_EQ(Edit->Field(), DataSet->FieldByName(u"Ename"));
  EXPECT_EQ(Edit->text(), Gui::ToQString(DataSet->FieldByName(u"Ename")->DisplayText()));
  EXPECT_EQ(Grid->model()->headerData(Column(u"Ename"), Qt::Horizontal).toString(), QStringLiteral("Ename"));
  EXPECT_EQ(Stored(), "ALLEN");
}

// The data sets of the first and third steps, each typed into either way.
INSTANTIATE_TEST_SUITE_P(Reopened, FieldFreedTest,
                         ::testing::Combine(::testing::Values(kSteps[0], kSteps[2]),
                                            ::testing::Values(TTyped::Edit, TTyped::Cell),
                                            ::testing::Values(TStart::Shortcut)),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(Steps, DataSetChangeTest,
                         ::testing::Combine(::testing::ValuesIn(kSteps), ::testing::Values(TTyped::Edit, TTyped::Cell),
                                            ::testing::Values(TStart::Button, TStart::Shortcut)),
                         CaseName);

}  // namespace
