// What the entity data set's database tests share: the rows read back from
// the database itself, past the context, and the ways an application maps
// the classes whose objects the data set shows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "DataContextSupport.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "ObjectContextSupport.h"

namespace EntityDataSetSupport {

// "key:name " of every row of Table, in key order, read through Conn.
inline std::string KeyNameRows(Ferrin::TEntityConnection* Conn, const char16_t* Table, const char16_t* Key,
                               const char16_t* Name) {
  const auto q = [Conn](const char16_t* Identifier) { return Conn->Dialect()->GetSQLQuotedName(Identifier); };
  Sys::Ref<Ferrin::IFRCursor> c =
      Conn->ExecuteCursor(u"select " + q(Key) + u", " + q(Name) + u" from " + q(Table) + u" order by 1", nullptr);
  std::string text;
  for (; !c->Eof(); c->Next())
    text += std::to_string(c->Fields()->Fields(0)->AsInteger()) + ":" + c->Fields()->Fields(1)->AsString().ToUtf8() +
            " ";
  return text;
}
// The same through the database's own connection.
inline std::string KeyNameRows(DataContextSupport::TDemoDatabase& Db, const char16_t* Table, const char16_t* Key,
                               const char16_t* Name) {
  return KeyNameRows(Db.Conn, Table, Key, Name);
}

// The three ways an application maps its classes: entities mapped in code
// (an entity context), entities mapped by the attributes of their RTTI
// registration (an entity context), and plain objects mapped the same way
// (an object context).
inline const std::vector<const char*>& MappingStyles() {
  static const std::vector<const char*> styles{"Code", "Attribute", "Plain"};
  return styles;
}

// Classes mapped by the attributes of their RTTI registration: registered
// as an application registers them at start-up (Register, for the life of
// this object), the model the meta-entity start-up builds from them, and
// contexts of kind TContext over it (TCustomEntityContext for entity
// classes, TCustomObjectContext for plain ones).
template <class TContext>
class TAttributeMapping {
 public:
  TAttributeMapping(const std::function<void()>& Register, const Sys::String& ModelName)
      : FClasses(Register, ModelName) {}
  Ferrin::TMetaModel* Model() const { return FClasses.Model; }
  Ferrin::TDataContext* NewContext(Ferrin::TEntityConnection* Conn) const {
    return Sys::Make<TContext>(FClasses.Model, Conn);
  }
  // The meta type the model gives a registered class.
  static Ferrin::TMetaType* TypeOf(Sys::TClass Class) { return Ferrin::GetMetaModelList()->GetMetaType(Class); }

 private:
  ObjectContextSupport::TProcessPlainClasses FClasses;
};

}  // namespace EntityDataSetSupport
