// Ferrin on one page: a class mapped to a table by attributes, a SQLite
// database made from the model, entities stored, queried, changed and
// submitted through an entity context, and a library error caught by its
// class. Run it with the database file to make (default quickstart.db3; an
// existing file is replaced).
#include <cstdio>
#include <filesystem>

#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Startup.h"
#include "Sys.Rtti.h"

using namespace Ferrin;
using Sys::String;

// A city. Its fields hold the entity's values; the registration in Map
// maps it to the table CITY of the model "QuickStart".
class TCity : public TMappedEntity {
  SYS_CLASS(TCity, TMappedEntity)
 public:
  using inherited::inherited;
  TCity() : TMappedEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}

  int32_t Id() const { return FId; }
  const String& Name() const { return FName; }
  void SetName(const String& Value) { SetMember(u"Name", FName, Value); }
  int32_t Population() const { return FPopulation; }
  void SetPopulation(int32_t Value) { SetMember(u"Population", FPopulation, Value); }

  // The key Id comes from the table (its largest value plus one).
  static void Map() {
    using Sys::operator""_S;
    Sys::Rtti::Register<TCity>()
        .Attr<TableAttribute>(u"CITY")
        .Attr<ModelAttribute>(u"QuickStart")
        .Attr<KeyAttribute>(u"FId")
        .Field(u"FId", &TCity::FId)
        .Attr<ColumnAttribute>(u"ID"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Attr<GeneratorAttribute>(TGeneratorType::gtTable, TGeneratorFires::gfOnCreate)
        .Field(u"FName", &TCity::FName)
        .Attr<ColumnAttribute>(u"NAME"_S, 30, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FPopulation", &TCity::FPopulation)
        .Attr<ColumnAttribute>(u"POPULATION"_S, TColumnAttributeOptions{}, TAutoSync::asNever);
  }

 protected:
  void BindMembers() override {
    BindAttributeStorage(&FId, AttributeNamed(u"Id"));
    BindAttributeStorage(&FName, AttributeNamed(u"Name"));
    BindAttributeStorage(&FPopulation, AttributeNamed(u"Population"));
  }

 private:
  int32_t FId = 0;
  String FName;
  int32_t FPopulation = 0;
};

int main(int argc, char** argv) {
  // The library's start-up scans the mapped classes the application registers.
  const TUnitStartup units[] = {{"QuickStart", &TCity::Map, nullptr}};
  InitializeUnits(units);
  const char* file = argc > 1 ? argv[1] : "quickstart.db3";
  std::filesystem::remove(file);

  TEntityConnection* connection = Sys::Make<TEntityConnection>(nullptr);
  connection->Connect(u"Data Provider=dbExpress;DriverName=Sqlite;Database=" + Sys::Utf8ToString(file));
  TMetaModel* model = GetMetaModelList()->Get(u"QuickStart");
  connection->CreateDatabase(model, {});

  TCustomEntityContext* context = Sys::Make<TCustomEntityContext>(model, connection);
  const struct {
    const char16_t* Name;
    int32_t Population;
  } cities[] = {{u"Lyon", 522250}, {u"Porto", 231800}, {u"Leipzig", 616093}, {u"Turin", 848885}};
  for (const auto& c : cities) {
    TCity* city = context->CreateAttachedEntity<TCity>();
    city->SetName(c.Name);
    city->SetPopulation(c.Population);
  }
  context->SubmitChanges();

  // A condition text...
  for (TCity* city : context->GetEntities<TCity>(u"Population > 600000")->ToList())
    std::printf("%d %s %d\n", city->Id(), city->Name().ToUtf8().c_str(), city->Population());
  // ...or the fluent builder with operator-built conditions.
  const Sys::Ref<IMetaType> city = context->Types(u"City");
  TCity* lyon =
      context->GetEntity<TCity>(Linq().From(city).Where(city->AttributeByName(u"Name") == u"Lyon").Select(city));

  lyon->SetPopulation(lyon->Population() + 1000);
  context->SubmitChanges();
  std::printf("%s now has %d inhabitants\n", lyon->Name().ToUtf8().c_str(), lyon->Population());

  // A condition text that names no attribute of the city does not parse:
  // the parser's error, caught by its class, says what it could not read.
  // Its message opens with the raising class in brackets and an empty line;
  // its lines end in CR LF.
  try {
    context->GetEntities<TCity>(u"Inhabitants > 600000");
  } catch (const ELINQParserException& e) {
    std::printf("%s\n", Sys::StringReplace(e.Message(), u"\r\n", u"\n").ToUtf8().c_str());
  }

  Sys::Free(context);
  Sys::Free(connection);
  FinalizeUnits();
}
