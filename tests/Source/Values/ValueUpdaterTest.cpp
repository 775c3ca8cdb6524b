// The updater frame: GetUpdater's choice and refusals, the size table, the
// null rules of the plain, nullable and empty-as-null layouts, the refusal
// messages with their class headers, the base routing of AnsiString and
// WideString, and the life of handles held in storage blocks. A stand-in
// text family built from the frame's templates covers the text layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "Ferrin.Common.DataTypeMap.h"
#include "Ferrin.ComplexData.h"
#include "Ferrin.ValueUpdater.Boolean.h"
#include "Ferrin.ValueUpdater.Family.h"
#include "Ferrin.ValueUpdater.h"
#include "Sys.Format.h"
#include "ValueUpdaterTestSupport.h"

using namespace Sys;
using namespace Ferrin;
using namespace UpdaterTest;

namespace {

// ---- a stand-in text family: the own kind only, nothing converted ----

class TTestTextConversions : public TValueUpdater {
 public:
  static constexpr TValueKind OwnKind = TValueKind::String;
  using Offered = TValueKindList<>;
  DataTypeCode DataType() const override { return DataTypes::String; }

 protected:
  Sys::String InternalToString(const void* AStorage) const override { return InternalGetString(AStorage); }
  int32_t InternalGetHashCode(const void* AStorage) const override { return InternalGetString(AStorage).Length(); }
  int32_t InternalGetLength(const void* AStorage) const override { return InternalGetString(AStorage).Length(); }
  int32_t CompareValue(const void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override {
    return CompareStr(InternalGetString(AStorage), InternalGetOf<TValueKind::String>(AValueUpdater, AValue));
  }
};
class TTestTextUpdater : public TPlainUpdater<TTestTextConversions> {
  SYS_CLASS(TTestTextUpdater, TPlainUpdater<TTestTextConversions>)
};
class TTestTextNullableUpdater : public TNullableUpdater<TTestTextConversions> {
  SYS_CLASS(TTestTextNullableUpdater, TNullableUpdater<TTestTextConversions>)
};
class TTestTextEmptyAsNullUpdater : public TEmptyAsNullUpdater<TTestTextUpdater> {
  SYS_CLASS(TTestTextEmptyAsNullUpdater, TEmptyAsNullUpdater<TTestTextUpdater>)
};

TValueUpdaterClass TextPlain() { return UpdaterClass<TTestTextUpdater>(); }
TValueUpdaterClass TextNullable() { return UpdaterClass<TTestTextNullableUpdater>(); }
TValueUpdaterClass TextEmptyAsNull() { return UpdaterClass<TTestTextEmptyAsNullUpdater>(); }
TValueUpdaterClass BoolPlain() { return UpdaterClass<TBooleanUpdater>(); }
TValueUpdaterClass BoolNullable() { return UpdaterClass<TBooleanNullableUpdater>(); }

// Installs the stand-in text classes for code 19 while it lives.
class TTextFamilyInstalled {
 public:
  TTextFamilyInstalled()
      : FPrevious(RegisterUpdaters(DataTypes::String, {TextPlain(), TextNullable(), TextEmptyAsNull()})) {}
  ~TTextFamilyInstalled() { RegisterUpdaters(DataTypes::String, FPrevious); }

 private:
  TUpdaterSet FPrevious;
};

// ---------------------------------------------------------------- tests

TEST(ValueUpdaterTest, GetUpdaterPicksByNullFlagsAndOnlyTextKindsHeedNullableUpdater) {
  TTextFamilyInstalled text;
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Boolean, false), BoolPlain());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Boolean, true), BoolNullable());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Boolean, true, false), BoolNullable());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Boolean, false, false), BoolPlain());

  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::String, true), TextNullable());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::String, true, true), TextNullable());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::String, true, false), TextEmptyAsNull());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::String, false, false), TextPlain());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::String, false, true), TextPlain());
}

TEST(ValueUpdaterTest, GetUpdaterRefusesVariantCursorPointerInterfaceAndUnknownCodes) {
  struct Case {
    DataTypeCode Code;
    const char16_t* Name;
  };
  for (const Case& c : {Case{29, u"Variant"}, Case{30, u"Cursor"}, Case{31, u"Pointer"}, Case{33, u"Interface"},
                        Case{34, u"Invalid"}, Case{40, u"Invalid"}, Case{0xFFFF, u"Invalid"}}) {
    for (bool n : {false, true})
      EXPECT_EQ(MessageOf<EValueException>([&] { TValueUpdater::GetUpdater(c.Code, n, false); }),
                Headed(u"TValueUpdater", String(u"Unsupported data type\r\nData type: ") + c.Name))
          << c.Code;
  }
}

TEST(ValueUpdaterTest, GetUpdaterOfACodeWithoutRegisteredClassesFailsAnAssertion) {
  TTextFamilyInstalled text;
  const TUpdaterSet saved = RegisterUpdaters(DataTypes::String, {});
  EXPECT_THROW(TValueUpdater::GetUpdater(DataTypes::String, true), EAssertionFailed);
  RegisterUpdaters(DataTypes::String, saved);
}

TEST(ValueUpdaterTest, UpdaterClassesAreSingletonsNamedAfterTheirClass) {
  EXPECT_EQ(UpdaterClass<TBooleanUpdater>(), UpdaterClass<TBooleanUpdater>());
  EXPECT_EQ(BoolPlain()->ClassName(), u"TBooleanUpdater");
  EXPECT_EQ(BoolNullable()->ClassName(), u"TBooleanNullableUpdater");
  EXPECT_EQ(BoolPlain()->ClassType()->ClassParent()->ClassName(), u"TCustomBooleanUpdater");
  EXPECT_EQ(BoolPlain()->ClassType()->ClassParent()->ClassParent()->ClassName(), u"TValueUpdater");
  EXPECT_EQ(TextEmptyAsNull()->ClassType()->ClassParent()->ClassName(), u"TTestTextUpdater");
  EXPECT_TRUE(BoolNullable()->InheritsFrom(TCustomBooleanUpdater::StaticClass()));
  EXPECT_TRUE(BoolPlain()->CanBeNull() == false && BoolNullable()->CanBeNull());
  EXPECT_EQ(BoolNullable()->DataType(), DataTypes::Boolean);
}

TEST(ValueUpdaterTest, SizeTableHoldsTheBareValueAndTheNullableRecord) {
  for (DataTypeCode code = 0; code < DataTypes::Count; ++code)
    EXPECT_EQ(String(DataTypeInfos[code].Name), String(DataTypeNames[code]));
  struct Row {
    DataTypeCode Code;
    std::size_t Size, NullableSize;
  };
  for (const Row& r : {Row{DataTypes::Unknown, 0, 0}, Row{DataTypes::Boolean, 1, 2}, Row{DataTypes::Byte, 1, 2},
                       Row{DataTypes::Word, 2, 4}, Row{DataTypes::LongWord, 4, 8}, Row{DataTypes::UInt64, 8, 16},
                       Row{DataTypes::Integer, 4, 8}, Row{DataTypes::Extended, 10, sizeof(ExtendedNullable)},
                       Row{DataTypes::Currency, 8, 16}, Row{DataTypes::BCD, 34, 35},
                       Row{DataTypes::DateTime, 8, 16}, Row{DataTypes::TimeStamp, 16, 20},
                       Row{DataTypes::String, sizeof(void*), sizeof(StringNullable)},
                       Row{DataTypes::Bytes, sizeof(void*), sizeof(TBytesNullable)},
                       Row{DataTypes::Guid, 16, sizeof(TGUIDNullable)}, Row{DataTypes::Variant, 16, 16},
                       Row{DataTypes::Memo, sizeof(TMemoData), sizeof(TMemoData)},
                       Row{DataTypes::Blob, sizeof(TBlobData), sizeof(TBlobData)},
                       Row{DataTypes::Xml, sizeof(TXMLData), sizeof(TXMLData)},
                       Row{DataTypes::Object, sizeof(void*), sizeof(void*)}}) {
    EXPECT_EQ(DataTypeInfos[r.Code].Size, static_cast<int32_t>(r.Size)) << r.Code;
    EXPECT_EQ(DataTypeInfos[r.Code].NullableSize, static_cast<int32_t>(r.NullableSize)) << r.Code;
  }
  // Every nullable block holds the value and the flag after it.
  EXPECT_GE(DataTypeInfos[DataTypes::Guid].NullableSize, 17);
  EXPECT_GE(DataTypeInfos[DataTypes::Extended].NullableSize, 11);
}

TEST(ValueUpdaterTest, NullValueReadsAsNullEverywhereAndTypedGetsNameTheStoredType) {
  TBlock b;
  BoolNullable()->SetBoolean(b(), true);
  BoolNullable()->Clear(b());
  EXPECT_FALSE(BoolNullable()->GetHasValue(b()));
  EXPECT_EQ(BoolNullable()->ToString(b()), u"NULL");
  EXPECT_EQ(BoolNullable()->GetHashCode(b()), 0);
  EXPECT_EQ(BoolNullable()->GetLength(b()), -2147483647);
  EXPECT_EQ(BoolNullable()->GetScale(b()), -2147483647);
  EXPECT_FALSE(BoolNullable()->GetBooleanNullable(b()).HasValue());
  EXPECT_FALSE(BoolNullable()->GetIntegerNullable(b()).HasValue());
  const String nullBoolean = Headed(u"TBooleanNullableUpdater", u"Cannot convert Null to Boolean value");
  EXPECT_EQ(MessageOf<EValueException>([&] { BoolNullable()->GetBoolean(b()); }), nullBoolean);
  // The name is that of the stored type, not of the asked kind; text asked
  // of a value that is not empty-as-null raises too.
  EXPECT_EQ(MessageOf<EValueException>([&] { BoolNullable()->GetInteger(b()); }), nullBoolean);
  EXPECT_EQ(MessageOf<EValueException>([&] { BoolNullable()->GetString(b()); }), nullBoolean);
}

TEST(ValueUpdaterTest, NullRecordClearsANullableValueAndIsRefusedByAPlainOne) {
  TBlock plain, nullable;
  BoolNullable()->SetBooleanNullable(nullable(), BooleanNullable(true));
  EXPECT_TRUE(BoolNullable()->GetBoolean(nullable()));
  BoolNullable()->SetBooleanNullable(nullable(), BooleanNullable());
  EXPECT_FALSE(BoolNullable()->GetHasValue(nullable()));

  BoolPlain()->SetBoolean(plain(), true);
  EXPECT_EQ(MessageOf<EValueException>([&] { BoolPlain()->SetBooleanNullable(plain(), BooleanNullable()); }),
            Headed(u"TBooleanUpdater", u"Value cannot be set to Null"));
  EXPECT_EQ(MessageOf<EValueException>([&] { BoolPlain()->Clear(plain()); }),
            Headed(u"TBooleanUpdater", u"Value cannot be set to Null"));
  EXPECT_TRUE(BoolPlain()->GetBoolean(plain()));
  EXPECT_TRUE(BoolPlain()->GetHasValue(plain()));
}

TEST(ValueUpdaterTest, NullableLayoutIsTheValueThenTheFlag) {
  TBlock b;
  BoolNullable()->SetBoolean(b(), true);
  EXPECT_EQ(b.Raw[1], 1);
  EXPECT_EQ(b.Raw[1 + BooleanNullable::HasValueOffset()], 1);
  BoolNullable()->Clear(b());
  EXPECT_EQ(b.Raw[1 + BooleanNullable::HasValueOffset()], 0);
  // A zero-filled block is a null value.
  TBlock z;
  EXPECT_FALSE(BoolNullable()->GetHasValue(z()));
  EXPECT_FALSE(TextNullable()->GetHasValue(z()));
  EXPECT_FALSE(TextEmptyAsNull()->GetHasValue(z()));
  EXPECT_TRUE(TextPlain()->GetHasValue(z()));
  EXPECT_EQ(TextPlain()->GetString(z()), u"");
}

TEST(ValueUpdaterTest, RefusalNamesTheAskedKindOrTheOfferedValue) {
  TBlock b;
  BoolPlain()->SetBoolean(b(), true);
  EXPECT_EQ(MessageOf<EValueException>([&] { BoolPlain()->GetDate(b()); }),
            Headed(u"TBooleanUpdater", u"Value cannot be converted to Date\r\nSource data type: Boolean\r\nValue: True"));
  const TGUID g{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(MessageOf<EValueException>([&] { BoolPlain()->SetGUID(b(), g); }),
            Headed(u"TBooleanUpdater",
                   u"Value cannot be converted to Boolean\r\nSource data type: GUID\r\n"
                   u"Value: {01234567-89AB-CDEF-0123-456789ABCDEF}"));
  // A refusal leaves the block as it was.
  EXPECT_TRUE(BoolPlain()->GetBoolean(b()));
}

TEST(ValueUpdaterTest, OfferedValuesAreShownInTheirOwnText) {
  struct Case {
    std::function<void(void*)> Offer;
    const char16_t* Kind;
    String Text;
  };
  TSQLTimeStamp stamp{2024, 3, 1, 10, 0, 0, 0};
  const Case cases[] = {
      {[](void* s) { BoolPlain()->SetDate(s, TDate(45000.0)); }, u"Date", u"45000"},
      {[](void* s) { BoolPlain()->SetTime(s, TTime(0.5)); }, u"Time", u"0.5"},
      {[](void* s) { BoolPlain()->SetDateTime(s, TDateTime(45000.5)); }, u"DateTime",
       VarToStr(Variant(TDateTime(45000.5)))},
      {[&](void* s) { BoolPlain()->SetTimeStamp(s, stamp); }, u"TimeStamp",
       DateTimeToStr(SQLTimeStampToDateTime(stamp))},
      {[](void* s) { BoolPlain()->SetBytes(s, TBytes{1, 2}); }, u"Bytes", u"Bytes value"},
      {[](void* s) { BoolPlain()->SetXML(s, nullptr); }, u"XML", u"XML value"},
      {[](void* s) { BoolPlain()->SetObject(s, nullptr); }, u"Object", u"Object value"},
      {[](void* s) { BoolPlain()->SetInterface(s, nullptr); }, u"Interface", u"Interface value"},
  };
  for (const Case& c : cases) {
    TBlock b;
    EXPECT_EQ(MessageOf<EValueException>([&] { c.Offer(b()); }),
              Headed(u"TBooleanUpdater", String(u"Value cannot be converted to Boolean\r\nSource data type: ") +
                                             c.Kind + u"\r\nValue: " + c.Text));
  }
  EXPECT_EQ(TValueUpdater::OfferedText<TValueKind::Currency>(Currency::FromRaw(15000)), u"1.5");
  EXPECT_EQ(TValueUpdater::OfferedText<TValueKind::Single>(0.5f), u"0.5");
  EXPECT_EQ(TValueUpdater::OfferedText<TValueKind::Boolean>(false), u"False");
  EXPECT_EQ(TValueUpdater::OfferedText<TValueKind::UInt64>(18446744073709551615ull), u"18446744073709551615");
  EXPECT_EQ(TValueUpdater::OfferedText<TValueKind::ShortInt>(-5), u"-5");
  EXPECT_EQ(TValueUpdater::OfferedText<TValueKind::BCD>(StrToBcd(u"12.25")), u"12.25");
  // An Extended beyond the Double range has no Double form: its own text.
  EXPECT_EQ(TValueUpdater::OfferedText<TValueKind::Extended>(1e400L), FloatToStr(1e400L));
}

TEST(ValueUpdaterTest, AnsiAndWideTextGoThroughTheStringPair) {
  TBlock b;
  TextPlain()->SetAnsiString(b(), AnsiString("caf\xE9", 4, CP_ACP));
  EXPECT_EQ(TextPlain()->GetString(b()), u"caf\u00E9");
  TextPlain()->SetWideString(b(), WideString(u"wide"));
  EXPECT_EQ(TextPlain()->GetString(b()), u"wide");
  EXPECT_EQ(TextPlain()->GetWideString(b()).ToString(), u"wide");
  TextPlain()->SetString(b(), u"\u00E9t\u00E9");
  EXPECT_EQ(TextPlain()->GetAnsiString(b()), AnsiString("\xE9t\xE9"));
  TextPlain()->SetString(b(), String());
}

TEST(ValueUpdaterTest, EmptyAsNullCountsEmptyTextAsNull) {
  TTextFamilyInstalled text;
  TBlock b;
  EXPECT_FALSE(TextEmptyAsNull()->GetHasValue(b()));
  EXPECT_EQ(TextEmptyAsNull()->GetString(b()), u"");
  EXPECT_EQ(TextEmptyAsNull()->GetWideString(b()).ToString(), u"");
  EXPECT_EQ(TextEmptyAsNull()->GetAnsiString(b()), AnsiString());
  EXPECT_EQ(TextEmptyAsNull()->ToString(b()), u"NULL");
  EXPECT_EQ(TextEmptyAsNull()->GetHashCode(b()), 0);
  EXPECT_EQ(TextEmptyAsNull()->GetLength(b()), -2147483647);
  EXPECT_FALSE(TextEmptyAsNull()->GetStringNullable(b()).HasValue());
  EXPECT_EQ(MessageOf<EValueException>([&] { TextEmptyAsNull()->GetBoolean(b()); }),
            Headed(u"TTestTextEmptyAsNullUpdater", u"Cannot convert Null to String value"));

  TextEmptyAsNull()->SetString(b(), u"abc");
  EXPECT_TRUE(TextEmptyAsNull()->GetHasValue(b()));
  EXPECT_EQ(TextEmptyAsNull()->ToString(b()), u"abc");
  EXPECT_EQ(TextEmptyAsNull()->GetLength(b()), 3);
  // Clear, a null record and storing the empty text all leave the empty text.
  TextEmptyAsNull()->Clear(b());
  EXPECT_FALSE(TextEmptyAsNull()->GetHasValue(b()));
  TextEmptyAsNull()->SetString(b(), u"abc");
  TextEmptyAsNull()->SetStringNullable(b(), StringNullable());
  EXPECT_FALSE(TextEmptyAsNull()->GetHasValue(b()));
  TextEmptyAsNull()->SetString(b(), u"abc");
  TextEmptyAsNull()->SetString(b(), u"");
  EXPECT_FALSE(TextEmptyAsNull()->GetHasValue(b()));
  EXPECT_TRUE(TextEmptyAsNull()->CanBeNull());
}

// Read and Write between the three layouts: null goes across where the
// receiving side can hold it, and is refused (block unchanged) where not.
TEST(ValueUpdaterTest, ReadAndWriteCarryNullAcrossLayouts) {
  TBlock plain, nullable, ean;
  TextPlain()->SetString(plain(), u"kept");

  // Null source.
  EXPECT_EQ(MessageOf<EValueException>([&] { TextPlain()->Read(plain(), nullable(), TextNullable()); }),
            Headed(u"TTestTextNullableUpdater", u"Cannot convert Null to String value"));
  EXPECT_EQ(TextPlain()->GetString(plain()), u"kept");
  // An empty-as-null source reads as the empty text where null is refused.
  TextPlain()->Read(plain(), ean(), TextEmptyAsNull());
  EXPECT_EQ(TextPlain()->GetString(plain()), u"");
  TextNullable()->SetString(nullable(), u"x");
  TextNullable()->Read(nullable(), ean(), TextEmptyAsNull());
  EXPECT_FALSE(TextNullable()->GetHasValue(nullable()));
  TextEmptyAsNull()->SetString(ean(), u"x");
  TextEmptyAsNull()->Read(ean(), nullable(), TextNullable());
  EXPECT_FALSE(TextEmptyAsNull()->GetHasValue(ean()));

  // Null written into a plain value is refused there.
  TextPlain()->SetString(plain(), u"kept");
  EXPECT_EQ(MessageOf<EValueException>([&] { TextNullable()->Write(nullable(), plain(), TextPlain()); }),
            Headed(u"TTestTextUpdater", u"Value cannot be set to Null"));
  EXPECT_EQ(MessageOf<EValueException>([&] { TextEmptyAsNull()->Write(ean(), plain(), TextPlain()); }),
            Headed(u"TTestTextUpdater", u"Value cannot be set to Null"));
  EXPECT_EQ(TextPlain()->GetString(plain()), u"kept");

  // Values go across.
  TextPlain()->Write(plain(), nullable(), TextNullable());
  EXPECT_EQ(TextNullable()->GetString(nullable()), u"kept");
  TextNullable()->Write(nullable(), ean(), TextEmptyAsNull());
  EXPECT_EQ(TextEmptyAsNull()->GetString(ean()), u"kept");
  TextEmptyAsNull()->Clear(ean());
  TextEmptyAsNull()->Write(ean(), nullable(), TextNullable());
  EXPECT_FALSE(TextNullable()->GetHasValue(nullable()));

  TextPlain()->SetString(plain(), String());
}

// Handles held in blocks: a copy shares the text, assigning releases the old
// one, Clear of a nullable value and release of a plain one drop the last
// reference (the leak checker sees anything left behind).
TEST(ValueUpdaterTest, BlocksHoldCountedReferencesToTheirTexts) {
  String text = String(u"shared ") + IntToStr(42);  // a buffer of its own
  ASSERT_EQ(text.RefCount(), 1);
  TBlock plain, nullable, ean;
  TextPlain()->SetString(plain(), text);
  EXPECT_EQ(text.RefCount(), 2);
  TextNullable()->Read(nullable(), plain(), TextPlain());
  TextEmptyAsNull()->Read(ean(), nullable(), TextNullable());
  EXPECT_EQ(text.RefCount(), 4);
  // Reading a block into itself keeps one reference.
  TextPlain()->Read(plain(), plain(), TextPlain());
  EXPECT_EQ(text.RefCount(), 4);

  TextPlain()->SetString(plain(), u"other");
  EXPECT_EQ(text.RefCount(), 3);
  TextNullable()->Clear(nullable());
  TextEmptyAsNull()->Clear(ean());
  EXPECT_EQ(text.RefCount(), 1);
  TValueCell<String>::Release(plain());
  EXPECT_TRUE(TextPlain()->GetString(plain()).IsEmpty());
}

// Every updater registered so far, on blocks of exactly the table's size
// (so the address checker sees any access beyond them): a zero-filled block
// holds a valid value, text is written where the kind takes it, values are
// copied between the plain and the nullable layout, and assigning the zero
// value (or Clear) releases what a block held.
TEST(ValueUpdaterTest, BlocksOfEveryRegisteredUpdaterSurviveInitWriteCopyAndRelease) {
  TTextFamilyInstalled text;
  int covered = 0;
  for (DataTypeCode code = 0; code < DataTypes::Count; ++code) {
    TValueUpdaterClass plain, nullable, ean;
    try {
      plain = TValueUpdater::GetUpdater(code, false);
      nullable = TValueUpdater::GetUpdater(code, true, true);
      ean = TValueUpdater::GetUpdater(code, true, false);
    } catch (const EValueException&) {
      continue;  // no updater for this code
    } catch (const EAssertionFailed&) {
      continue;  // its family is not built yet
    }
    ++covered;
    for (TValueUpdaterClass u : {plain, nullable, ean}) {
      const TValueUpdaterClass other = u == plain ? nullable : plain;
      auto sized = [code](TValueUpdaterClass x) {
        const int32_t n = x->CanBeNull() ? DataTypeInfos[code].NullableSize : DataTypeInfos[code].Size;
        return std::unique_ptr<uint8_t[]>(new uint8_t[n]());
      };
      auto block = sized(u), copy = sized(other), zero = sized(u), otherZero = sized(other);
      EXPECT_EQ(u->DataType(), code);
      try {
        u->SetString(block.get(), u"1");
      } catch (const Sys::Exception&) {
        // the kind takes no text
      }
      (void)u->ToString(block.get());
      (void)u->GetHashCode(block.get());
      (void)u->GetLength(block.get());
      try {
        other->Read(copy.get(), block.get(), u);
        u->Write(block.get(), copy.get(), other);
        u->Read(block.get(), copy.get(), other);
      } catch (const EValueException&) {
        // a null that the other side cannot hold
      }
      try {
        u->Read(block.get(), zero.get(), u);
        other->Read(copy.get(), otherZero.get(), other);
      } catch (const EValueException&) {
        // an updater that holds nothing refuses to read at all
      }
      if (u->CanBeNull()) {
        u->Clear(block.get());
        EXPECT_FALSE(u->GetHasValue(block.get())) << u->ClassName();
      }
      // A large-object record reads even the empty value into a holder of
      // its own, and its plain updater clears without refusing.
      for (auto [x, b] : {std::pair{u, block.get()}, std::pair{other, copy.get()}}) {
        try {
          x->Clear(b);
        } catch (const EValueException&) {
          // a plain updater that cannot hold null holds no holder either
        }
      }
    }
  }
  EXPECT_GE(covered, 6);
}

}  // namespace
