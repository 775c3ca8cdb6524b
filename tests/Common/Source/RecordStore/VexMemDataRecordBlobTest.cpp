// The record store's blob access in both text forms: reads, writes,
// truncation and sizes of ANSI and Unicode blob fields, the null flag they
// keep, and reads and sizes of the rollback copy.
#include <gtest/gtest.h>

#include <string>

#include "Ferrin.Common.VexMemData.h"
#include "Sys.Exceptions.h"
#include "TestSupport.h"
#include "VexMemDataTestStore.h"

using namespace Ferrin;
using TestSupport::MessageOf;
using TestSupport::TRecBuf;
using TestSupport::TTestStore;

namespace {

// Bytes of a text in the caller's form: UTF-16 little-endian, or cp1252.
std::string Utf16(std::u16string_view s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2); }

// Readable names for the trueUnicode argument, which states the form of the caller's bytes and not
// that of the stored blob.
constexpr bool Uni = true, Ansi = false;

class VexMemDataRecordBlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Store = Sys::Make<TTestStore>();
    Store->OpenWith({{u"Memo", sdtMemo}, {u"WMemo", sdtWideMemo}, {u"Blob", sdtBlob}, {u"S", sdtString, 4}});
    Memo = Store->FieldByName(u"Memo");
    WMemo = Store->FieldByName(u"WMemo");
    Rec = new TRecBuf(Store);
  }
  // The record buffer was made from the store, so it is deleted before the store is freed.
  void TearDown() override {
    delete Rec;
    Store->Free();
  }
  // Position and length are both counted in bytes of the caller's form, so one character is two
  // units with Uni and one with Ansi.
  void Write(TFieldDesc* f, const std::string& bytes, bool trueUnicode, int32_t position = 0) {
    Store->WriteBlob(f, *Rec, position, static_cast<int32_t>(bytes.size()), bytes.data(), trueUnicode);
  }
  // Returns just the bytes that ReadBlob reports. A count of 0 reads from the position to the end.
  // The buffer holds 64 bytes, so test texts must stay below that in either form; the filler byte
  // makes a reported but unwritten byte show up in the comparison.
  std::string Read(TFieldDesc* f, int32_t position, int32_t count, bool trueUnicode, bool fromRollback = false) {
    std::string dest(64, '\xEE');
    const int32_t n = Store->ReadBlob(f, *Rec, position, count, dest.data(), fromRollback, trueUnicode);
    return dest.substr(0, static_cast<std::size_t>(n));
  }
  // The null flags follow the record data, one byte per field. Field numbers start at 1, so the
  // first field's flag lies at DataSize itself.
  bool NullFlag(TFieldDesc* f) const { return Rec->Get()[Store->DataSize() + f->FieldNo() - 1] == 1; }

  TTestStore* Store = nullptr;
  TFieldDesc* Memo = nullptr;
  TFieldDesc* WMemo = nullptr;
  TRecBuf* Rec = nullptr;
};

// Position 2 with count 4 in UTF-16 selects characters 1 and 2 of "Hello", giving "el". An odd
// count of 3 is honoured to the byte: all of "H" and the first half of "e". Reads that run past
// the end are shortened, or empty if they start there.
TEST_F(VexMemDataRecordBlobTest, ReadsAndSizesTranslateBetweenTheForms) {
  Write(Memo, "Hello", Ansi);
  Write(WMemo, Utf16(u"\u00dcber"), Uni);
  // The expected "\xDC" is kept apart from "ber" because b and e are hex digits and would
  // otherwise be taken into the escape.
  const struct {
    const char* What;
    const char16_t* Field;
    int32_t Position, Count;
    bool TrueUnicode;
    std::string Bytes;
  } cases[] = {
      {"ANSI memo, ANSI", u"Memo", 0, 0, Ansi, "Hello"},
      {"ANSI memo, ANSI part", u"Memo", 1, 3, Ansi, "ell"},
      {"ANSI memo, UTF-16", u"Memo", 0, 0, Uni, Utf16(u"Hello")},
      {"ANSI memo, UTF-16 part", u"Memo", 2, 4, Uni, Utf16(u"el")},
      {"ANSI memo, UTF-16 odd count", u"Memo", 0, 3, Uni, Utf16(u"He").substr(0, 3)},
      {"ANSI memo, UTF-16 past the end", u"Memo", 20, 4, Uni, ""},
      {"Unicode memo, UTF-16", u"WMemo", 0, 0, Uni, Utf16(u"\u00dcber")},
      {"Unicode memo, ANSI", u"WMemo", 0, 0, Ansi,
       "\xDC"
       "ber"},
      {"Unicode memo, ANSI part", u"WMemo", 1, 2, Ansi, "be"},
      {"Unicode memo, ANSI beyond", u"WMemo", 2, 10, Ansi, "er"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(Read(Store->FieldByName(c.Field), c.Position, c.Count, c.TrueUnicode), c.Bytes);
  }
  // Sizes follow the caller's form too: the 5 characters of "Hello" count as 5 or 10 bytes, and
  // the 4 of the Unicode text as 8 or 4.
  EXPECT_EQ(Store->GetBlobSize(Memo, *Rec, false, Ansi), 5);
  EXPECT_EQ(Store->GetBlobSize(Memo, *Rec, false, Uni), 10);
  EXPECT_EQ(Store->GetBlobSize(WMemo, *Rec, false, Uni), 8);
  EXPECT_EQ(Store->GetBlobSize(WMemo, *Rec, false, Ansi), 4);
}

TEST_F(VexMemDataRecordBlobTest, WritesInTheOtherFormAreConvertedAndPlacedAtTheTranslatedPosition) {
  Write(WMemo, "ab", Ansi);
  // ANSI position 1 becomes byte 2 of the UTF-16 blob, so X replaces "b" and the second character
  // extends the text.
  Write(WMemo, "X\xD6", Ansi, 1);
  EXPECT_EQ(Read(WMemo, 0, 0, Uni), Utf16(u"aX\u00d6"));
  // UTF-16 into an ANSI blob goes through the system code page.
  Write(Memo, Utf16(u"\u00d6l"), Uni);
  // UTF-16 position 4 is character 2, just behind the two already stored.
  Write(Memo, Utf16(u"!"), Uni, 4);
  EXPECT_EQ(Read(Memo, 0, 0, Ansi), "\xD6l!");
  // Binary blobs take the bytes as they are.
  TFieldDesc* blob = Store->FieldByName(u"Blob");
  // The explicit length is needed because the data begins with a zero byte, where a plain C string
  // would end.
  Write(blob, std::string("\x00\x01\x02", 3), Ansi);
  EXPECT_EQ(Read(blob, 1, 0, Ansi), std::string("\x01\x02", 2));
}

// The flag follows the content: a write clears it and cutting to 0 sets it. TruncateBlob takes a
// size in the caller's form but returns it in the stored form, so 6 UTF-16 bytes give 3 on the
// ANSI memo and 3 ANSI bytes give 6 on the Unicode one.
TEST_F(VexMemDataRecordBlobTest, TruncationAndSizesKeepTheNullFlag) {
  EXPECT_TRUE(NullFlag(Memo));
  Write(Memo, "Hello", Ansi);
  EXPECT_FALSE(NullFlag(Memo));
  // A size in UTF-16 bytes is an ANSI size of half.
  EXPECT_EQ(Store->TruncateBlob(Memo, *Rec, 6, Uni), 3);
  EXPECT_EQ(Read(Memo, 0, 0, Ansi), "Hel");
  EXPECT_FALSE(NullFlag(Memo));
  EXPECT_EQ(Store->TruncateBlob(Memo, *Rec, 0, Ansi), 0);
  EXPECT_TRUE(NullFlag(Memo));
  EXPECT_TRUE(Store->GetNull(Memo, *Rec));
  Write(Memo, "Hi", Ansi);
  EXPECT_FALSE(Store->GetNull(Memo, *Rec));
  // A set null flag gives size 0 whatever the blob holds.
  Rec->Get()[Store->DataSize() + Memo->FieldNo() - 1] = 1;
  // The blob still holds the two bytes of "Hi" here; the flag set by hand is what decides the
  // answer.
  EXPECT_EQ(Store->GetBlobSize(Memo, *Rec, false, Ansi), 0);
  // Setting a size above 0 clears the flag, even though the length equals what the blob already
  // held.
  Store->SetBlobSize(Memo, *Rec, 2, false, Ansi);
  EXPECT_FALSE(NullFlag(Memo));

  Write(WMemo, Utf16(u"Hello"), Uni);
  EXPECT_EQ(Store->TruncateBlob(WMemo, *Rec, 3, Ansi), 6);
  EXPECT_EQ(Read(WMemo, 0, 0, Uni), Utf16(u"Hel"));
}

TEST_F(VexMemDataRecordBlobTest, SetBlobSizeGrowsOrCutsInTheCallersForm) {
  Write(Memo, "Hello", Ansi);
  Store->SetBlobSize(Memo, *Rec, 14, false, Uni);  // 4 UTF-16 bytes more: 2 characters
  // Only the size is checked after growing, not what the added characters contain.
  EXPECT_EQ(Store->GetBlobSize(Memo, *Rec, false, Ansi), 7);
  Store->SetBlobSize(Memo, *Rec, 4, false, Uni);
  EXPECT_EQ(Read(Memo, 0, 0, Ansi), "He");

  Write(WMemo, Utf16(u"Hello"), Uni);
  Store->SetBlobSize(WMemo, *Rec, 7, false, Ansi);  // 2 ANSI bytes more: 4 UTF-16 bytes
  EXPECT_EQ(Store->GetBlobSize(WMemo, *Rec, false, Uni), 14);
  Store->SetBlobSize(WMemo, *Rec, 2, false, Ansi);
  EXPECT_EQ(Read(WMemo, 0, 0, Uni), Utf16(u"He"));
}

// Commit makes "old" the state to return to, and the next write keeps it as a copy beside the new
// text. Sizes and reads of that copy are translated between the forms just like the current
// content.
TEST_F(VexMemDataRecordBlobTest, RollbackReadsShowTheCopyForTheCallOnly) {
  Write(Memo, "old", Ansi);
  Write(WMemo, Utf16(u"old"), Uni);
  TBlob* memo = Store->GetBlob(Memo, *Rec);
  TBlob* wmemo = Store->GetBlob(WMemo, *Rec);
  memo->Commit();
  wmemo->Commit();
  Write(Memo, "newer", Ansi);
  Write(WMemo, Utf16(u"newer"), Uni);
  // The reads below mean nothing without a copy, so the test stops here if there is none.
  ASSERT_TRUE(memo->CanRollback());
  EXPECT_EQ(Read(Memo, 0, 0, Ansi, true), "old");
  EXPECT_EQ(Read(Memo, 0, 0, Uni, true), Utf16(u"old"));
  EXPECT_EQ(Read(WMemo, 0, 0, Ansi, true), "old");
  EXPECT_EQ(Store->GetBlobSize(Memo, *Rec, true, Uni), 6);
  EXPECT_EQ(Store->GetBlobSize(WMemo, *Rec, true, Ansi), 3);
  // Reading the copy switches the blob over to it for a moment. Were the switch left on, the plain
  // read at the end would return "old" instead of "newer".
  EXPECT_FALSE(memo->UseRollback());
  EXPECT_FALSE(wmemo->UseRollback());
  EXPECT_EQ(Read(Memo, 0, 0, Ansi), "newer");
}

// Both directions refuse a string field with the same message, raised as an exception rather than
// returned as a count of 0.
TEST_F(VexMemDataRecordBlobTest, OnlyBlobFieldsHaveBlobs) {
  TFieldDesc* s = Store->FieldByName(u"S");
  char dest[8];
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Store->ReadBlob(s, *Rec, 0, 0, dest, false, Ansi); }),
            u"Field is not BLOB");
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { Store->WriteBlob(s, *Rec, 0, 1, "x", Ansi); }), u"Field is not BLOB");
}

}  // namespace
