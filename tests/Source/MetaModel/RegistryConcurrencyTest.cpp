// The process-wide registries under several threads at once: eight threads
// each building, using and freeing a model of their own on a SQLite file of
// their own; lookups of models and meta types while another thread adds and
// frees models; one model's unmapped types asked for by many threads; the
// dialect and provider registries read while others register and
// unregister; a model's answers and positions found on first read, also
// while another thread files and frees types of the model, and the sublists
// of links by kind made with the links' positions. Threads start together
// at a latch; nothing waits for time.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <exception>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Data.DB.Fields.h"
#include "EntityDataContext.h"
#include "FakeDataProvider.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.MySQL.h"
#include "Ferrin.SQLDialect.Oracle.h"
#include "Ferrin.SQLDialect.PostgreSQL.h"
#include "Ferrin.SQLDialect.SQLServer.h"
#include "Ferrin.SQLDialect.SQLite.h"
#include "SchemaModel.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;

namespace RegistryConcurrency {

// Runs Work(index) on Count threads that start together; the text of what
// each thread raised ("" for none). Exceptions never leave a thread.
template <class F>
std::vector<std::string> OnThreads(int Count, const F& Work) {
  std::vector<std::string> errors(static_cast<std::size_t>(Count));
  std::latch start(Count);
  std::vector<std::thread> threads;
  for (int i = 0; i < Count; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      try {
        Work(i);
      } catch (const Sys::Exception& e) {
        errors[static_cast<std::size_t>(i)] = e.Message().ToUtf8();
      } catch (const std::exception& e) {
        errors[static_cast<std::size_t>(i)] = e.what();
      }
    });
  for (std::thread& t : threads) t.join();
  return errors;
}

// One writer thread runs Write() while Readers threads run Read() over and
// over until the writer has finished (also when it raised); the texts of
// what each raised, the writer's first.
template <class W, class R>
std::vector<std::string> WriterAndReaders(int Readers, const W& Write, const R& Read) {
  std::atomic<bool> done{false};
  return OnThreads(Readers + 1, [&](int Index) {
    if (Index == 0) {
      struct TDone {
        std::atomic<bool>& Flag;
        ~TDone() { Flag = true; }
      } signal{done};
      Write();
      return;
    }
    do Read();
    while (!done);
  });
}

std::string Number(int Value) { return std::to_string(Value); }
String Text(int Value) { return Sys::IntToStr(int64_t{Value}); }

// A provider that comes and goes while the others are looked up.
class TChurnProvider : public FakeProvider::TFakeProvider {
  SYS_CLASS(TChurnProvider, FakeProvider::TFakeProvider)
 public:
  using inherited::inherited;
  static String ProviderName() { return u"Churn"; }
};

// One round of one thread: a model of its own, built in code (it enters
// the list first, its types come after), a SQLite file of its own, three
// departments submitted, read back by a query of the type and by an ad-hoc
// query, then everything freed.
void BuildUseAndFree(const TestSupport::TTempFolder& Folder, int Thread, int Round) {
  using SchemaModel::TypeOf;
  const String name = u"Registry" + Text(Thread);
  auto* model = Sys::Make<TMetaModel>(name);
  TEntityConnection* conn = nullptr;
  try {
    SchemaModel::TRowType* dept =
        TypeOf(model, u"DEPT", u"Dept",
               {{u"Deptno", u"DEPTNO", DataTypes::Integer, false}, {u"Dname", u"DNAME", DataTypes::String, true, 14}});
    SchemaModel::TRowType* emp = TypeOf(
        model, u"EMP", u"Emp",
        {{u"Empno", u"EMPNO", DataTypes::Integer, false}, {u"Deptno", u"DEPTNO", DataTypes::Integer, true}});
    SchemaModel::OneToMany(model, dept, u"Deptno", u"Emp.Dept", emp, u"Deptno", u"Dept.Emps");
    if (GetMetaModelList()->Find(name) != model) throw std::runtime_error("the new model is not found by its name");
    if (!GetMetaModelList()->FindMetaType(TDesignTimeEntity::StaticClass()))
      throw std::runtime_error("no meta type is found for the entity class");
    conn = Sys::Make<TEntityConnection>(nullptr);
    conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" +
                  Folder.File("registry" + Number(Thread) + "_" + Number(Round) + ".db3"));
    conn->CreateDatabase(model, {});
    {
      DataContextSupport::TEntityDataContext context(model, conn);
      for (int k = 1; k <= 3; ++k) {
        auto* entity = static_cast<TEntity*>(context.CreateAttachedEntity(dept, Sys::Variant(k * 10)));
        entity->AttributeByName(u"Dname")->SetAsString(u"D" + Text(k));
      }
      context.SubmitChanges();
      TMetaType* type = dept;
      if (context.GetEntityList(type, context.GetMetaTypeStatement(type, true).Get(), true).size() != 3)
        throw std::runtime_error("the query does not answer the three departments");
      Sys::Ref<ISQLStatement> adHoc(Sys::Make<TSQLStatement>(u"select count(*) as N from DEPT"));
      Sys::Ref<IFRCursor> cursor = context.OpenCursor(adHoc.Get());
      if (context.GetUnmappedMetaType(cursor.Get())->Model() != model)
        throw std::runtime_error("the ad-hoc result's type is not of the model");
      if (cursor->Fields()->Fields(0)->AsInteger() != 3) throw std::runtime_error("the ad-hoc count is not 3");
    }
    DBContextManager()->FreeDBContexts(conn);
  } catch (...) {
    if (conn) DBContextManager()->FreeDBContexts(conn);
    Sys::Free(conn);
    Sys::Free(model);
    throw;
  }
  Sys::Free(conn);
  Sys::Free(model);
  if (GetMetaModelList()->Find(name)) throw std::runtime_error("the freed model is still found");
}

}  // namespace RegistryConcurrency

namespace RC = RegistryConcurrency;

TEST(RegistryConcurrencyTest, EightThreadsEachBuildUseAndFreeTheirOwnModel) {
  constexpr int Threads = 8, Rounds = 12;
  TestSupport::TTempFolder folder;
  // Each round starts on every thread at once, so the models enter and
  // leave the list together.
  std::barrier round(Threads);
  const std::vector<std::string> errors = RC::OnThreads(Threads, [&](int Thread) {
    for (int r = 0; r < Rounds; ++r) {
      round.arrive_and_wait();
      try {
        RC::BuildUseAndFree(folder, Thread, r);
      } catch (...) {
        // The others' later rounds do not wait for a thread that stopped.
        round.arrive_and_drop();
        throw;
      }
    }
  });
  EXPECT_EQ(errors, std::vector<std::string>(Threads));
}

TEST(RegistryConcurrencyTest, ModelsAndTypesAreFoundWhileAnotherThreadAddsAndFreesModels) {
  // Made (so filed in the list) and freed by the test.
  struct TStanding {
    SchemaModel::TSchemaModel* Model =
        Sys::Make<SchemaModel::TSchemaModel>(SchemaModel::pDemo, std::vector<DataTypeCode>{}, u"RegistryStanding");
    ~TStanding() { Sys::Free(Model); }
  } holder;
  SchemaModel::TSchemaModel& standing = *holder.Model;
  constexpr int Readers = 4, Rounds = 150;
  std::atomic<int> wrong{0};
  const std::vector<std::string> errors = RC::WriterAndReaders(
      Readers,
      [&] {
        // A model enters the list empty and gets its types afterwards, then
        // goes.
        for (int r = 0; r < Rounds; ++r) {
          auto* churn = Sys::Make<TMetaModel>(u"RegistryChurn");
          try {
            SchemaModel::TypeOf(churn, u"DEPT", u"Dept", {{u"Deptno", u"DEPTNO", DataTypes::Integer, false}});
            SchemaModel::TypeOf(churn, u"EMP", u"Emp", {{u"Empno", u"EMPNO", DataTypes::Integer, false}});
          } catch (...) {
            Sys::Free(churn);
            throw;
          }
          if (GetMetaModelList()->Get(u"registrychurn") != churn) ++wrong;
          Sys::Free(churn);
        }
      },
      [&] {
        // What stands is always found; what comes and goes is found or
        // not, never half.
        if (GetMetaModelList()->Find(u"RegistryStanding") != &standing) ++wrong;
        if (GetMetaModelList()->Get(u"REGISTRYSTANDING")->GetMetaType(u"Dept") != standing.Dept) ++wrong;
        if (!GetMetaModelList()->FindMetaType(TDesignTimeEntity::StaticClass())) ++wrong;
        if (GetMetaModelList()->IndexOfName(u"RegistryStanding") < 0) ++wrong;
        GetMetaModelList()->Find(u"RegistryChurn");
        if (GetMetaModelList()->Count() < 1) ++wrong;
      });
  EXPECT_EQ(errors, std::vector<std::string>(Readers + 1));
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(GetMetaModelList()->Find(u"RegistryChurn"), nullptr);
}

TEST(RegistryConcurrencyTest, ThreadsAskingOneModelForAResultShapeGetOneUnmappedType) {
  SchemaModel::TSchemaModel model{SchemaModel::pDemo, {}, u"RegistryShapes"};
  constexpr int Threads = 8, Shapes = 60;
  std::vector<std::vector<TUnmappedMetaType*>> got(Threads, std::vector<TUnmappedMetaType*>(Shapes));
  const std::vector<std::string> errors = RC::OnThreads(Threads, [&](int Thread) {
    for (int s = 0; s < Shapes; ++s) {
      const String column = u"C" + RC::Text(s);
      const TMetaAttributeDescs descs{{.Name = column, .AliasName = column, .DataType = DataTypes::Integer}};
      got[static_cast<std::size_t>(Thread)][static_cast<std::size_t>(s)] = model.UnmappedMetaTypes()->Get(descs);
    }
  });
  EXPECT_EQ(errors, std::vector<std::string>(Threads));
  EXPECT_EQ(model.UnmappedMetaTypes()->Count(), Shapes);
  for (int s = 0; s < Shapes; ++s) {
    SCOPED_TRACE(s);
    for (int t = 1; t < Threads; ++t) EXPECT_EQ(got[t][s], got[0][s]);
  }
}

// An attribute's answers found on first read (its alias, whether it is a
// key, a foreign key or a collection's key) are asked by every thread that
// compiles or reads rows of a shared model; each thread sees one answer.
TEST(RegistryConcurrencyTest, ThreadsReadingOneModelsAttributesAtOnceGetOneAnswerEach) {
  constexpr int Threads = 8, Rounds = 20;
  for (int r = 0; r < Rounds; ++r) {
    SCOPED_TRACE(r);
    SchemaModel::TSchemaModel model{SchemaModel::pDemo, {}, u"RegistryAnswers" + RC::Text(r)};
    std::vector<TMetaAttribute*> attributes;
    TMappedMetaTypeList* types = model.MetaTypes();
    for (int t = 0; t < types->Count(); ++t) {
      TMetaAttributeList* list = static_cast<TMetaType*>(types->GetItem(t))->MetaAttributes();
      for (int a = 0; a < list->Count(); ++a) attributes.push_back(static_cast<TMetaAttribute*>(list->GetItem(a)));
    }
    std::vector<std::vector<std::string>> seen(Threads);
    const std::vector<std::string> errors = RC::OnThreads(Threads, [&](int Thread) {
      for (TMetaAttribute* attribute : attributes)
        seen[static_cast<std::size_t>(Thread)].push_back(
            attribute->Alias().ToUtf8() + (attribute->IsPrimaryKey() ? " key" : "") +
            (attribute->IsReference() ? " reference" : "") + (attribute->IsCollection() ? " collection" : ""));
    });
    EXPECT_EQ(errors, std::vector<std::string>(Threads));
    ASSERT_EQ(seen[0].size(), attributes.size());
    for (std::size_t a = 0; a < attributes.size(); ++a) {
      SCOPED_TRACE(seen[0][a]);
      EXPECT_EQ(seen[0][a].size() >= 8, true);
      for (int t = 1; t < Threads; ++t) EXPECT_EQ(seen[static_cast<std::size_t>(t)][a], seen[0][a]);
    }
  }
}

// A model's positions (of its tables and their columns, its mapped types and
// their attributes, references and collections) are numbered on first read,
// which any thread using the model may be first to ask: threads reading a
// new model's positions at once each find every member at its place.
TEST(RegistryConcurrencyTest, ThreadsNumberingOneModelsMembersAtOnceFindEachAtItsPlace) {
  constexpr int Threads = 8, Rounds = 20;
  for (int r = 0; r < Rounds; ++r) {
    SCOPED_TRACE(r);
    SchemaModel::TSchemaModel model{SchemaModel::pDemo, {}, u"RegistryPlaces" + RC::Text(r)};
    std::atomic<int> wrong{0}, read{0};
    const auto place = [&](int Index, int Expected) {
      ++read;
      if (Index != Expected) ++wrong;
    };
    const std::vector<std::string> errors = RC::OnThreads(Threads, [&](int) {
      TMetaTableList* tables = model.MetaTables();
      for (int t = 0; t < tables->Count(); ++t) {
        TMetaTable* table = tables->Items(t);
        place(table->Index(), t);
        for (int c = 0; c < table->MetaColumns()->Count(); ++c) place(table->MetaColumns()->Items(c)->Index(), c);
      }
      TMappedMetaTypeList* types = model.MetaTypes();
      for (int t = 0; t < types->Count(); ++t) {
        TMappedMetaType* type = types->Items(t);
        place(type->Index(), t);
        for (int a = 0; a < type->MetaAttributes()->Count(); ++a) place(type->MetaAttributes()->Items(a)->Index(), a);
        for (int k = 0; k < type->MetaReferences()->Count(); ++k) place(type->MetaReferences()->Items(k)->Index(), k);
        for (int k = 0; k < type->MetaCollections()->Count(); ++k) place(type->MetaCollections()->Items(k)->Index(), k);
      }
    });
    EXPECT_EQ(errors, std::vector<std::string>(Threads));
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(read, 0);
  }
}

// A type filed into a model or freed from it changes the list its
// siblings' positions are numbered from (a freed type sets them back to
// unnumbered), while threads using the model ask the standing types'
// positions: the numbering waits for the filing, so each finds its own.
TEST(RegistryConcurrencyTest, TypesAreFoundAtTheirPlacesWhileAnotherThreadFilesAndFreesTypesOfTheirModel) {
  SchemaModel::TSchemaModel model{SchemaModel::pDemo, {}, u"RegistryFiling"};
  constexpr int Readers = 4, Rounds = 200;
  std::atomic<int> wrong{0}, read{0};
  const std::vector<std::string> errors = RC::WriterAndReaders(
      Readers,
      [&] {
        for (int r = 0; r < Rounds; ++r) {
          TMappedMetaType* passing = SchemaModel::TypeOf(&model, u"PASSING" + RC::Text(r), u"Passing" + RC::Text(r),
                                                         {{u"Id", u"ID", DataTypes::Integer, false}});
          TMetaTable* table = passing->MetaTable();
          if (passing->Index() != 2) ++wrong;
          Sys::Free(passing);
          Sys::Free(table);
        }
      },
      [&] {
        ++read;
        if (model.Dept->Index() != 0) ++wrong;
        if (model.Emp->Index() != 1) ++wrong;
      });
  EXPECT_EQ(errors, std::vector<std::string>(Readers + 1));
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(read, 0);
  EXPECT_EQ(model.MetaTypes()->Count(), 2);
  EXPECT_EQ(model.MetaTables()->Find(u"PASSING0"), nullptr);
}

namespace RegistryConcurrency {

// Employees with a department (one-to-many), a manager and a deputy
// (one-to-one, both ends on Emp), a boss (one-to-many, both ends on Emp) and
// projects through a junction (many-to-many); the kinds interleave in Emp's
// lists.
struct TLinkedModel {
  TMetaModel* Model;
  SchemaModel::TRowType* Emp;

  explicit TLinkedModel(const String& Name) : Model(Sys::Make<TMetaModel>(Name)) {
    using SchemaModel::TypeOf;
    constexpr DataTypeCode Int = DataTypes::Integer;
    try {
      SchemaModel::TRowType* dept = TypeOf(Model, u"DEPT", u"Dept", {{u"Deptno", u"DEPTNO", Int, false}});
      Emp = TypeOf(Model, u"EMP", u"Emp",
                   {{u"Empno", u"EMPNO", Int, false}, {u"Deptno", u"DEPTNO"}, {u"Mgr", u"MGR"}, {u"Boss", u"BOSS"}});
      SchemaModel::TRowType* proj = TypeOf(Model, u"PROJ", u"Proj", {{u"Projno", u"PROJNO", Int, false}});
      SchemaModel::TRowType* empProj = TypeOf(Model, u"EMP_PROJ", u"EmpProj",
                                              {{u"Empno", u"EMPNO", Int, false}, {u"Projno", u"PROJNO", Int, false}}, 2);
      SchemaModel::OneToMany(Model, dept, u"Deptno", u"Emp.Dept", Emp, u"Deptno", u"Dept.Emps");
      Sys::Make<TMetaAssociationOneToOne>(Model, u"Emp.Manager", Emp, ToMetaAttributeArray(Emp->A(u"Empno")),
                                          u"Emp.Deputy", Emp, ToMetaAttributeArray(Emp->A(u"Mgr")), TSaveRule::srNone,
                                          TDeleteRule::drSetNull);
      SchemaModel::OneToMany(Model, Emp, u"Empno", u"Emp.Boss", Emp, u"Boss", u"Emp.Reports");
      Sys::Make<TMetaAssociationManyToMany>(Model, u"Proj.Emps", Emp, ToMetaAttributeArray(Emp->A(u"Empno")),
                                            u"Emp.Projs", proj, ToMetaAttributeArray(proj->A(u"Projno")), empProj,
                                            u"EmpProj.Emp", ToMetaAttributeArray(empProj->A(u"Empno")),
                                            u"EmpProj.Proj", ToMetaAttributeArray(empProj->A(u"Projno")));
    } catch (...) {
      Sys::Free(Model);
      throw;
    }
  }
  ~TLinkedModel() { Sys::Free(Model); }
  TLinkedModel(const TLinkedModel&) = delete;
  TLinkedModel& operator=(const TLinkedModel&) = delete;
};

// The names of a sublist's links in its order ("none" before it is made).
std::string LinkNames(const TOwnedMetaList* List) {
  if (!List) return "none";
  std::string names;
  for (int i = 0; i < List->Count(); ++i) names += (i ? "," : "") + List->GetItem(i)->Name().ToUtf8();
  return names;
}

}  // namespace RegistryConcurrency

// A holder's links sorted by kind (its one-to-many and one-to-one
// references, its one-to-many and many-to-many collections) are made where
// the links' positions are numbered: a thread that finds a reference's or a
// collection's position numbered, by another thread at that moment, reads
// the sublists made, each in the order of the holder's list.
TEST(RegistryConcurrencyTest, ThreadsReadingALinksPlaceFindItsHoldersLinksSortedByKind) {
  constexpr int Threads = 8, Rounds = 20;
  const std::vector<std::string> expected{
      "reference 0: Emp.Dept,Emp.Boss / Emp.Manager,Emp.Deputy",
      "reference 1: Emp.Dept,Emp.Boss / Emp.Manager,Emp.Deputy",
      "reference 2: Emp.Dept,Emp.Boss / Emp.Manager,Emp.Deputy",
      "reference 3: Emp.Dept,Emp.Boss / Emp.Manager,Emp.Deputy",
      "collection 0: Emp.Reports / Emp.Projs",
      "collection 1: Emp.Reports / Emp.Projs",
  };
  for (int r = 0; r < Rounds; ++r) {
    SCOPED_TRACE(r);
    RC::TLinkedModel linked(u"RegistryLinks" + RC::Text(r));
    auto* references = static_cast<TMappedMetaReferenceList*>(linked.Emp->MetaReferences());
    auto* collections = static_cast<TMappedMetaCollectionList*>(linked.Emp->MetaCollections());
    std::vector<std::vector<std::string>> seen(Threads);
    const std::vector<std::string> errors = RC::OnThreads(Threads, [&](int Thread) {
      std::vector<std::string>& out = seen[static_cast<std::size_t>(Thread)];
      for (int k = 0; k < references->Count(); ++k) {
        const int index = references->Items(k)->Index();
        out.push_back("reference " + RC::Number(index) + ": " + RC::LinkNames(references->OneToManyReferences()) +
                      " / " + RC::LinkNames(references->OneToOneReferences()));
      }
      for (int k = 0; k < collections->Count(); ++k) {
        const int index = collections->Items(k)->Index();
        out.push_back("collection " + RC::Number(index) + ": " +
                      RC::LinkNames(collections->OneToManyCollections()) + " / " +
                      RC::LinkNames(collections->ManyToManyCollections()));
      }
    });
    EXPECT_EQ(errors, std::vector<std::string>(Threads));
    for (int t = 0; t < Threads; ++t) EXPECT_EQ(seen[static_cast<std::size_t>(t)], expected) << "thread " << t;
  }
}

TEST(RegistryConcurrencyTest, DialectsAndProvidersAreFoundWhileOthersComeAndGo) {
  TSQLDialectManager dialects;
  dialects.RegisterSQLDialect(TSQLiteDialect::StaticMeta());
  TSQLDialect* sqlite = dialects.FindSQLDialectByName(u"SQLite");
  ASSERT_NE(sqlite, nullptr);
  TDataProviderManager providers;
  providers.RegisterDataProvider(FakeProvider::TFakeProvider::StaticMeta());
  TDataProvider* fake = providers.FindDataProviderByName(u"Fake");
  ASSERT_NE(fake, nullptr);

  constexpr int Readers = 4, Rounds = 300;
  std::atomic<int> wrong{0};
  const TSQLDialectClass churning[] = {TOracleDialect::StaticMeta(), TSQLServerDialect::StaticMeta(),
                                       TMySQLDialect::StaticMeta(), TPostgreSQLDialect::StaticMeta()};
  const std::vector<std::string> errors = RC::WriterAndReaders(
      Readers,
      [&] {
        for (int r = 0; r < Rounds; ++r) {
          for (TSQLDialectClass c : churning) dialects.RegisterSQLDialect(c);
          for (int k = 0; k < 4; ++k) providers.RegisterDataProvider(RC::TChurnProvider::StaticMeta());
          for (TSQLDialectClass c : churning) dialects.UnRegisterSQLDialect(c);
          for (int k = 0; k < 4; ++k) providers.UnRegisterDataProvider(RC::TChurnProvider::StaticMeta());
        }
      },
      [&] {
        if (dialects.FindSQLDialectByName(u"sqlite") != sqlite) ++wrong;
        if (dialects.FindSQLDialectByClass(TSQLiteDialect::StaticMeta()) != sqlite) ++wrong;
        dialects.FindSQLDialectByName(u"MySQL");
        if (providers.GetDataProviderByName(u"FAKE") != fake) ++wrong;
        providers.FindDataProviderByName(u"Churn");
        if (providers.Count() < 1) ++wrong;
      });
  EXPECT_EQ(errors, std::vector<std::string>(Readers + 1));
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(dialects.Count(), 1);
  EXPECT_EQ(providers.Count(), 1);
}
