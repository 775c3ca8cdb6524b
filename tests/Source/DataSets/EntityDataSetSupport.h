// What the entity data set's database tests read back from the database
// itself, past the context.
#pragma once

#include <string>

#include "DataContextSupport.h"
#include "Ferrin.DataProvider.Cursor.h"

namespace EntityDataSetSupport {

// "key:name " of every row of Table, in key order.
inline std::string KeyNameRows(DataContextSupport::TDemoDatabase& Db, const char16_t* Table, const char16_t* Key,
                               const char16_t* Name) {
  Sys::Ref<Ferrin::IFRCursor> c = Db.Conn->ExecuteCursor(
      u"select " + Db.Q(Key) + u", " + Db.Q(Name) + u" from " + Db.Q(Table) + u" order by 1", nullptr);
  std::string text;
  for (; !c->Eof(); c->Next())
    text += std::to_string(c->Fields()->Fields(0)->AsInteger()) + ":" + c->Fields()->Fields(1)->AsString().ToUtf8() +
            " ";
  return text;
}

}  // namespace EntityDataSetSupport
