// The large-object, byte-array and GUID updaters: the text readings of
// byte arrays (odd counts, trailing zeros), the empty-as-null matrix of
// bytes, GUID bytes and comparisons, the per-kind length, hash and
// comparison of large objects, and how their blocks share and replace
// holders.
#include <gtest/gtest.h>

#include "Ferrin.Common.Functions.h"
#include "Ferrin.ComplexData.h"
#include "Ferrin.ValueUpdater.Lob.h"
#include "Ferrin.ValueUpdater.Strings.h"
#include "Sys.Exceptions.h"
#include "Sys.XmlDoc.h"
#include "ValueUpdaterTestSupport.h"

using namespace Sys;
using namespace Ferrin;
using namespace UpdaterTest;

namespace {

TValueUpdaterClass Bytes() { return UpdaterClass<TBytesUpdater>(); }
TValueUpdaterClass BytesN() { return UpdaterClass<TBytesNullableUpdater>(); }
TValueUpdaterClass BytesE() { return UpdaterClass<TBytesEmptyAsNullUpdater>(); }
TValueUpdaterClass Guid() { return UpdaterClass<TGUIDUpdater>(); }
TValueUpdaterClass GuidN() { return UpdaterClass<TGUIDNullableUpdater>(); }
TValueUpdaterClass Memo() { return UpdaterClass<TMemoUpdater>(); }
TValueUpdaterClass MemoN() { return UpdaterClass<TMemoNullableUpdater>(); }
TValueUpdaterClass AnsiMemo() { return UpdaterClass<TAnsiMemoUpdater>(); }
TValueUpdaterClass WideMemo() { return UpdaterClass<TWideMemoUpdater>(); }
TValueUpdaterClass Blob() { return UpdaterClass<TBlobUpdater>(); }
TValueUpdaterClass BlobN() { return UpdaterClass<TBlobNullableUpdater>(); }
TValueUpdaterClass Xml() { return UpdaterClass<TXMLUpdater>(); }
TValueUpdaterClass Str() { return UpdaterClass<TStringUpdater>(); }
TValueUpdaterClass StrN() { return UpdaterClass<TStringNullableUpdater>(); }

// A block at an odd address whose references are let go when the test ends
// (Clear, or the empty value where a plain updater refuses it).
struct TValueBlock {
  TValueUpdaterClass U;
  TBlock B;
  explicit TValueBlock(TValueUpdaterClass u) : U(u) {}
  ~TValueBlock() {
    try {
      U->Clear(B());
    } catch (const EValueException&) {
      if (U->DataType() == DataTypes::Bytes) U->SetBytes(B(), TBytes());
      if (U->DataType() == DataTypes::String) U->SetString(B(), String());
    }
  }
  void* operator()() noexcept { return B(); }
};

TEST(ValueUpdaterLobTest, GetUpdaterHandsOutTheClassesOfEachKind) {
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Bytes, true, false), BytesE());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Bytes, true), BytesN());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Memo, true, false), MemoN());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Memo, false), Memo());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Guid, true), GuidN());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Xml, false), Xml());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Blob, true), BlobN());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::AnsiMemo, false), AnsiMemo());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::WideMemo, false), WideMemo());
  EXPECT_EQ(MemoN()->ClassType()->ClassParent()->ClassName(), u"TCustomMemoUpdater");
  EXPECT_EQ(BytesE()->ClassType()->ClassParent()->ClassName(), u"TBytesUpdater");
  EXPECT_EQ(GuidN()->ClassName(), u"TGUIDNullableUpdater");
  EXPECT_EQ(UpdaterClass<TXMLNullableUpdater>()->DataType(), DataTypes::Xml);
  EXPECT_FALSE(Memo()->CanBeNull());
  EXPECT_TRUE(MemoN()->CanBeNull());
}

// Bytes read as UTF-16: an odd last byte that is not zero is a code unit of
// its own; trailing zero units and an odd zero byte are dropped.
TEST(ValueUpdaterLobTest, BytesReadAsTextByTheOddCountRules) {
  struct Case {
    TBytes Bytes;
    std::u16string Text;
  };
  const Case cases[] = {
      {TBytes{0x41, 0x00, 0x42, 0x00, 0x00, 0x00}, u"AB"},
      {TBytes{0x41, 0x00, 0x42}, u"AB"},
      {TBytes{0x41, 0x00, 0x42, 0x00, 0x00}, u"AB"},
      {TBytes{0x00, 0x00, 0x00}, u""},
      {TBytes{0x00}, u""},
      {TBytes{0x43}, u"C"},
      {TBytes{0x00, 0x41, 0x00}, std::u16string(1, u'\u4100')},
      {TBytes{0x41, 0x00, 0x00, 0x00, 0x42, 0x00}, std::u16string(u"A\0B", 3)},
      {TBytes(), u""},
  };
  for (const Case& c : cases) {
    TValueBlock b(Bytes());
    Bytes()->SetBytes(b(), c.Bytes);
    const String text = Bytes()->GetString(b());
    EXPECT_EQ(std::u16string(text.View()), c.Text) << c.Bytes.Length();
    EXPECT_EQ(Bytes()->GetWideString(b()).ToString(), text);
    EXPECT_EQ(Bytes()->ToString(b()), c.Bytes.Length() ? text : String(u""));
  }
  TValueBlock a(Bytes());
  Bytes()->SetBytes(a(), TBytes{0x41, 0x42, 0x00, 0x00});
  EXPECT_EQ(Bytes()->GetAnsiString(a()), AnsiString("AB"));
  Bytes()->SetBytes(a(), TBytes{0x00, 0x41, 0x00});
  EXPECT_EQ(Bytes()->GetAnsiString(a()).Length(), 2);
}

TEST(ValueUpdaterLobTest, TextIsWrittenAsBytes) {
  TValueBlock b(BytesN());
  BytesN()->SetString(b(), u"AB");
  EXPECT_EQ(BytesN()->GetBytes(b()), (TBytes{0x41, 0x00, 0x42, 0x00}));
  BytesN()->SetAnsiString(b(), AnsiString("AB"));
  EXPECT_EQ(BytesN()->GetBytes(b()), (TBytes{0x41, 0x42}));
  BytesN()->SetWideString(b(), WideString(String(u"\u00E9")));
  EXPECT_EQ(BytesN()->GetBytes(b()), (TBytes{0xE9, 0x00}));
  EXPECT_EQ(BytesN()->GetLength(b()), 2);
  EXPECT_EQ(TProbe::VariantOf(BytesN(), b()).VType(), varArray | varByte);
  // Numbers, GUIDs and XML are refused.
  EXPECT_EQ(MessageOf<EValueException>([&] { BytesN()->GetGUID(b()); }),
            Headed(u"TBytesNullableUpdater",
                   u"Value cannot be converted to GUID\r\nSource data type: Bytes\r\nValue: \u00E9"));
  EXPECT_THROW(BytesN()->SetInteger(b(), 1), EValueException);
  EXPECT_THROW(BytesN()->GetXML(b()), EValueException);
}

TEST(ValueUpdaterLobTest, ByteArraysAreSharedHashedAndCompared) {
  const TBytes data{1, 2, 3, 4, 5};
  TValueBlock b(Bytes()), n(BytesN()), bl(Blob());
  Bytes()->SetBytes(b(), data);
  EXPECT_EQ(data.RefCount(), 2);  // shared, not copied
  EXPECT_EQ(Bytes()->GetHashCode(b()), HashBuffer(data.Data(), 5, 0));
  EXPECT_EQ(Bytes()->GetLength(b()), 5);
  Blob()->SetBytes(bl(), data);
  EXPECT_EQ(TProbe::Compare(Bytes(), b(), bl(), Blob()), 0);
  EXPECT_EQ(TProbe::Compare(Blob(), bl(), b(), Bytes()), 0);
  EXPECT_EQ(Blob()->GetLength(bl()), 5);
  BytesN()->SetBytes(n(), TBytes{1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(TProbe::Compare(Bytes(), b(), n(), BytesN()), -2);
  EXPECT_EQ(TProbe::Compare(BytesN(), n(), b(), Bytes()), 2);
  BytesN()->SetBytes(n(), TBytes{1, 9});
  EXPECT_LT(TProbe::Compare(Bytes(), b(), n(), BytesN()), 0);
}

TEST(ValueUpdaterLobTest, EmptyByteArrayCountsAsNullInEmptyAsNullValues) {
  TValueBlock e(BytesE());
  EXPECT_FALSE(BytesE()->GetHasValue(e()));
  EXPECT_EQ(BytesE()->GetBytes(e()), TBytes());
  EXPECT_EQ(BytesE()->GetString(e()), u"");
  EXPECT_EQ(BytesE()->ToString(e()), u"NULL");
  EXPECT_EQ(BytesE()->GetHashCode(e()), 0);
  EXPECT_EQ(BytesE()->GetLength(e()), NoValueLength);
  EXPECT_FALSE(BytesE()->GetBytesNullable(e()).HasValue());
  EXPECT_TRUE(TProbe::EmptyAsNull(BytesE()));
  BytesE()->SetBytes(e(), TBytes{7});
  EXPECT_TRUE(BytesE()->GetHasValue(e()));
  BytesE()->SetBytesNullable(e(), TBytesNullable());
  EXPECT_FALSE(BytesE()->GetHasValue(e()));

  TValueBlock p(Bytes()), n(BytesN());
  EXPECT_EQ(MessageOf<EValueException>([&] { Bytes()->Clear(p()); }),
            Headed(u"TBytesUpdater", u"Value cannot be set to Null"));
  // A null source reads as the empty array into a plain value only from an
  // empty-as-null updater.
  Bytes()->SetBytes(p(), TBytes{1});
  Bytes()->Read(p(), e(), BytesE());
  EXPECT_EQ(Bytes()->GetBytes(p()), TBytes());
  EXPECT_EQ(MessageOf<EValueException>([&] { Bytes()->Read(p(), n(), BytesN()); }),
            Headed(u"TBytesNullableUpdater", u"Cannot convert Null to Bytes value"));
  BytesN()->SetBytes(n(), TBytes{1});
  BytesE()->Write(e(), n(), BytesN());
  EXPECT_FALSE(BytesN()->GetHasValue(n()));
  EXPECT_EQ(MessageOf<EValueException>([&] { BytesE()->Write(e(), p(), Bytes()); }),
            Headed(u"TBytesUpdater", u"Value cannot be set to Null"));
}

TEST(ValueUpdaterLobTest, GuidReadsAsTextOrderBytesAndComparesByMemory) {
  const String text = u"{00112233-4455-6677-8899-AABBCCDDEEFF}";
  TBlock g, h;
  Guid()->SetString(g(), u"{00112233-4455-6677-8899-aabbccddeeff}");
  EXPECT_EQ(Guid()->ToString(g()), text);
  EXPECT_EQ(Guid()->GetString(g()), text);
  EXPECT_EQ(Guid()->GetBytes(g()), (TBytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                                           0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
  const TGUID v = Guid()->GetGUID(g());
  EXPECT_EQ(v.D1, 0x00112233u);
  EXPECT_EQ(Guid()->GetHashCode(g()), HashBuffer(&v, 16, 0));
  EXPECT_EQ(TProbe::VariantOf(Guid(), g()).VType(), varUString);
  EXPECT_THROW(Guid()->SetString(g(), u"00112233-4455-6677-8899-AABBCCDDEEFF"), EConvertError);
  EXPECT_EQ(Guid()->ToString(g()), text);
  EXPECT_EQ(MessageOf<EValueException>([&] { Guid()->SetBytes(g(), TBytes{1}); }),
            Headed(u"TGUIDUpdater", u"Value cannot be converted to Guid\r\nSource data type: Bytes\r\nValue: Bytes value"));
  EXPECT_THROW(Guid()->Clear(g()), EValueException);
  EXPECT_EQ(Guid()->GetLength(g()), NoValueLength);

  // Between GUIDs the memory layout decides (D1 0x01000000 after
  // 0x00000002); against bytes, the text order (01 00 00 00 before
  // 00 00 00 02), compared in the same word units.
  TBlock a, b;
  Guid()->SetGUID(a(), TGUID{0x01000000, 0, 0, {}});
  GuidN()->SetGUID(b(), TGUID{0x00000002, 0, 0, {}});
  EXPECT_EQ(TProbe::Compare(Guid(), a(), b(), GuidN()), 1);
  EXPECT_EQ(TProbe::Compare(GuidN(), b(), a(), Guid()), -1);
  TValueBlock bytes(Bytes());
  Bytes()->SetBytes(bytes(), GuidN()->GetBytes(b()));
  EXPECT_EQ(TProbe::Compare(Guid(), a(), bytes(), Bytes()), -1);
  Bytes()->SetBytes(bytes(), Guid()->GetBytes(g()));
  EXPECT_EQ(TProbe::Compare(Guid(), g(), bytes(), Bytes()), 0);

  GuidN()->Clear(b());
  EXPECT_FALSE(GuidN()->GetHasValue(b()));
  EXPECT_FALSE(GuidN()->GetGUIDNullable(b()).HasValue());
  Guid()->Read(a(), g(), Guid());
  EXPECT_EQ(Guid()->ToString(a()), text);
}

TEST(ValueUpdaterLobTest, LargeObjectsConvertBetweenTheirForms) {
  TValueBlock m(Memo()), am(AnsiMemo()), wm(WideMemo()), bl(Blob()), x(Xml());
  Memo()->SetString(m(), u"caf\u00E9");
  EXPECT_EQ(Memo()->GetAnsiString(m()).Length(), 4);
  EXPECT_EQ(Memo()->GetWideString(m()).ToString(), u"caf\u00E9");
  EXPECT_EQ(TProbe::VariantOf(Memo(), m()).VType(), varUString);
  AnsiMemo()->SetWideString(am(), WideString(String(u"caf\u00E9")));
  EXPECT_EQ(AnsiMemo()->GetString(am()), u"caf\u00E9");
  EXPECT_EQ(TProbe::VariantOf(AnsiMemo(), am()).VType(), varString);
  WideMemo()->SetAnsiString(wm(), AnsiString("abc"));
  EXPECT_EQ(WideMemo()->GetString(wm()), u"abc");
  EXPECT_EQ(TProbe::VariantOf(WideMemo(), wm()).VType(), varOleStr);
  Blob()->SetString(bl(), u"AB");  // a Blob keeps text in the ANSI code page
  EXPECT_EQ(Blob()->GetBytes(bl()), (TBytes{0x41, 0x42}));
  Blob()->SetWideString(bl(), WideString(String(u"AB")));
  EXPECT_EQ(Blob()->GetBytes(bl()), (TBytes{0x41, 0x42}));
  EXPECT_EQ(TProbe::VariantOf(Blob(), bl()).VType(), varArray | varByte);
  // Numbers, dates and GUIDs are refused.
  EXPECT_EQ(MessageOf<EValueException>([&] { Memo()->GetInteger(m()); }),
            Headed(u"TMemoUpdater", u"Value cannot be converted to Integer\r\nSource data type: Memo\r\nValue: caf\u00E9"));
  EXPECT_THROW(Blob()->SetGUID(bl(), TGUID{}), EValueException);
  EXPECT_THROW(WideMemo()->GetXML(wm()), EValueException);

  // XML: the document's text both ways, and the document as an interface.
  Xml()->SetXML(x(), LoadXMLData(u"<a><b/></a>"));
  EXPECT_EQ(Xml()->GetXML(x())->DocumentElementName(), u"a");
  const Ref<IInterface> intf = Xml()->GetInterface(x());
  ASSERT_TRUE(intf);
  EXPECT_TRUE(intf.Query<IXMLDocument>());
  Xml()->SetString(x(), u"<c/>");
  Xml()->SetInterface(x(), intf);
  EXPECT_EQ(Xml()->GetXML(x())->DocumentElementName(), u"a");
  const Ref<IInterface> plain(Make<TInterfacedObject>());
  EXPECT_THROW(Xml()->SetInterface(x(), plain), EIntfCastError);
  EXPECT_EQ(Xml()->GetXML(x())->DocumentElementName(), u"a");
}

TEST(ValueUpdaterLobTest, LargeObjectLengthHashAndComparison) {
  TValueBlock m(Memo()), am(AnsiMemo()), wm(WideMemo()), x(Xml()), bl(Blob()), s(Str());
  for (TValueUpdaterClass u : {Memo(), AnsiMemo(), WideMemo(), Xml()}) {
    TValueBlock b(u);
    u->SetString(b(), u"abc");
    EXPECT_EQ(u->GetLength(b()), 3) << u->ClassName();
    EXPECT_EQ(u->GetScale(b()), NoValueLength);
    EXPECT_EQ(u->ToString(b()), u"abc");
  }
  Blob()->SetBytes(bl(), TBytes{1, 2, 3, 4, 5});
  EXPECT_EQ(Blob()->GetLength(bl()), 5);
  EXPECT_EQ(Blob()->GetHashCode(bl()), HashBuffer(TBytes{1, 2, 3, 4, 5}.Data(), 5, 0));

  // WideMemo ignores case, Memo does not; XML ignores the case of A to Z.
  Str()->SetString(s(), u"ABC");
  WideMemo()->SetString(wm(), u"abc");
  Memo()->SetString(m(), u"abc");
  Xml()->SetString(x(), u"abc");
  EXPECT_EQ(TProbe::Compare(WideMemo(), wm(), s(), Str()), 0);
  EXPECT_NE(TProbe::Compare(Memo(), m(), s(), Str()), 0);
  EXPECT_EQ(TProbe::Compare(Xml(), x(), s(), Str()), 0);
  AnsiMemo()->SetString(am(), u"a-c");
  Str()->SetString(s(), u"ab");
  EXPECT_EQ(TProbe::Compare(AnsiMemo(), am(), s(), Str()), -1);
  // A memo compared with a number compares with its text.
  TBlock n;
  UpdaterClass<TStringNullableUpdater>()->SetString(n(), u"abc");
  EXPECT_EQ(TProbe::Compare(Memo(), m(), n(), StrN()), 0);
  StrN()->Clear(n());

  // An empty record: never null in the plain class (hash 42), null in the
  // nullable one (hash 0).
  TValueBlock em(Memo()), en(MemoN());
  EXPECT_TRUE(Memo()->GetHasValue(em()));
  EXPECT_EQ(Memo()->GetHashCode(em()), 42);
  EXPECT_EQ(Memo()->GetString(em()), u"");
  EXPECT_FALSE(MemoN()->GetHasValue(en()));
  EXPECT_EQ(MemoN()->GetHashCode(en()), 0);
  EXPECT_EQ(MemoN()->ToString(en()), u"NULL");
  MemoN()->SetString(en(), u"abc");
  EXPECT_EQ(MemoN()->GetHashCode(en()), Memo()->GetHashCode(m()));
}

TEST(ValueUpdaterLobTest, EmptyLargeObjectsClearWhatTheyAreWrittenInto) {
  TValueBlock m(Memo()), p(Str());
  TBlock n;
  StrN()->SetString(n(), u"x");
  Memo()->Write(m(), n(), StrN());
  EXPECT_FALSE(StrN()->GetHasValue(n()));
  Str()->SetString(p(), u"kept");
  EXPECT_EQ(MessageOf<EValueException>([&] { Memo()->Write(m(), p(), Str()); }),
            Headed(u"TStringUpdater", u"Value cannot be set to Null"));
  EXPECT_EQ(Str()->GetString(p()), u"kept");
  // A value crosses; a null source clears, also a plain large object.
  Memo()->Read(m(), p(), Str());
  EXPECT_EQ(Memo()->GetString(m()), u"kept");
  Memo()->Write(m(), n(), StrN());
  EXPECT_EQ(StrN()->GetString(n()), u"kept");
  StrN()->Clear(n());
  Memo()->Read(m(), n(), StrN());
  EXPECT_EQ(Memo()->GetHashCode(m()), 42);
  // Clear never refuses here.
  Memo()->SetString(m(), u"x");
  Memo()->Clear(m());
  EXPECT_EQ(Memo()->GetString(m()), u"");
}

// Records that share a holder keep sharing it for reading; a write through
// the updater gives the written record a new holder and leaves the other
// one's content alone; reading an empty record attaches nothing to it.
TEST(ValueUpdaterLobTest, WritesReplaceTheHolderAndLeaveSharersAlone) {
  TMemoData a;
  Memo()->SetString(&a, u"first");
  TMemoData b = a;  // shares the holder
  TFRMemo* const shared = a.FindLob();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(b.FindLob(), shared);
  EXPECT_EQ(Memo()->GetString(&b), u"first");
  EXPECT_EQ(b.FindLob(), shared);

  Memo()->SetString(&b, u"second");
  EXPECT_NE(b.FindLob(), shared);
  EXPECT_EQ(a.FindLob(), shared);
  EXPECT_EQ(Memo()->GetString(&a), u"first");
  EXPECT_EQ(Memo()->GetString(&b), u"second");

  Memo()->Clear(&b);
  EXPECT_EQ(b.FindLob(), nullptr);
  EXPECT_EQ(a.FindLob(), shared);

  // Reading an empty record leaves it empty.
  TXMLData e;
  EXPECT_EQ(Xml()->GetString(&e), u"");
  EXPECT_EQ(Xml()->GetLength(&e), 0);
  EXPECT_EQ(e.FindLob(), nullptr);
  EXPECT_FALSE(UpdaterClass<TXMLNullableUpdater>()->GetHasValue(&e));

  // Read copies the content into a holder of its own.
  TMemoData c;
  MemoN()->Read(&c, &a, Memo());
  EXPECT_NE(c.FindLob(), shared);
  EXPECT_EQ(MemoN()->GetString(&c), u"first");
}

}  // namespace
