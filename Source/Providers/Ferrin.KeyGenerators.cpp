// The key generators' statements: the maximum of a column, the next value
// of a sequence, and a counter row's read, insert and draw, each written in
// the dialect of the generator's context and run through it.
#include "Ferrin.KeyGenerators.h"

#include <optional>

#include "Data.DB.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace Detail::KeyGenerators {

// A large-integer field's value, an integer field's value widened, else the
// field's text as a 64-bit integer (0 for empty text or null; other text
// raises the platform's conversion error).
int64_t FieldAsInt64(Data::TField* Field) {
  using Data::TFieldType;
  switch (Field->DataType()) {
    case TFieldType::ftLargeint:
    case TFieldType::ftLongWord:
      return Field->IsNull() ? 0 : Field->AsLargeInt();
    case TFieldType::ftInteger:
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
    case TFieldType::ftAutoInc:
      return Field->IsNull() ? 0 : Field->AsInteger();
    default: {
      const Sys::String text = Field->IsNull() ? Sys::String() : Field->AsString();
      return text.Length() == 0 ? 0 : Sys::StrToInt64(text);
    }
  }
}

// The first field of the statement's first row as a 64-bit integer (0 for
// null); nothing when there is no row.
std::optional<int64_t> FirstValue(IKeyGeneratorContext* Context, const Sys::Ref<ISQLStatement>& Statement) {
  Sys::Ref<IFRCursor> cursor = Context->ExecuteCursor(Statement);
  if (cursor->IsEmpty()) return std::nullopt;
  return FieldAsInt64(cursor->Fields()->Fields(0));
}

// The first field of the first row of Text; nothing when there is no row
// or the field is null. A text that is no number raises here.
std::optional<int64_t> CounterRead(IKeyGeneratorContext* Context, const Sys::String& Text) {
  Sys::Ref<IFRCursor> cursor = Context->ExecuteCursor(Sys::Ref<ISQLStatement>(Sys::Make<TSQLStatement>(Text)));
  Data::TField* field = cursor->IsEmpty() ? nullptr : cursor->Fields()->Fields(0);
  const std::optional<int64_t> value =
      !field || field->IsNull() ? std::nullopt : std::optional<int64_t>(FieldAsInt64(field));
  // Read to its end, the statement is done: an SQLite statement left open
  // keeps its read lock, and the next update of the counter could then
  // neither wait for another connection's write lock nor let that one
  // commit.
  while (!cursor->Eof()) cursor->Next();
  return value;
}

class TKeyGeneratorStatements final : public IKeyGeneratorStatements {
 public:
  std::optional<int64_t> MaxValue(IKeyGeneratorContext* Context, TMappedMetaType* MetaType,
                                  TMetaAttribute* Attribute) override {
    return FirstValue(Context, Context->GetDialect()->GetSQLMaxFieldValue(MetaType, Attribute));
  }
  bool SequenceValue(IKeyGeneratorContext* Context, const Sys::String& Sequence,
                     std::optional<int64_t>& Value) override {
    Sys::Ref<ISQLStatement> statement = Context->GetDialect()->GetSQLSequenceValue(Sequence);
    // A dialect without sequences that does not raise gives no statement.
    if (!statement) return false;
    Value = FirstValue(Context, statement);
    return true;
  }
  std::optional<int64_t> CounterValue(IKeyGeneratorContext* Context, const THiMetaKeyGenerator& Counter) override {
    return CounterRead(Context, Context->GetDialect()->GetSQLMaxFieldValue(Counter.Table(), Counter.Column(),
                                                                           Counter.KeyField(), Counter.KeyFieldValue()));
  }
  void InsertCounter(IKeyGeneratorContext* Context, const THiMetaKeyGenerator& Counter) override {
    Context->ExecuteSQL(Context->GetDialect()->GetSQLInsertFieldValue(Counter.Table(), Counter.Column(), u"0",
                                                                      Counter.KeyField(), Counter.KeyFieldValue()));
  }
  std::optional<int64_t> DrawCounter(IKeyGeneratorContext* Context, const THiMetaKeyGenerator& Counter) override {
    const TSQLDialect* dialect = Context->GetDialect();
    Context->ExecuteSQL(dialect->GetSQLUpdateFieldValue(Counter.Table(), Counter.Column(),
                                                        dialect->GetSQLQuotedName(Counter.Column()) + u" + 1",
                                                        Counter.KeyField(), Counter.KeyFieldValue()));
    return CounterRead(Context, dialect->GetSQLDrawnFieldValue(Counter.Table(), Counter.Column(), Counter.KeyField(),
                                                               Counter.KeyFieldValue()));
  }
  bool IsUpdateConflict(IKeyGeneratorContext* Context, const Sys::Exception& Error) override {
    return Context->GetDialect()->IsUpdateConflict(Error);
  }
  bool IsDeadlock(IKeyGeneratorContext* Context, const Sys::Exception& Error) override {
    return Context->GetDialect()->IsDeadlock(Error);
  }
};

TKeyGeneratorStatements GStatements;

}  // namespace Detail::KeyGenerators

void InitKeyGeneratorsUnit() { SetKeyGeneratorStatements(&Detail::KeyGenerators::GStatements); }

void FinalizeKeyGeneratorsUnit() noexcept {
  if (KeyGeneratorStatements() == &Detail::KeyGenerators::GStatements) SetKeyGeneratorStatements(nullptr);
}

}  // namespace Ferrin
