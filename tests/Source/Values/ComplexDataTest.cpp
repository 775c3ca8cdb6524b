// Large-object value records: which accessors each record offers, how
// records share holders and objects (plain copy, Assign, writes through
// setters and through the shared object), what an empty record reports, and
// that each record round-trips its content.
#include <gtest/gtest.h>

#include <algorithm>
#include <concepts>
#include <type_traits>

#include "Ferrin.Common.Functions.h"
#include "Ferrin.ComplexData.h"
#include "Sys.Classes.h"
#include "Sys.CodePages.h"
#include "Sys.TypeInfo.h"
#include "Sys.XmlDoc.h"
#include "TestSupport.h"

using namespace Ferrin;
using TestSupport::S;

namespace {

// ---- which accessors each record offers (checked at compile time) ----

template <class R>
concept ReadsBytes = requires(R r) {
  { r.AsBytes() } -> std::same_as<Sys::TBytes>;
  // The compound requirement above pins the return type exactly; this second form only has to
  // compile. The concept holds when a record offers both spellings of the read.
  r.GetAsBytes();
};
template <class R>
concept WritesBytes = requires(R r) {
  r.SetAsBytes(Sys::TBytes());
};
template <class R>
concept ReadsString = requires(R r) {
  { r.AsString() } -> std::same_as<Sys::String>;
  r.GetAsString();
};
template <class R>
concept WritesString = requires(R r) {
  r.SetAsString(Sys::String());
};
template <class R>
concept ReadsAnsi = requires(R r) {
  // Unlike the byte and string concepts, this one leaves the result types open: both calls just
  // have to be well formed.
  r.AsAnsiString();
  r.GetAsAnsiString();
};
template <class R>
concept WritesAnsi = requires(R r) {
  r.SetAsAnsiString(Sys::AnsiString());
};
template <class R>
concept ReadsWide = requires(R r) {
  r.AsWideString();
  r.GetAsWideString();
};
template <class R>
concept WritesWide = requires(R r) {
  r.SetAsWideString(Sys::WideString());
};
template <class R>
concept ReadsXML = requires(R r) {
  r.AsXML();
  r.GetAsXML();
};
template <class R>
concept WritesXML = requires(R r) {
  r.SetAsXML(Sys::Ref<Sys::IXMLDocument>());
};

// The accessor table, row by row: bytes, string, ANSI, wide, XML; each as
// read and write.
template <class R, bool B, bool SR, bool SW, bool AR, bool AW, bool WR, bool WW, bool X>
constexpr bool Offers =
    ReadsBytes<R> == B&& WritesBytes<R> == B&& ReadsString<R> == SR&& WritesString<R> == SW&& ReadsAnsi<R> ==
    AR&& WritesAnsi<R> == AW&& ReadsWide<R> == WR&& WritesWide<R> == WW&& ReadsXML<R> == X&& WritesXML<R> == X;

// The arguments after the record are bytes, then string, ANSI and wide as read/write pairs, then
// one flag for XML. Bytes and XML have a single flag because reading and writing must agree there.
// Each flag is compared with ==, so an accessor added to a record breaks the build just as a
// removed one does.
static_assert(Offers<TBlobData, true, true, true, true, true, true, true, false>);
static_assert(Offers<TMemoData, true, true, true, true, true, false, false, false>);
// The third flag after the record is false: an ANSI memo can be read as a string but has no
// SetAsString, so a caller has to convert to ANSI text first. The wide memo below is alike, with
// wide text in place of ANSI.
static_assert(Offers<TAnsiMemoData, true, true, false, true, true, false, false, false>);
static_assert(Offers<TWideMemoData, true, true, false, false, false, true, true, false>);
static_assert(Offers<TXMLData, true, true, true, true, true, true, true, true>);

static_assert(std::is_same_v<TBlobData::LobClass, TFRBlob> && std::is_same_v<TMemoData::LobClass, TFRMemo> &&
              std::is_same_v<TAnsiMemoData::LobClass, TFRAnsiMemo> &&
              std::is_same_v<TWideMemoData::LobClass, TFRWideMemo> && std::is_same_v<TXMLData::LobClass, TFRXML>);

// ---- the five records as one typed suite ----

template <class R>
class LobRecordTest : public ::testing::Test {};
using TLobRecords = ::testing::Types<TBlobData, TMemoData, TAnsiMemoData, TWideMemoData, TXMLData>;
// Every TYPED_TEST body is compiled once per record type, so it may only use accessors that all
// five offer, or else choose between them with if constexpr.
TYPED_TEST_SUITE(LobRecordTest, TLobRecords);

TYPED_TEST(LobRecordTest, RoundTripsItsContentThroughItsClass) {
  TypeParam r;
  EXPECT_EQ(r.FindLob(), nullptr);
  // Six bytes make three whole 16-bit units, which suits the wide classes as well. The zero bytes
  // would cut the content short if any step treated it as terminated text.
  const Sys::TBytes bytes{'a', 0, 'b', 0, 0xFF, 0x7F};
  r.SetAsBytes(bytes);
  ASSERT_NE(r.FindLob(), nullptr);
  EXPECT_EQ(r.FindLob()->ClassType(), TypeParam::LobClass::StaticClass());
  EXPECT_EQ(r.AsBytes(), bytes);
  EXPECT_EQ(r.GetSize(), 6);
  EXPECT_TRUE(r.HasValue());
  // The record's hash equals HashBuffer over its raw bytes with seed 0, whatever the record's
  // class.
  EXPECT_EQ(r.GetHashCode(), HashBuffer(bytes.Data(), bytes.Length(), 0));

  const Sys::String text = S("caf\xc3\xa9");
  // No text setter is common to all five records. The blob, wide memo and XML records take the
  // wide branch, the two ANSI-based memos the other; the branch not taken is discarded, so its
  // missing setter does no harm.
  if constexpr (WritesWide<TypeParam>) {
    r.SetAsWideString(Sys::WideString(text));
  } else {
    r.SetAsAnsiString(Sys::StringToAnsi(text));
  }
  EXPECT_EQ(r.AsString(), text);
  // A record holds nothing but the reference to its holder.
  EXPECT_EQ(sizeof(TypeParam), sizeof(void*));
}

TYPED_TEST(LobRecordTest, EmptyRecordReportsNoValueAndGainsAnObjectOnRead) {
  TypeParam r;
  EXPECT_FALSE(r.HasValue());
  EXPECT_EQ(r.Size(), 0);
  // 42 is the hash of a record that has no object at all. Once an object exists, even a null one,
  // the hash is taken from its data and becomes 0, as checked below.
  EXPECT_EQ(r.GetHashCode(), 42);
  // With false, GetLob only looks: it returns null and creates nothing. With true it makes an
  // object if there is none and otherwise returns the existing one.
  EXPECT_EQ(r.GetLob(false), nullptr);

  // Reading is not free of side effects: asking an empty record for its text creates a null object
  // in it, so FindLob and the hash change while HasValue stays false.
  EXPECT_EQ(r.AsString(), Sys::String());
  TFRLob* lob = r.FindLob();
  ASSERT_NE(lob, nullptr);
  EXPECT_TRUE(lob->IsNull());
  EXPECT_FALSE(r.HasValue());
  EXPECT_EQ(r.GetHashCode(), 0);  // the hash of no data
  EXPECT_EQ(r.GetLob(true), lob);

  // Clear drops the object itself rather than emptying it, which brings the hash back to 42.
  r.Clear();
  EXPECT_EQ(r.FindLob(), nullptr);
  EXPECT_EQ(r.GetHashCode(), 42);
  EXPECT_NE(r.GetLob(true), nullptr);  // a new empty, null object
  EXPECT_FALSE(r.HasValue());
}

TYPED_TEST(LobRecordTest, HasATypeIdentityOfItsOwn) {
  const Sys::PTypeInfo info = Sys::TypeInfo<TypeParam>();
  EXPECT_EQ(info->Kind, Sys::TTypeKind::tkRecord);
  EXPECT_EQ(info->Name(), Sys::String(TypeParam::RttiName()));
  EXPECT_EQ(info->Size, sizeof(void*));
}

TEST(ComplexDataTest, RecordsHaveDistinctIdentities) {
  const Sys::PTypeInfo infos[] = {Sys::TypeInfo<TBlobData>(), Sys::TypeInfo<TMemoData>(),
                                  Sys::TypeInfo<TAnsiMemoData>(), Sys::TypeInfo<TWideMemoData>(),
                                  Sys::TypeInfo<TXMLData>()};
  const char16_t* names[] = {u"TBlobData", u"TMemoData", u"TAnsiMemoData", u"TWideMemoData", u"TXMLData"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(infos[i]->Name(), Sys::String(names[i]));
    // With j below i each pair is compared once, ten pairs in all.
    for (int j = 0; j < i; ++j) EXPECT_NE(infos[i], infos[j]);
  }
}

// ---- sharing ----

TEST(ComplexDataTest, PlainCopySharesTheHolderAndASetterReplacesIt) {
  TMemoData a;
  a.SetAsString(u"first");
  TMemoData b = a;
  TFRMemo* shared = a.FindLob();
  EXPECT_EQ(b.FindLob(), shared);
  // The copy took a reference to the holder, not to the object, so the object still counts its one
  // holder.
  EXPECT_EQ(shared->RefCount(), 1);  // one holder, two records

  // A setter gives the record a new object instead of writing into the shared one, so a keeps its
  // text and its object.
  b.SetAsString(u"second");
  EXPECT_EQ(a.AsString(), Sys::String(u"first"));
  EXPECT_EQ(b.AsString(), Sys::String(u"second"));
  EXPECT_NE(b.FindLob(), shared);
  EXPECT_EQ(a.FindLob(), shared);

  // Assignment of the whole record shares again; clearing one record leaves
  // the other's holder alone.
  b = a;
  EXPECT_EQ(b.FindLob(), shared);
  a.Clear();
  EXPECT_EQ(a.FindLob(), nullptr);
  EXPECT_EQ(b.AsString(), Sys::String(u"first"));
}

TEST(ComplexDataTest, AssignSharesTheObjectThroughANewHolder) {
  TWideMemoData a, b;
  a.SetAsWideString(Sys::WideString(u"text"));
  TFRWideMemo* lob = a.FindLob();
  b.Assign(a);
  EXPECT_EQ(b.FindLob(), lob);
  // Assign differs from a plain copy here: b gets its own holder for the same object, and each
  // holder counts one reference.
  EXPECT_EQ(lob->RefCount(), 2);  // one per holder

  // Setters stay independent.
  b.SetAsWideString(Sys::WideString(u"other"));
  EXPECT_EQ(a.AsString(), Sys::String(u"text"));
  EXPECT_EQ(lob->RefCount(), 1);

  // The object outlives the record it came from.
  b.Assign(a);
  // This releases a's holder only; b's holder still has its reference, so the text survives and
  // the count falls from 2 to 1.
  a.Clear();
  EXPECT_EQ(b.AsString(), Sys::String(u"text"));
  EXPECT_EQ(lob->RefCount(), 1);

  // From an empty record: empty.
  b.Assign(a);
  EXPECT_EQ(b.FindLob(), nullptr);
  EXPECT_FALSE(b.HasValue());
}

TEST(ComplexDataTest, AssignToItselfKeepsTheValue) {
  TBlobData a;
  a.SetAsBytes(Sys::TBytes{1, 2, 3});
  TFRBlob* lob = a.FindLob();
  // Assigning a record to itself must not drop the object before sharing it again. The unchanged
  // pointer and a count of 1 show that neither the object was lost nor a second reference left
  // behind.
  a.Assign(a);
  EXPECT_EQ(a.FindLob(), lob);
  EXPECT_EQ(lob->RefCount(), 1);
  EXPECT_EQ(a.AsBytes(), (Sys::TBytes{1, 2, 3}));
}

TEST(ComplexDataTest, HoldersReleaseTheirObjectWhenTheLastRecordGoes) {
  TFRMemo* lob;
  {
    TMemoData a;
    a.SetAsString(u"x");
    lob = a.FindLob();
    lob->AddRef();  // the test's own reference, to watch the count
    TMemoData b, c;
    b.Assign(a);
    c = b;
    // Three references: the test's own, the one of a's holder and the one of b's holder. The plain
    // copy c shares b's holder and adds none.
    EXPECT_EQ(lob->RefCount(), 3);
    b.Clear();
    EXPECT_EQ(lob->RefCount(), 3);  // c still refers to b's holder
  }
  // Leaving the block destroyed a, b and c and with them both holders, so just the test's
  // reference is left, and Release gives it back.
  EXPECT_EQ(lob->RefCount(), 1);
  lob->Release();

  // A holder made from an object keeps its own reference.
  auto* blob = Sys::Make<TFRBlob>();
  {
    Sys::Ref<ILobData> holder(Sys::Make<TLobData>(blob));
    EXPECT_EQ(holder->Lob(), blob);
    // Make hands out the object with one reference and the holder adds a second, so the creator
    // must still release its own.
    EXPECT_EQ(blob->RefCount(), 2);
  }
  EXPECT_EQ(blob->RefCount(), 1);
  blob->Release();
}

TEST(ComplexDataTest, WritesIntoTheSharedObjectAreSeenByEveryRecord) {
  TBlobData a;
  a.SetAsBytes(Sys::TBytes{1, 2});
  TBlobData b = a;
  TBlobData c;
  c.Assign(a);
  const uint8_t more[] = {3, 4};
  // Writing two bytes at offset 2 appends to the object in place. No setter runs, so no record is
  // detached: b sees the bytes through the shared holder, c through its own holder on the same
  // object.
  a.GetLob(true)->Write(2, 2, more);
  EXPECT_EQ(b.AsBytes(), (Sys::TBytes{1, 2, 3, 4}));
  EXPECT_EQ(c.AsBytes(), (Sys::TBytes{1, 2, 3, 4}));
  EXPECT_EQ(c.Size(), 4);
}

TEST(ComplexDataTest, EqualContentsHashEquallyWhateverTheirPieces) {
  TBlobData whole, cut;
  whole.SetAsBytes(Sys::TBytes{'a', 'b', 'c', 'd', 'e', 'f', 'g'});
  TFRBlob* lob = cut.GetLob(true);
  // The writes start at 0, 3 and 6 with lengths 3, 3 and 1, the last one cut by std::min to the
  // seven bytes there are.
  for (int32_t i = 0; i < 7; i += 3) {
    const char* text = "abcdefg";
    lob->Write(i, std::min(3, 7 - i), text + i);
  }
  // Without this check the test would prove nothing if the writes had been merged into one piece.
  ASSERT_NE(lob->FirstPiece()->Next, nullptr);  // several pieces
  EXPECT_EQ(cut.AsBytes(), whole.AsBytes());
  EXPECT_EQ(cut.GetHashCode(), whole.GetHashCode());
}

// ---- text forms and null states ----

TEST(ComplexDataTest, TextFormsFollowTheRecordsClass) {
  const Sys::String text = S("\xe2\x82\xac 5");  // "€ 5"
  TMemoData memo;
  memo.SetAsString(text);
  EXPECT_EQ(memo.Size(), 3);  // ANSI: the euro sign is one byte
  EXPECT_EQ(memo.AsAnsiString(), Sys::StringToAnsi(text));

  TAnsiMemoData ansi;
  ansi.SetAsAnsiString(Sys::StringToAnsi(text));
  EXPECT_EQ(ansi.AsString(), text);

  TWideMemoData wide;
  wide.SetAsWideString(Sys::WideString(text));
  // Three UTF-16 units of two bytes each, against three single bytes in the ANSI memo.
  EXPECT_EQ(wide.Size(), 6);
  EXPECT_EQ(wide.AsWideString(), Sys::WideString(text));

  TBlobData blob;
  blob.SetAsString(text);
  // A blob stores string text in its ANSI form, so the euro sign becomes the byte 0x80.
  EXPECT_EQ(blob.AsBytes(), (Sys::TBytes{0x80, ' ', '5'}));
}

TEST(ComplexDataTest, EmptyTextIsAValue) {
  TMemoData memo;
  memo.SetAsString(u"");
  // Empty text counts as a value, although its size and hash are both 0. The hash therefore can't
  // tell empty text from a null object; HasValue can.
  EXPECT_TRUE(memo.HasValue());
  EXPECT_EQ(memo.Size(), 0);
  EXPECT_EQ(memo.GetHashCode(), 0);
}

TEST(ComplexDataTest, XMLRecordReadsAndWritesDocuments) {
  TXMLData a;
  const Sys::String text = u"<doc>\r\n  <a/>\r\n</doc>";
  a.SetAsString(text);
  Sys::Ref<Sys::IXMLDocument> doc = a.AsXML();
  EXPECT_EQ(doc->DocumentElementName(), Sys::String(u"doc"));

  TXMLData b = a;
  TFRXML* shared = a.FindLob();
  b.SetAsXML(doc);
  EXPECT_NE(b.FindLob(), shared);  // the write replaced b's object
  EXPECT_EQ(b.AsString(), text);
  // The document's line list ends its text with a line break that the record does not store, hence
  // the added CR LF.
  EXPECT_EQ(b.GetAsXML()->XML()->Text(), text + u"\r\n");
  EXPECT_TRUE(b.FindLob()->IsUnicode());

  TXMLData empty;
  // Asking an empty record for XML yields a document without lines rather than null, and the
  // record still has no value.
  EXPECT_EQ(empty.GetAsXML()->XML()->Count(), 0);
  EXPECT_FALSE(empty.HasValue());
}

}  // namespace
