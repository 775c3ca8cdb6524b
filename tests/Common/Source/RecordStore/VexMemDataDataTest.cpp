// The record store's structure: type answers, record layout, unique field
// names, life cycle, clones and the ownership of complex values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Ferrin.Common.VexMemData.Convert.h"
#include "Ferrin.Common.VexMemData.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"
#include "TestSupport.h"
#include "VexMemDataTestStore.h"

using namespace Ferrin;
using TestSupport::TTestField;
using TestSupport::TRecBuf;
using TestSupport::TTestStore;

namespace {

// Checks how a record store lays out and owns its data. The first tests ask the class itself about
// type codes and sizes. The next open stores from field lists and compare offsets, null bytes,
// generated names and lookups, then the states a store passes through on open, close, prepare,
// clone and move. The last group writes heap strings, variants and blobs into raw record buffers
// and follows who must release them through append, edit, post and cancel. A buffer whose values
// have passed to a record has to forget them, or both would release the same pointers.
constexpr int32_t Ref = static_cast<int32_t>(sizeof(void*));

// Asks TData's class-level answers, so no store is needed. The length may be left out where the
// size does not depend on it: a heap string field takes a 2-byte length and a pointer, however
// long its text is.
int32_t BufferSize(StoreDataType dt, int32_t len = 0) { return TData::StaticMeta()->GetBufferSize(dt, len); }

// A store whose class counts code 35 as an object code: TData's class-level
// answers built on it must follow.
class TObjectStore : public TTestStore {
  SYS_CLASS(TObjectStore, TTestStore)
 public:
  // Hides the inherited static answer and is found through the class reference, not through an
  // instance. Its first parameter is the asking class, which this answer does not need.
  static bool IsObjectDataType(TDataClass, StoreDataType DataType) { return DataType == sdtObject; }
};

// Joins the names in field order into one text, so that a single comparison covers names, order
// and count. The comma goes before each name but the first, and a store without fields gives an
// empty text.
Sys::String Names(const TData& store) {
  Sys::String s;
  for (int i = 0; i < store.Fields()->Count(); ++i) s += (i ? u"," : u"") + store.Fields()->Items(i)->Name();
  return s;
}

// A heap string longer than the heap's small sizes comes from the general
// allocator, so that a buffer the store fails to release is a leak the
// sanitizer reports.
Sys::String LongText(char16_t c) { return Sys::String(std::size_t{3000}, c); }

}  // namespace

// ---------------------------------------------------------------- type codes

TEST(VexMemDataDataTest, BufferSizesAndTypeClassesFollowTheCodeTable) {
  // One row per type code. Inline text counts a 2-byte length, the characters and a terminator:
  // for length 10 that is 2 + 10 + 1 = 13 narrow and 2 + 20 + 2 = 24 wide. Bytes have no
  // terminator and take 12. Heap types and blobs keep only a pointer in the record, so the
  // declared length does not change their size.
  struct Case {
    StoreDataType dt;
    int32_t size;  // for a declared length of 10
    bool valueLen, blob, complex;
  };
  const Case cases[] = {
      {sdtUnknown, 4, false, false, false},      {sdtString, 13, true, false, false},
      {sdtHeapString, 2 + Ref, true, false, true}, {sdtWideString, 24, true, false, false},
      {sdtHeapWideString, 2 + Ref, true, false, true}, {5, 4, true, false, false},
      {sdtShortInt, 2, false, false, false},     {sdtInteger, 4, false, false, false},
      {sdtInt64, 8, false, false, false},        {sdtExtended, 10, false, false, false},
      {sdtFMTBCD, 34, false, false, false},      {sdtSQLTimeStamp, 16, false, false, false},
      {sdtSQLTimeStampOffset, 20, false, false, false}, {sdtBoolean, 2, false, false, false},
      {sdtBytes, 12, true, false, false},        {sdtVarBytes, 12, true, false, false},
      {29, 4, false, false, false},              {sdtHeapVarBytes, 2 + Ref, true, false, true},
      {sdtBlob, Ref, false, true, true},         {sdtWideMemo, Ref, false, true, true},
      {sdtVariant, Ref, false, false, true},     {sdtTable, Ref, false, false, false},
      {sdtGuid, 41, true, false, false},         {sdtCursor, Ref, false, false, false},
      {41, 4, false, false, false},
  };
  const TDataClass cls = TData::StaticMeta();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    EXPECT_EQ(cls->GetBufferSize(c.dt, 10), c.size);
    EXPECT_EQ(cls->HasValueLen(c.dt), c.valueLen);
    EXPECT_EQ(cls->IsBlobDataType(c.dt), c.blob);
    // The blob column serves twice, because TData itself counts no code of this table as an
    // object: what is shared here is exactly what is a blob.
    EXPECT_EQ(cls->IsSharedObjectDataType(c.dt), c.blob);
    EXPECT_EQ(cls->IsComplexDataType(c.dt), c.complex);
  }
}

TEST(VexMemDataDataTest, AClassLevelAnswerOfADescendantReachesTheAnswersBuiltOnIt) {
  EXPECT_FALSE(TData::StaticMeta()->IsComplexDataType(sdtObject));
  // The same question now goes to the descendant's class. One changed answer has to turn two
  // derived ones: an object is shared, and what is shared is complex.
  const TDataClass cls = TObjectStore::StaticMeta();
  EXPECT_TRUE(cls->IsObjectDataType(sdtObject));
  EXPECT_TRUE(cls->IsSharedObjectDataType(sdtObject));
  EXPECT_TRUE(cls->IsComplexDataType(sdtObject));
  // A descriptor asks the class of the store that made it.
  TData* store = Sys::Make<TObjectStore>();
  TFieldDesc* f = store->CreateFieldDesc();
  f->SetDataType(sdtObject);
  EXPECT_TRUE(f->IsComplex());
  EXPECT_TRUE(f->IsSharedObject());
  EXPECT_FALSE(f->IsBlob());
  // The test releases the descriptor itself, and does so while the store whose class it asks still
  // exists.
  f->Free();
  store->Free();
}

// ------------------------------------------------------------------ layout

TEST(VexMemDataDataTest, RecordLayoutPadsWideTextAndKeepsNullAndCalculatedAreas) {
  TTestStore* store = Sys::Make<TTestStore>();
  // The fields are mixed on purpose: S ends at the odd offset 9 to force a pad byte before W, and
  // the calculated fields stand between stored ones to show that they take no room in the stored
  // data.
  store->OpenWith({{u"B", sdtBoolean},
                   {u"S", sdtString, 4},
                   {u"W", sdtWideString, 3},
                   {u"C1", sdtInteger, 0, 0, TFieldDescKind::fdkCalculated},
                   {u"H", sdtHeapString, 20},
                   {u"I", sdtInteger},
                   {u"C2", sdtString, 0, 0, TFieldDescKind::fdkCalculated},
                   {u"C3", sdtWideString, 2, 0, TFieldDescKind::fdkCalculated}});
  // B 0..2, S 2..9 (odd end), pad, W 10..20, H 20.., I after it.
  const int32_t h = 20, i = h + BufferSize(sdtHeapString);
  struct Case {
    int field;
    int32_t offset, dataOffset, size;
  };
  const int32_t dataSize = i + 4;
  // Eight null bytes follow the data, one per field and calculated ones included, and the sum is
  // rounded up to an even number: 34 + 8 = 42 stays 42.
  const int32_t recordSize = (dataSize + 8 + 1) / 2 * 2;
  // Rows are grouped by area and not by field number. Offsets of calculated fields go on from
  // RecordSize, since their area lies right behind the record. Types with a length have their data
  // 2 bytes after the offset, the others at the offset itself.
  const Case cases[] = {
      {0, 0, 0, 2},
      {1, 2, 4, 7},
      {2, 10, 12, 10},
      {4, h, h + 2, BufferSize(sdtHeapString)},
      {5, i, i, 4},
      {3, recordSize, recordSize, 4},
      {6, recordSize + 4, recordSize + 6, 3},
      {7, recordSize + 8, recordSize + 10, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(store->Field(c.field)->Offset(), c.offset);
    EXPECT_EQ(store->Field(c.field)->DataOffset(), c.dataOffset);
    EXPECT_EQ(store->Field(c.field)->Size(), c.size);
  }
  EXPECT_EQ(store->DataSize(), dataSize);
  EXPECT_EQ(store->RecordSize(), recordSize);
  EXPECT_EQ(store->RecordSize() % 2, 0);
  // C1 takes 0..4, C2 takes 4..7 with its declared length of 0, a pad byte follows, and C3 takes
  // 8..16.
  EXPECT_EQ(store->CalcDataSize(), 16);
  EXPECT_EQ(store->CalcRecordSize(), 20);  // 16 + 3 null bytes, made even
  // Calculated fields are numbered among themselves.
  EXPECT_EQ(store->Field(3)->ActualFieldNo(), 1);
  EXPECT_EQ(store->Field(7)->ActualFieldNo(), 3);

  // The null byte of field n lies at DataSize + n - 1, of calculated field
  // k at RecordSize + CalcDataSize + k - 1.
  std::vector<uint8_t> buf(static_cast<std::size_t>(store->RecordSize() + store->CalcRecordSize()), 0);
  // H makes this a record with complex fields, so its bytes are zeroed before the null bytes of
  // the stored fields are set to 1.
  store->InitRecord(buf.data());
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    // The calculated fields C1, C2 and C3 have a place among the record's null bytes, but it stays
    // 0. Their real flags lie in the calculated area.
    const bool calculated = n == 4 || n == 7 || n == 8;
    EXPECT_EQ(buf[static_cast<std::size_t>(dataSize + n - 1)], calculated ? 0 : 1);
  }
  // InitRecord does not mark calculated fields null, so C3 reads as not null until SetNull writes
  // its flag.
  EXPECT_FALSE(store->GetNull(store->Field(7), buf.data()));
  store->SetNull(store->Field(7), buf.data(), true);
  // C3 is calculated field 3, so its flag is at RecordSize + 16 + 3 - 1.
  EXPECT_EQ(buf[static_cast<std::size_t>(recordSize + 16 + 2)], 1);
  EXPECT_TRUE(store->GetNull(store->Field(7), buf.data()));
  store->Free();
}

TEST(VexMemDataDataTest, InitRecordZeroFillsOnlyRecordsWithComplexFields) {
  for (bool complex : {false, true}) {
    SCOPED_TRACE(complex);
    TTestStore* store = Sys::Make<TTestStore>();
    store->OpenWith({{u"A", sdtInteger}, {u"B", complex ? sdtHeapString : sdtString, 4}});
    // The 0xAB filling makes untouched bytes visible. A pointer slot left with such bytes would
    // later be taken for a value to release, which is why complex records must start from zero.
    // Plain records can skip that, because their null bytes alone say that there is no value.
    std::vector<uint8_t> buf(static_cast<std::size_t>(store->RecordSize()), 0xAB);
    store->InitRecord(buf.data());
    EXPECT_EQ(buf[0], complex ? 0 : 0xAB);
    EXPECT_TRUE(store->GetNull(store->Field(0), buf.data()));
    EXPECT_TRUE(store->GetNull(store->Field(1), buf.data()));
    store->Free();
  }
}

// -------------------------------------------------------------- field names

TEST(VexMemDataDataTest, EqualAndEmptyNamesGetSuffixesThatAreNotInUse) {
  struct Case {
    std::vector<const char16_t*> names;
    const char16_t* expected;
  };
  // Names are compared without regard to case, the first holder keeps its name, and later ones
  // keep their own spelling and get a number. With id_1 already used by the fourth field, the
  // second becomes id_2 and the third Id_3. Numbers count per name, as B_1 and a_1 show, and for
  // empty names they start at 0.
  const Case cases[] = {
      {{u"ID", u"id", u"Id"}, u"ID,id_1,Id_2"},
      {{u"ID", u"id", u"Id", u"id_1"}, u"ID,id_2,Id_3,id_1"},
      {{u"", u"A", u""}, u"_0,A,_1"},
      {{u"b", u"A", u"B", u"a"}, u"b,A,B_1,a_1"},
      {{u"X", u"Y"}, u"X,Y"},
  };
  for (const Case& c : cases) {
    TTestStore* store = Sys::Make<TTestStore>();
    std::vector<TTestField> fieldList;
    for (const char16_t* n : c.names) fieldList.push_back({n, sdtInteger});
    store->OpenWith(fieldList);
    EXPECT_EQ(Names(*store), c.expected);
    store->Free();
  }
}

TEST(VexMemDataDataTest, FieldLookupPrefersTheNameAndReportsAMissingField) {
  TTestStore* store = Sys::Make<TTestStore>();
  store->OpenWith({{u"Code", sdtInteger}, {u"Name", sdtInteger}});
  // The first field now has an actual name equal to the second field's name. The lookup must still
  // return the second, although the first comes earlier in the list.
  store->Field(0)->SetActualName(u"NAME");
  EXPECT_EQ(store->FindField(u"name"), store->Field(1));
  EXPECT_EQ(store->FindField(u"CODE"), store->Field(0));
  // No field is named src_name, so the lookup falls back to the actual name, again ignoring case.
  store->Field(1)->SetActualName(u"SRC_NAME");
  EXPECT_EQ(store->FindField(u"src_name"), store->Field(1));
  EXPECT_EQ(store->FindField(u"Other"), nullptr);
  // FindField answers a missing name with nil, whereas FieldByName raises an error.
  EXPECT_EQ(TestSupport::MessageOf<Sys::Exception>([&] { store->FieldByName(u"Other"); }), u"Field Other not found");
  store->Free();
}

// --------------------------------------------------------------- life cycle

namespace {

class TFailingStore : public TTestStore {
  SYS_CLASS(TFailingStore, TTestStore)
 public:
  int Freed = 0;

 protected:
  void InternalOpen(bool) override { throw Sys::Exception(u"no source"); }
  // Counts the call and passes it on, so that the records are still released as in the base class.
  void FreeData() override {
    ++Freed;
    TTestStore::FreeData();
  }
};

}  // namespace

TEST(VexMemDataDataTest, AFailedOpenLeavesTheStoreInactiveWithItsRecordsFreed) {
  TFailingStore* store = Sys::Make<TFailingStore>();
  store->FieldList = {{u"A", sdtInteger}};
  store->InitFields();
  // The source's own error must reach the caller unchanged after the store has undone the opening.
  EXPECT_EQ(TestSupport::MessageOf<Sys::Exception>([&] { store->Open(); }), u"no source");
  EXPECT_FALSE(store->Active());
  EXPECT_EQ(store->Freed, 1);
  store->Free();
}

TEST(VexMemDataDataTest, CloseFreesTheRecordsAndTheFieldsOfAnUnpreparedStore) {
  TTestStore* store = Sys::Make<TTestStore>();
  int fieldsChanged = 0;
  store->OnFieldsChanged = [&] { ++fieldsChanged; };
  store->OpenWith({{u"A", sdtInteger}});
  EXPECT_EQ(fieldsChanged, 1);
  store->AppendBlankRecord();
  EXPECT_EQ(store->Records.size(), 1u);
  store->Close();
  EXPECT_FALSE(store->Active());
  EXPECT_TRUE(store->Records.empty());
  EXPECT_EQ(store->Fields()->Count(), 0);
  // Closing an unprepared store drops its fields, which counts as a second change after the one at
  // opening.
  EXPECT_EQ(fieldsChanged, 2);

  // Preparing first makes the fields outlast Close. They go only with UnPrepare.
  store->Prepare();
  store->OpenWith({{u"A", sdtInteger}});
  store->Close();
  EXPECT_EQ(store->Fields()->Count(), 1);
  store->UnPrepare();
  EXPECT_EQ(store->Fields()->Count(), 0);
  store->Free();
}

TEST(VexMemDataDataTest, BookmarksCompareByOrderWithNilLast) {
  TTestStore* store = Sys::Make<TTestStore>();
  TRecBookmark a, b;
  a.Order = 1;
  b.Order = 2;
  EXPECT_EQ(store->CompareBookmarks(nullptr, nullptr), 0);
  EXPECT_EQ(store->CompareBookmarks(nullptr, &b), 1);
  EXPECT_EQ(store->CompareBookmarks(&a, nullptr), -1);
  EXPECT_EQ(store->CompareBookmarks(&a, &b), -1);
  EXPECT_EQ(store->CompareBookmarks(&b, &a), 1);
  EXPECT_EQ(store->CompareBookmarks(&a, &a), 0);
  // It differs from a only in its Order, which was never set, and that alone makes it invalid.
  TRecBookmark none;
  EXPECT_FALSE(store->BookmarkValid(&none));
  EXPECT_TRUE(store->BookmarkValid(&a));
  store->Free();
}

// ------------------------------------------------------------------- clones

TEST(VexMemDataDataTest, AClonesSharesItsSourceUntilItIsClosedOrUnbound) {
  TTestStore* source = Sys::Make<TTestStore>();
  source->OpenWith({{u"A", sdtInteger}, {u"B", sdtHeapString, 10}});
  TTestStore* clone = Sys::Make<TTestStore>();
  // There is nothing to lock before the first clone is bound, so the answer is nil and callers
  // must allow for it.
  EXPECT_EQ(source->AcquireCloneSection(), nullptr);
  clone->BindData(source);
  EXPECT_TRUE(clone->Cloned());
  // The clone points at the very same objects instead of copies, so a change to the fields would
  // show in both stores.
  EXPECT_EQ(clone->Fields(), source->Fields());
  EXPECT_EQ(clone->StringHeap(), source->StringHeap());
  EXPECT_EQ(clone->RecordSize(), source->RecordSize());
  EXPECT_TRUE(clone->HasComplexFields());
  Sys::TCriticalSection* section = source->AcquireCloneSection();
  ASSERT_NE(section, nullptr);
  // The section is handed over already entered, and whoever acquired it has to leave it.
  section->Leave();

  // Closing the source closes its clones (through OnClose when assigned);
  // a closed clone has its own fresh structures again.
  clone->Open();
  int closed = 0;
  // An assigned handler takes over the closing, so it has to call Close itself.
  clone->OnClose = [&] {
    ++closed;
    clone->Close();
  };
  source->Close();
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(clone->Cloned());
  EXPECT_NE(clone->Fields(), source->Fields());
  EXPECT_EQ(clone->Fields()->Count(), 0);

  // A source freed while a clone is still bound lets the clone go first.
  source->OpenWith({{u"A", sdtInteger}});
  // Without a handler the source must release the clone on its own.
  clone->OnClose = nullptr;
  clone->BindData(source);
  source->Free();
  EXPECT_FALSE(clone->Cloned());
  EXPECT_EQ(clone->Fields()->Count(), 0);
  clone->Free();
}

TEST(VexMemDataDataTest, MoveDataHandsTheStructuresToTheDestination) {
  TTestStore* source = Sys::Make<TTestStore>();
  source->OpenWith({{u"A", sdtInteger}});
  // The addresses are kept before the move, to tell a handover of the same objects from a copy.
  TFieldDescs* fields = source->Fields();
  TStringHeap* heap = source->StringHeap();
  source->SetFilterText(u"A > 1");
  TTestStore* dest = Sys::Make<TTestStore>();
  source->MoveData(dest);
  EXPECT_FALSE(dest->Cloned());
  EXPECT_EQ(dest->Fields(), fields);
  EXPECT_EQ(dest->StringHeap(), heap);
  EXPECT_EQ(dest->FilterText(), u"A > 1");
  EXPECT_EQ(source->FilterText(), u"");
  // The source must have new structures of its own, or freeing it would destroy what the
  // destination now holds.
  EXPECT_NE(source->Fields(), fields);
  EXPECT_EQ(source->AcquireCloneSection(), nullptr);
  // Each frees only what it owns (the sanitizer checks).
  source->Free();
  EXPECT_EQ(dest->Fields()->Count(), 1);
  dest->Free();
}

// ----------------------------------------------------------- complex values

namespace {

class VexMemDataComplexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Store = Sys::Make<TTestStore>();
    // One field for each way of holding a value outside the record: heap text, variant and blob.
    // The declared 4000 leaves room for the 3000 characters of LongText.
    Store->OpenWith({{u"S", sdtHeapWideString, 4000}, {u"V", sdtVariant}, {u"M", sdtWideMemo}});
  }
  void TearDown() override {
    Store->Close();
    // Every test has to release its buffers before it ends. A string that is still held after
    // Close would leave the heap not empty.
    EXPECT_TRUE(Store->StringHeap()->Empty());
    Store->Free();
  }
  TFieldDesc* S() const { return Store->Field(0); }
  TFieldDesc* V() const { return Store->Field(1); }
  TFieldDesc* M() const { return Store->Field(2); }
  void Put(void* buf, const Sys::Variant& s, const Sys::Variant& v, const Sys::Variant& m) {
    Store->PutFieldAsVariant(S(), buf, s);
    Store->PutFieldAsVariant(V(), buf, v);
    Store->PutFieldAsVariant(M(), buf, m);
  }
  // The three values of a buffer as one text.
  Sys::String Read(void* buf) {
    Sys::Variant s, v, m;
    Store->GetFieldAsVariant(S(), buf, s);
    Store->GetFieldAsVariant(V(), buf, v);
    Store->GetFieldAsVariant(M(), buf, m);
    // Three characters are enough to tell the long texts apart and keep the expected values short.
    return Sys::String(s.AsString().View().substr(0, 3)) + u"|" + Sys::VarToStr(v) + u"|" + Sys::VarToStr(m);
  }
  // The stored current record as text.
  Sys::String Stored() {
    TRecBuf buf(Store, false);
    Store->GetRecord(buf);
    Sys::String text = Read(buf);
    // The values read belong to the record, so the buffer must not release them at the end of its
    // scope.
    buf.Forget();
    return text;
  }
  TTestStore* Store = nullptr;
};

}  // namespace

TEST_F(VexMemDataComplexTest, EditPostAndCancelMoveOwnershipBetweenTheEditBufferAndTheRecord) {
  {
    TRecBuf buf(Store);
    Put(buf, LongText(u'a'), 1, u"one");
    Store->AppendRecord(buf);
    // As a data set's post of a new record does.
    Store->GetBlob(M(), buf)->Commit();
    // The appended record has taken over the values.
    buf.Forget();
  }
  EXPECT_EQ(Stored(), u"aaa|1|one");

  // Cancelled edit: the record keeps its values, the edit buffer's are
  // released.
  for (int round = 0; round < 2; ++round) {
    TRecBuf buf(Store, false);
    Store->GetRecord(buf);
    // From here the buffer has its own string and variant, so Put does not reach those of the
    // record.
    Store->EditRecord(buf);
    Put(buf, LongText(u'b'), 2, u"two");
    EXPECT_EQ(Read(buf), u"bbb|2|two");
    EXPECT_EQ(Stored(), u"aaa|1|two");  // the blob is shared until posted or cancelled
    if (round == 0) {
      Store->CancelRecord(buf);
      // Cancelling takes the shared blob back to its last committed text, which is why the new
      // record's blob was committed after the append.
      EXPECT_EQ(Stored(), u"aaa|1|one");
      // The buffer forgot what it released; its blob stays the record's.
      void* slot;
      std::memcpy(&slot, buf.Get() + S()->DataOffset(), sizeof slot);
      EXPECT_EQ(slot, nullptr);
      // This buffer is not forgotten as a whole, so the blob pointer is cleared by hand. Otherwise
      // the blob would be released here and again with the record.
      std::memset(buf.Get() + M()->DataOffset(), 0, sizeof(void*));
    } else {
      Store->PostRecord(buf);
      buf.Forget();
      EXPECT_EQ(Stored(), u"bbb|2|two");
    }
  }
  Store->DeleteRecord();
  EXPECT_TRUE(Store->Records.empty());
}

TEST_F(VexMemDataComplexTest, ReleasingASharedSlotClearsItAndLeavesTheOtherBufferItsValue) {
  TRecBuf a(Store);
  Put(a, LongText(u'x'), 7, u"memo");
  TRecBuf b(Store, false);
  // A plain byte copy leaves two buffers with the same pointers but only one counted holder.
  // AddRefComplexFields then makes b a holder in its own right.
  std::memcpy(b.Get(), a.Get(), static_cast<std::size_t>(Store->RecordSize()));
  Store->AddRefComplexFields(b, false);
  for (TFieldDesc* f : {S(), V(), M()}) {
    SCOPED_TRACE(f->Name().ToUtf8());
    Store->FreeComplexField(a, f);
    void* slot;
    std::memcpy(&slot, a.Get() + f->DataOffset(), sizeof slot);
    EXPECT_EQ(slot, nullptr);
  }
  uint16_t len;
  std::memcpy(&len, a.Get() + S()->Offset(), sizeof len);
  // The length in front of the pointer is cleared as well, so that an empty slot does not claim
  // 3000 characters.
  EXPECT_EQ(len, 0);
  EXPECT_EQ(Read(b), u"xxx|7|memo");
  // Freeing the released buffer again touches nothing.
  Store->FreeComplexFields(a, true);
}

TEST_F(VexMemDataComplexTest, CopiedHeapValuesAndVariantsAreIndependent) {
  TRecBuf a(Store);
  TRecBuf b(Store);
  Put(a, LongText(u'p'), u"first", u"m");
  Store->CopyComplexFields(a, b, false);
  Store->PutFieldAsVariant(S(), a, LongText(u'q'));
  Store->PutFieldAsVariant(V(), a, u"second");
  // The copy is used for the values alone, and b's null flags are cleared separately so that the
  // values can be read.
  Store->SetNull(S(), b, false);
  Store->SetNull(V(), b, false);
  Sys::Variant s, v;
  Store->GetFieldAsVariant(S(), b, s);
  Store->GetFieldAsVariant(V(), b, v);
  // Compares the whole text, not just its start as Read does.
  EXPECT_EQ(s.AsString(), LongText(u'p'));
  EXPECT_EQ(v.AsString(), u"first");
}

TEST(VexMemDataDataTest, BlobAccessChecksTheFieldAndTheBlobObject) {
  TTestStore* store = Sys::Make<TTestStore>();
  store->OpenWith({{u"I", sdtInteger}, {u"Memo", sdtMemo}});
  {
    // The inner scope ends the buffer's life before the store is freed.
    TRecBuf buf(store, false);
    store->InitRecord(buf);
    EXPECT_EQ(TestSupport::MessageOf<Sys::Exception>([&] { store->GetBlob(store->Field(0), buf); }),
              u"Field is not BLOB");
    const std::string text =
        TestSupport::MessageOf<Sys::EAssertionFailed>([&] { store->GetBlob(store->Field(1), buf); }).ToUtf8();
    // The assertion text ends with a source position that moves with each edit of the library, so
    // only the part before it is compared.
    EXPECT_EQ(text.substr(0, text.find(" (VexMemData, line")), "Object for field Memo (1) = nil");
  }
  store->Free();
}
