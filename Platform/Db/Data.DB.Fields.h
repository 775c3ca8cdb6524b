// The field classes of the database layer, one per family of field types:
// each knows its type's native form (Data.DB.h) and which typed accessors
// convert, and how. An accessor a class does not support raises the base's
// "Cannot access field '%s' as type %s".
//
// Conversions in brief: text fields parse on the numeric and date getters
// (EConvertError of the runtime for bad text) and format on the setters;
// numeric fields check their range on every write ("%g is not a valid value
// for field '%s'. The allowed range is %g to %g") and reject bad text with
// "'%s' is not a valid integer/floating point value for field '%s'"; an
// empty text clears a non-text field.
//
// The default classes of the text, integer, float, Boolean and date-time
// types declare `TextFromStoreClass` (TFieldMeta::TextFromStore).
#pragma once

#include "Data.DB.h"

namespace Data {

// ftString, ftFixedChar (and, through TGuidField, ftGuid): ANSI text of at
// most Size characters; longer text is cut at Size.
class TStringField : public TField {
  SYS_CLASS_FACTORY(TStringField, TField)
 public:
  using TextFromStoreClass = TStringField;
  TStringField();
  void SetFieldType(TFieldType Value) override;
  bool FixedChar() const noexcept { return DataType() == TFieldType::ftFixedChar; }
  void SetAsString(const Sys::String& Value) override;
  void SetAsBoolean(bool Value) override;
  void SetAsInteger(int32_t Value) override;
  void SetAsLargeInt(int64_t Value) override;
  void SetAsFloat(double Value) override;
  void SetAsCurrency(Sys::Currency Value) override;
  void SetAsDateTime(Sys::TDateTime Value) override;
  void SetAsWideString(const Sys::WideString& Value) override;

 protected:
  int GetDataSize() const override { return Size() + 1; }
  Sys::String GetAsString() const override;
  bool GetAsBoolean() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  Sys::Currency GetAsCurrency() const override;
  Sys::TDateTime GetAsDateTime() const override;
  Sys::Variant GetAsVariant() const override;
  void SetVarValue(const Sys::Variant& Value) override;
};

// ftWideString, ftFixedWideChar: UTF-16 text of at most Size characters.
class TWideStringField : public TStringField {
  SYS_CLASS_FACTORY(TWideStringField, TStringField)
 public:
  using TextFromStoreClass = TWideStringField;
  TWideStringField();
  void SetFieldType(TFieldType Value) override;
  void SetAsString(const Sys::String& Value) override;
  void SetAsWideString(const Sys::WideString& Value) override;

 protected:
  int GetDataSize() const override { return (Size() + 1) * 2; }
  Sys::String GetAsString() const override;
  Sys::Variant GetAsVariant() const override;
};

// ftGuid: a GUID as its 38-character text.
class TGuidField : public TStringField {
  SYS_CLASS_FACTORY(TGuidField, TStringField)
 public:
  TGuidField();
  void SetFieldType(TFieldType Value) override;
  void SetSize(int Value) override;
};

// The numeric fields.
class TNumericField : public TField {
  SYS_CLASS(TNumericField, TField)
 public:
  const Sys::String& DisplayFormat() const noexcept { return FDisplayFormat; }
  void SetDisplayFormat(const Sys::String& Value) { FDisplayFormat = Value; }
  const Sys::String& EditFormat() const noexcept { return FEditFormat; }
  void SetEditFormat(const Sys::String& Value) { FEditFormat = Value; }

 protected:
  // Raises the range error with the value and the bounds.
  [[noreturn]] void RangeError(Sys::Extended Value, Sys::Extended Min, Sys::Extended Max) const;

 private:
  Sys::String FDisplayFormat;
  Sys::String FEditFormat;
};

// ftInteger and the narrower integers (as their subclasses): a 32-bit value
// within MinValue..MaxValue (the type's bounds unless set narrower).
class TIntegerField : public TNumericField {
  SYS_CLASS_FACTORY(TIntegerField, TNumericField)
 public:
  using TextFromStoreClass = TIntegerField;
  TIntegerField();
  int64_t MinValue() const noexcept { return FMinValue; }
  void SetMinValue(int64_t Value) noexcept { FMinValue = Value; }
  int64_t MaxValue() const noexcept { return FMaxValue; }
  void SetMaxValue(int64_t Value) noexcept { FMaxValue = Value; }
  void SetAsString(const Sys::String& Value) override;
  void SetAsInteger(int32_t Value) override;
  void SetAsLargeInt(int64_t Value) override;
  void SetAsLongWord(uint32_t Value) override;
  void SetAsFloat(double Value) override;
  void SetAsCurrency(Sys::Currency Value) override;

 protected:
  // The type's own bounds and width (bytes, and whether unsigned).
  TIntegerField(TFieldType Type, int64_t Min, int64_t Max);
  int GetDataSize() const override;
  Sys::String GetAsString() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  uint32_t GetAsLongWord() const override;
  double GetAsFloat() const override;
  Sys::Extended GetAsExtended() const override;
  Sys::Currency GetAsCurrency() const override;
  Sys::Variant GetAsVariant() const override;
  void SetVarValue(const Sys::Variant& Value) override;
  Sys::String GetText(bool DisplayText) const override;
  // Reads and writes the native integer of the type's width.
  bool GetValue(int64_t& Value) const;
  void SetValue64(int64_t Value);

 private:
  int64_t FMinValue;
  int64_t FMaxValue;
  int64_t FTypeMin;
  int64_t FTypeMax;
};

class TSmallintField : public TIntegerField {
  SYS_CLASS_FACTORY(TSmallintField, TIntegerField)
 public:
  using TextFromStoreClass = TSmallintField;
  TSmallintField();
};
class TShortintField : public TIntegerField {
  SYS_CLASS_FACTORY(TShortintField, TIntegerField)
 public:
  using TextFromStoreClass = TShortintField;
  TShortintField();
};
class TByteField : public TIntegerField {
  SYS_CLASS_FACTORY(TByteField, TIntegerField)
 public:
  using TextFromStoreClass = TByteField;
  TByteField();
};
class TWordField : public TIntegerField {
  SYS_CLASS_FACTORY(TWordField, TIntegerField)
 public:
  using TextFromStoreClass = TWordField;
  TWordField();
};
class TLongWordField : public TIntegerField {
  SYS_CLASS_FACTORY(TLongWordField, TIntegerField)
 public:
  using TextFromStoreClass = TLongWordField;
  TLongWordField();
};
// ftAutoInc: an integer the data source assigns.
class TAutoIncField : public TIntegerField {
  SYS_CLASS_FACTORY(TAutoIncField, TIntegerField)
 public:
  TAutoIncField();
};
// ftLargeint: a 64-bit integer.
class TLargeintField : public TIntegerField {
  SYS_CLASS_FACTORY(TLargeintField, TIntegerField)
 public:
  using TextFromStoreClass = TLargeintField;
  TLargeintField();
};

// ftFloat (and ftCurrency through TCurrencyField, ftSingle and ftExtended
// through theirs): a floating-point value; MinValue..MaxValue checked when
// either is not 0. Precision is the significant digits of the text.
class TFloatField : public TNumericField {
  SYS_CLASS_FACTORY(TFloatField, TNumericField)
 public:
  using TextFromStoreClass = TFloatField;
  TFloatField();
  int Precision() const noexcept { return FPrecision; }
  void SetPrecision(int Value) noexcept { FPrecision = Value; }
  double MinValue() const noexcept { return FMinValue; }
  void SetMinValue(double Value) noexcept { FMinValue = Value; }
  double MaxValue() const noexcept { return FMaxValue; }
  void SetMaxValue(double Value) noexcept { FMaxValue = Value; }
  // Display as money.
  bool Currency() const noexcept { return FCurrency; }
  void SetCurrency(bool Value) noexcept { FCurrency = Value; }
  void SetAsString(const Sys::String& Value) override;
  void SetAsInteger(int32_t Value) override;
  void SetAsLargeInt(int64_t Value) override;
  void SetAsFloat(double Value) override;
  void SetAsSingle(float Value) override;
  void SetAsExtended(Sys::Extended Value) override;
  void SetAsCurrency(Sys::Currency Value) override;

 protected:
  int GetDataSize() const override;
  Sys::String GetAsString() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  float GetAsSingle() const override;
  Sys::Extended GetAsExtended() const override;
  Sys::Currency GetAsCurrency() const override;
  Sys::Variant GetAsVariant() const override;
  void SetVarValue(const Sys::Variant& Value) override;
  Sys::String GetText(bool DisplayText) const override;
  bool GetValue(Sys::Extended& Value) const;
  void SetValueExt(Sys::Extended Value);

 private:
  int FPrecision = 15;
  double FMinValue = 0;
  double FMaxValue = 0;
  bool FCurrency = false;
};

class TCurrencyField : public TFloatField {
  SYS_CLASS_FACTORY(TCurrencyField, TFloatField)
 public:
  TCurrencyField();
};
class TSingleField : public TFloatField {
  SYS_CLASS_FACTORY(TSingleField, TFloatField)
 public:
  TSingleField();
};
class TExtendedField : public TFloatField {
  SYS_CLASS_FACTORY(TExtendedField, TFloatField)
 public:
  TExtendedField();
};

// ftBoolean: a 16-bit flag; its texts are DisplayValues ("True;False").
class TBooleanField : public TField {
  SYS_CLASS_FACTORY(TBooleanField, TField)
 public:
  using TextFromStoreClass = TBooleanField;
  TBooleanField();
  const Sys::String& DisplayValues() const noexcept { return FDisplayValues; }
  void SetDisplayValues(const Sys::String& Value);
  void SetAsBoolean(bool Value) override;
  void SetAsString(const Sys::String& Value) override;

 protected:
  int GetDataSize() const override { return 2; }
  bool GetAsBoolean() const override;
  Sys::String GetAsString() const override;
  Sys::Variant GetAsVariant() const override;
  void SetVarValue(const Sys::Variant& Value) override;

 private:
  Sys::String FDisplayValues;
  Sys::String FTextTrue;
  Sys::String FTextFalse;
};

// ftDateTime (and ftDate, ftTime through their subclasses).
class TDateTimeField : public TField {
  SYS_CLASS_FACTORY(TDateTimeField, TField)
 public:
  using TextFromStoreClass = TDateTimeField;
  TDateTimeField();
  const Sys::String& DisplayFormat() const noexcept { return FDisplayFormat; }
  void SetDisplayFormat(const Sys::String& Value) { FDisplayFormat = Value; }
  void SetAsDateTime(Sys::TDateTime Value) override;
  void SetAsFloat(double Value) override;
  void SetAsString(const Sys::String& Value) override;
  void SetAsSQLTimeStamp(const Sys::TSQLTimeStamp& Value) override;

 protected:
  int GetDataSize() const override;
  Sys::TDateTime GetAsDateTime() const override;
  double GetAsFloat() const override;
  Sys::String GetAsString() const override;
  void GetAsSQLTimeStampTo(Sys::TSQLTimeStamp& Result) const override;
  Sys::Variant GetAsVariant() const override;
  void SetVarValue(const Sys::Variant& Value) override;
  Sys::String GetText(bool DisplayText) const override;

 private:
  Sys::String FDisplayFormat;
};

class TDateField : public TDateTimeField {
  SYS_CLASS_FACTORY(TDateField, TDateTimeField)
 public:
  using TextFromStoreClass = TDateField;
  TDateField();
};
class TTimeField : public TDateTimeField {
  SYS_CLASS_FACTORY(TTimeField, TDateTimeField)
 public:
  using TextFromStoreClass = TTimeField;
  TTimeField();
};

// ftTimeStamp: a TSQLTimeStamp.
class TSQLTimeStampField : public TField {
  SYS_CLASS_FACTORY(TSQLTimeStampField, TField)
 public:
  TSQLTimeStampField();
  void SetAsSQLTimeStamp(const Sys::TSQLTimeStamp& Value) override;
  void SetAsDateTime(Sys::TDateTime Value) override;
  void SetAsString(const Sys::String& Value) override;

 protected:
  int GetDataSize() const override;
  void GetAsSQLTimeStampTo(Sys::TSQLTimeStamp& Result) const override;
  Sys::TDateTime GetAsDateTime() const override;
  Sys::String GetAsString() const override;
  Sys::Variant GetAsVariant() const override;
  void SetVarValue(const Sys::Variant& Value) override;
};

// ftTimeStampOffset (and the record store's 99): a TSQLTimeStampOffset.
class TSQLTimeStampOffsetField : public TField {
  SYS_CLASS_FACTORY(TSQLTimeStampOffsetField, TField)
 public:
  TSQLTimeStampOffsetField();
  void SetFieldType(TFieldType Value) override;
  void SetAsSQLTimeStampOffset(const Sys::TSQLTimeStampOffset& Value) override;
  void SetAsSQLTimeStamp(const Sys::TSQLTimeStamp& Value) override;
  void SetAsDateTime(Sys::TDateTime Value) override;

 protected:
  int GetDataSize() const override;
  void GetAsSQLTimeStampOffsetTo(Sys::TSQLTimeStampOffset& Result) const override;
  void GetAsSQLTimeStampTo(Sys::TSQLTimeStamp& Result) const override;
  Sys::TDateTime GetAsDateTime() const override;
  Sys::String GetAsString() const override;
  Sys::Variant GetAsVariant() const override;
  void SetVarValue(const Sys::Variant& Value) override;
};

// ftBCD: a Currency value (native form TBcd) with Precision digits and Size
// decimals.
class TBCDField : public TNumericField {
  SYS_CLASS_FACTORY(TBCDField, TNumericField)
 public:
  TBCDField();
  int Precision() const noexcept { return FPrecision; }
  void SetPrecision(int Value) noexcept { FPrecision = Value; }
  void SetAsCurrency(Sys::Currency Value) override;
  void SetAsFloat(double Value) override;
  void SetAsInteger(int32_t Value) override;
  void SetAsLargeInt(int64_t Value) override;
  void SetAsBCD(const Sys::TBcd& Value) override;
  void SetAsString(const Sys::String& Value) override;

 protected:
  int GetDataSize() const override;
  Sys::Currency GetAsCurrency() const override;
  double GetAsFloat() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  void GetAsBCDTo(Sys::TBcd& Result) const override;
  Sys::String GetAsString() const override;
  Sys::Variant GetAsVariant() const override;
  void SetVarValue(const Sys::Variant& Value) override;
  bool GetValue(Sys::Currency& Value) const;

 private:
  int FPrecision = 0;
};

// ftFMTBcd: a TBcd of Precision digits and Size decimals.
class TFMTBCDField : public TNumericField {
  SYS_CLASS_FACTORY(TFMTBCDField, TNumericField)
 public:
  TFMTBCDField();
  int Precision() const noexcept { return FPrecision; }
  void SetPrecision(int Value) noexcept { FPrecision = Value; }
  void SetAsBCD(const Sys::TBcd& Value) override;
  void SetAsCurrency(Sys::Currency Value) override;
  void SetAsFloat(double Value) override;
  void SetAsInteger(int32_t Value) override;
  void SetAsLargeInt(int64_t Value) override;
  void SetAsString(const Sys::String& Value) override;

 protected:
  int GetDataSize() const override;
  void GetAsBCDTo(Sys::TBcd& Result) const override;
  Sys::Currency GetAsCurrency() const override;
  double GetAsFloat() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  Sys::String GetAsString() const override;
  Sys::Variant GetAsVariant() const override;
  void SetVarValue(const Sys::Variant& Value) override;

 private:
  int FPrecision = 0;
};

// ftBytes and ftVarBytes (through their subclasses).
class TBinaryField : public TField {
  SYS_CLASS(TBinaryField, TField)
 public:
  void SetAsBytes(const Sys::TBytes& Value) override;
  void SetAsString(const Sys::String& Value) override;

 protected:
  Sys::TBytes GetAsBytes() const override;
  Sys::String GetAsString() const override;
  Sys::Variant GetAsVariant() const override;
  void SetVarValue(const Sys::Variant& Value) override;
};

// ftBytes: exactly Size bytes (shorter values are zero-padded).
class TBytesField : public TBinaryField {
  SYS_CLASS_FACTORY(TBytesField, TBinaryField)
 public:
  TBytesField();

 protected:
  int GetDataSize() const override { return Size(); }
};

// ftVarBytes: up to Size bytes after a 16-bit length.
class TVarBytesField : public TBinaryField {
  SYS_CLASS_FACTORY(TVarBytesField, TBinaryField)
 public:
  TVarBytesField();

 protected:
  int GetDataSize() const override { return Size() + 2; }
};

// The blob types: values read and written whole through the data set's blob
// streams (bmRead to read, bmWrite to replace).
class TBlobField : public TField {
  SYS_CLASS_FACTORY(TBlobField, TField)
 public:
  TBlobField();
  void SetFieldType(TFieldType Value) override;
  // The blob kind; a field class with a type code of its own may answer a
  // platform blob type here.
  TFieldType BlobType() const { return GetBlobType(); }
  virtual void SetBlobType(TFieldType Value) { SetFieldType(Value); }
  // Set by a stream that wrote the value in the current record's edit;
  // cleared when that edit ends (post, cancel, delete, close).
  bool Modified() const noexcept { return FModified; }
  void SetModified(bool Value) noexcept { FModified = Value; }
  int BlobSize() const;
  void LoadFromStream(Sys::TStream* Stream);
  void SaveToStream(Sys::TStream* Stream) const;
  void Clear() override;
  void SetAsBytes(const Sys::TBytes& Value) override;
  void SetAsString(const Sys::String& Value) override;
  void SetAsWideString(const Sys::WideString& Value) override;

 protected:
  bool GetIsBlob() const override { return true; }
  void FreeBuffers() override { FModified = false; }
  virtual TFieldType GetBlobType() const { return DataType(); }
  Sys::TBytes GetAsBytes() const override;
  Sys::String GetAsString() const override;
  Sys::WideString GetAsWideString() const override;
  Sys::Variant GetAsVariant() const override;
  void SetVarValue(const Sys::Variant& Value) override;
  Sys::String GetText(bool DisplayText) const override;
  // The blob stream; asserts that the data set gives one.
  Sys::TStream* OpenStream(TBlobStreamMode Mode) const;

 private:
  bool FModified = false;
};

// ftMemo, ftFmtMemo, ftOraClob: ANSI text in a blob.
class TMemoField : public TBlobField {
  SYS_CLASS_FACTORY(TMemoField, TBlobField)
 public:
  TMemoField();
};

// ftWideMemo: UTF-16 text in a blob.
class TWideMemoField : public TBlobField {
  SYS_CLASS_FACTORY(TWideMemoField, TBlobField)
 public:
  TWideMemoField();
  void SetAsString(const Sys::String& Value) override;

 protected:
  Sys::String GetAsString() const override;
  Sys::Variant GetAsVariant() const override;
};

// ftGraphic: a blob holding a picture.
class TGraphicField : public TBlobField {
  SYS_CLASS_FACTORY(TGraphicField, TBlobField)
 public:
  TGraphicField();
};

// ftVariant: a Variant slot.
class TVariantField : public TField {
  SYS_CLASS_FACTORY(TVariantField, TField)
 public:
  TVariantField();
  void SetAsString(const Sys::String& Value) override;
  void SetAsBoolean(bool Value) override;
  void SetAsInteger(int32_t Value) override;
  void SetAsLargeInt(int64_t Value) override;
  void SetAsFloat(double Value) override;
  void SetAsCurrency(Sys::Currency Value) override;
  void SetAsDateTime(Sys::TDateTime Value) override;

 protected:
  int GetDataSize() const override;
  Sys::Variant GetAsVariant() const override;
  void SetVarValue(const Sys::Variant& Value) override;
  Sys::String GetAsString() const override;
  bool GetAsBoolean() const override;
  int32_t GetAsInteger() const override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  Sys::Currency GetAsCurrency() const override;
  Sys::TDateTime GetAsDateTime() const override;
};

// The object types (ftADT, ftArray, ftReference, ftDataSet): structure
// only; their values are their child fields', which this layer does not
// model, so every accessor raises the access error.
class TObjectField : public TField {
  SYS_CLASS(TObjectField, TField)
 public:
  // The name of the object type the field holds.
  const Sys::String& ObjectType() const noexcept { return FObjectType; }
  void SetObjectType(const Sys::String& Value) { FObjectType = Value; }

 private:
  Sys::String FObjectType;

 protected:
  explicit TObjectField(TFieldType Type);
  Sys::String GetText(bool DisplayText) const override;
};
class TADTField : public TObjectField {
  SYS_CLASS_FACTORY(TADTField, TObjectField)
 public:
  TADTField() : TObjectField(TFieldType::ftADT) {}
};
class TArrayField : public TObjectField {
  SYS_CLASS_FACTORY(TArrayField, TObjectField)
 public:
  TArrayField() : TObjectField(TFieldType::ftArray) {}
};
class TReferenceField : public TObjectField {
  SYS_CLASS_FACTORY(TReferenceField, TObjectField)
 public:
  TReferenceField() : TObjectField(TFieldType::ftReference) {}
};
class TDataSetField : public TObjectField {
  SYS_CLASS_FACTORY(TDataSetField, TObjectField)
 public:
  TDataSetField() : TObjectField(TFieldType::ftDataSet) {}
};

// The field class of each type for default fields (nil for types without
// one: ftUnknown, ftCursor, the OLE and interface types).
Sys::TClass DefaultFieldClass(TFieldType Type);

}  // namespace Data
