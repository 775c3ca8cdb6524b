// The program of the subproject test (tests/Subproject): an application
// that embeds the library maps a class by attributes, makes a SQLite
// database from the model, stores a row through one data context and reads
// it back from the file through a fresh connection and context; a second
// context asked to save the note read refuses it with the library's data
// context error, which the program catches by its class. It prints the row
// and the error and exits with 0 when the row read is the row stored and
// the error came as that class with its text, 1 when not.
//   EmbeddedFerrin <database file to make>
#include <cstdio>
#include <filesystem>

#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Startup.h"
#include "Sys.Rtti.h"

using namespace Ferrin;
using Sys::String;

// A note of the table NOTE in the model "Embedded"; the key comes from the
// table (its largest value plus one).
class TNote : public TMappedEntity {
  SYS_CLASS(TNote, TMappedEntity)
 public:
  using inherited::inherited;
  TNote() : TMappedEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}

  int32_t Id() const { return FId; }
  const String& Text() const { return FText; }
  void SetText(const String& Value) { SetMember(u"Text", FText, Value); }

  static void Map() {
    using Sys::operator""_S;
    Sys::Rtti::Register<TNote>()
        .Attr<TableAttribute>(u"NOTE")
        .Attr<ModelAttribute>(u"Embedded")
        .Attr<KeyAttribute>(u"FId")
        .Field(u"FId", &TNote::FId)
        .Attr<ColumnAttribute>(u"ID"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Attr<GeneratorAttribute>(TGeneratorType::gtTable, TGeneratorFires::gfOnCreate)
        .Field(u"FText", &TNote::FText)
        .Attr<ColumnAttribute>(u"TEXT"_S, 40, TColumnAttributeOptions{}, TAutoSync::asNever);
  }

 protected:
  void BindMembers() override {
    BindAttributeStorage(&FId, AttributeNamed(u"Id"));
    BindAttributeStorage(&FText, AttributeNamed(u"Text"));
  }

 private:
  int32_t FId = 0;
  String FText;
};

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: EmbeddedFerrin <database file to make>\n");
    return 2;
  }
  const TUnitStartup units[] = {{"EmbeddedFerrin", &TNote::Map, nullptr}};
  InitializeUnits(units);
  std::filesystem::remove(argv[1]);
  const String connectionString = u"Data Provider=dbExpress;DriverName=Sqlite;Database=" + Sys::Utf8ToString(argv[1]);
  TMetaModel* model = GetMetaModelList()->Get(u"Embedded");
  const String stored = u"written by a subproject";

  TEntityConnection* connection = Sys::Make<TEntityConnection>(nullptr);
  connection->Connect(connectionString);
  connection->CreateDatabase(model, {});
  TCustomEntityContext* context = Sys::Make<TCustomEntityContext>(model, connection);
  TNote* note = context->CreateAttachedEntity<TNote>();
  note->SetText(stored);
  context->SubmitChanges();
  const int32_t id = note->Id();
  Sys::Free(context);
  Sys::Free(connection);

  connection = Sys::Make<TEntityConnection>(nullptr);
  connection->Connect(connectionString);
  context = Sys::Make<TCustomEntityContext>(model, connection);
  TNote* read = context->GetEntity<TNote>(Sys::Variant(id));
  const bool same = read && read->Text() == stored;
  if (read) std::printf("note %d: %s\n", read->Id(), read->Text().ToUtf8().c_str());
  std::printf("%s\n", same ? "the row read is the row stored" : "the row read differs from the row stored");

  // An entity belongs to the context that read it: another one refuses it.
  bool refused = false;
  TCustomEntityContext* other = Sys::Make<TCustomEntityContext>(model, connection);
  try {
    if (read) other->Save(read);
  } catch (const EDataContextException& e) {
    refused = Sys::Pos(u"The TNote object belongs to another context", e.Message()) > 0;
    std::printf("%s\n", Sys::StringReplace(e.Message(), u"\r\n", u" ").ToUtf8().c_str());
  }
  std::printf("%s\n", refused ? "another context refused the note" : "another context did not refuse the note");
  Sys::Free(other);
  Sys::Free(context);
  Sys::Free(connection);
  FinalizeUnits();
  return same && refused ? 0 : 1;
}
