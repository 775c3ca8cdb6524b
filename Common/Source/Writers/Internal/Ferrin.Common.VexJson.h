// JSON values and writers. A tree of values (TDIDAREValue and one class per
// kind) is walked by TJSONSerializer, which drives a token writer: the text
// writer writes JSON text in UTF-8 with the extended forms ("$date",
// "$binary", "$oid", "$numberLong" and the others), the binary writer the
// same tree as a BSON document. The data-set export writes tokens to the
// text writer directly, without a tree. There is no reader.
//
// The text writer lives in Ferrin.Common.VexJson.cpp, the binary writer and
// the decimal128 conversion in Ferrin.Common.VexJson.Binary.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "Sys.DateUtils.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Sys {
class TStream;
class TStrings;
}  // namespace Sys

namespace Ferrin {

// Tags values and, in the text writer, the last token written.
enum class TDIDARETag : uint8_t {
  jtNone,
  jtObject,
  jtObjectEnd,
  jtPair,
  jtArray,
  jtArrayEnd,
  jtString,
  jtNumber,
  jtBoolean,
  jtNull,
  jtComma,
  jtColon,
  jtObjectId,
  jtInt32,
  jtInt64,
  jtDateTime,
  jtJavaCode,
  jtUndefined,
  jtJavaScopeCode,
  jtRegex,
  jtTimestamp,
  jtBinary,
  jtDouble,
  jtBytes,
  jtMinKey,
  jtMaxKey,
  jtDBPointer,
  jtDecimal128
};

// An object identifier.
struct TJSONOid {
  uint8_t Bytes[12] = {};
};

// An IEEE 754-2008 decimal128 value in the binary integer decimal encoding.
struct TDecimal128 {
  uint64_t Low = 0;
  uint64_t High = 0;
};

// The decimal128 value of a decimal text: digits with at most one point and
// an optional exponent, or "inf", "infinity", "nan" in any case, each with an
// optional sign. Characters after the number are ignored. A value that needs
// more than 34 digits or an exponent outside -6176..6111 is accepted only when
// no non-zero digit is lost. False (and NaN in Result) for any other text.
bool TryTextToDecimal128(const Sys::String& Value, TDecimal128& Result);

// ------------------------------------------------------------- the values

class TDIDAREValue;
using TDIDAREValueMeta = Sys::TMetaclass<TDIDAREValue, TDIDAREValue*>;

// The base of every value. A value takes its parent's Data; containers own
// their children.
class TDIDAREValue : public Sys::TObject {
  SYS_CLASS_META(TDIDAREValue, Sys::TObject, TDIDAREValueMeta)
 public:
  // Tag jtNone.
  explicit TDIDAREValue(TDIDAREValue* Parent) : TDIDAREValue(TDIDARETag::jtNone, Parent) {}
  TDIDAREValue(TDIDARETag Tag, TDIDAREValue* Parent);
  TDIDAREValue(const TDIDAREValue&) = delete;
  TDIDAREValue& operator=(const TDIDAREValue&) = delete;

  TDIDAREValue* Parent() const noexcept { return FParent; }
  TDIDARETag Tag() const noexcept { return FTag; }
  void* Data() const noexcept { return FData; }
  void SetData(void* value) noexcept { FData = value; }
  // The encoded size, filled by the writers' size calculation.
  int32_t Size() const noexcept { return FSize; }
  virtual void SetSize(int32_t value) { FSize = value; }
  // The value's JSON text.
  Sys::String AsString() const { return GetAsString(); }
  void* ValuePtr() { return GetValuePtr(); }
  // The dotted path of a named value.
  const Sys::String& ActualName() const noexcept { return FActualName; }
  virtual void SetActualName(const Sys::String& value) { FActualName = value; }

  virtual Sys::String GetAsString() const;
  // The address of the native value; "Cannot access ValuePtr" for a value
  // without one.
  virtual void* GetValuePtr();
  // A copy under AParent with Data set to AData; EAbstractError for a class
  // that cannot copy itself.
  virtual TDIDAREValue* Clone(TDIDAREValue* AParent, void* AData) const;
  // Takes the source's actual name and size.
  virtual void Copy(const TDIDAREValue* Source);
  // Compares the tags.
  virtual bool IsEqual(const TDIDAREValue* AValue) const;

 protected:
  // Makes Parent the parent of Child, which a container has just adopted.
  static void Reparent(TDIDAREValue* Child, TDIDAREValue* Parent) noexcept { Child->FParent = Parent; }

  TDIDARETag FTag;
  TDIDAREValue* FParent;
  int32_t FSize = 0;
  Sys::String FActualName;
  void* FData;
  Sys::TStream* FStream = nullptr;
  int64_t FStartPos = 0;
  int64_t FEndPos = 0;
};

class TDIDAREInt32 : public TDIDAREValue {
  SYS_CLASS(TDIDAREInt32, TDIDAREValue)
 public:
  // Value 0, size 4.
  explicit TDIDAREInt32(TDIDAREValue* Parent);
  TDIDAREInt32(TDIDAREValue* Parent, int32_t Value) : TDIDAREInt32(Parent) { FValue = Value; }

  int32_t Value() const noexcept { return FValue; }
  void SetValue(int32_t value) noexcept { FValue = value; }

  void* GetValuePtr() override { return &FValue; }
  TDIDAREValue* Clone(TDIDAREValue* AParent, void* AData) const override;
  // The source must be a TDIDAREInt32.
  void Copy(const TDIDAREValue* Source) override;

 private:
  int32_t FValue = 0;
};

// Owns its two 32-bit children, which it names after itself ("t" and "i").
class TDIDARETimestamp : public TDIDAREValue {
  SYS_CLASS(TDIDARETimestamp, TDIDAREValue)
 public:
  explicit TDIDARETimestamp(TDIDAREValue* Parent) : TDIDAREValue(TDIDARETag::jtTimestamp, Parent) {}
  ~TDIDARETimestamp() override;

  TDIDAREInt32* Timestamp() const noexcept { return FTimestamp; }
  TDIDAREInt32* Increment() const noexcept { return FIncrement; }
  // Takes ownership (freeing the one held before) and makes this value the
  // child's parent.
  void SetTimestamp(TDIDAREInt32* value);
  void SetIncrement(TDIDAREInt32* value);

  void SetActualName(const Sys::String& value) override;
  TDIDAREValue* Clone(TDIDAREValue* AParent, void* AData) const override;
  // The source must be a TDIDARETimestamp.
  void Copy(const TDIDAREValue* Source) override;

 private:
  TDIDAREInt32* FTimestamp = nullptr;
  TDIDAREInt32* FIncrement = nullptr;
};

// The other kinds: plain holders of what the writers read. Containers own
// their children; Add makes a child under the container. Every class can be
// made from its parent alone (the virtual constructor).

// A string value: UTF-16 text, or 8-bit text in its code page.
class TDIDAREString : public TDIDAREValue {
  SYS_CLASS(TDIDAREString, TDIDAREValue)
 public:
  explicit TDIDAREString(TDIDAREValue* Parent) : TDIDAREValue(TDIDARETag::jtString, Parent) {}
  TDIDAREString(TDIDAREValue* Parent, const Sys::String& Value) : TDIDAREString(Parent) { FValue = Value; }
  TDIDAREString(TDIDAREValue* Parent, const Sys::AnsiString& Value) : TDIDAREString(Parent) {
    FAnsiValue = Value;
    FIsAnsi = true;
  }
  bool IsAnsi() const noexcept { return FIsAnsi; }
  const Sys::String& Value() const noexcept { return FValue; }
  const Sys::AnsiString& AnsiValue() const noexcept { return FAnsiValue; }

 private:
  Sys::String FValue;
  Sys::AnsiString FAnsiValue;
  bool FIsAnsi = false;
};

// A name and a value, both owned.
class TDIDAREPair : public TDIDAREValue {
  SYS_CLASS(TDIDAREPair, TDIDAREValue)
 public:
  explicit TDIDAREPair(TDIDAREValue* Parent, const Sys::String& Name = {});
  ~TDIDAREPair() override;
  TDIDAREString* Name() const noexcept { return FName; }
  TDIDAREValue* Value() const noexcept { return FValue; }
  // Takes ownership, freeing the value held before.
  void SetValue(TDIDAREValue* value);

 private:
  TDIDAREString* FName;
  TDIDAREValue* FValue = nullptr;
};

// An ordered list of owned children: the pairs of an object, the elements of
// an array.
class TDIDAREContainer : public TDIDAREValue {
  SYS_CLASS(TDIDAREContainer, TDIDAREValue)
 public:
  using TDIDAREValue::TDIDAREValue;
  ~TDIDAREContainer() override;
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  TDIDAREValue* Items(int32_t Index) const { return FItems[static_cast<std::size_t>(Index)]; }

 protected:
  void AddItem(TDIDAREValue* Item) { FItems.push_back(Item); }

 private:
  std::vector<TDIDAREValue*> FItems;
};

class TDIDAREObject : public TDIDAREContainer {
  SYS_CLASS(TDIDAREObject, TDIDAREContainer)
 public:
  explicit TDIDAREObject(TDIDAREValue* Parent) : TDIDAREContainer(TDIDARETag::jtObject, Parent) {}
  TDIDAREPair* Pairs(int32_t Index) const { return static_cast<TDIDAREPair*>(Items(Index)); }
  // A new pair Name with a value of class T made under the pair from Args.
  template <class T, class... A>
  T* Add(const Sys::String& Name, A&&... Args) {
    TDIDAREPair* pair = AddPair(Name);
    T* value = new T(pair, std::forward<A>(Args)...);
    pair->SetValue(value);
    return value;
  }
  TDIDAREPair* AddPair(const Sys::String& Name);
};

class TDIDAREArray : public TDIDAREContainer {
  SYS_CLASS(TDIDAREArray, TDIDAREContainer)
 public:
  explicit TDIDAREArray(TDIDAREValue* Parent) : TDIDAREContainer(TDIDARETag::jtArray, Parent) {}
  template <class T, class... A>
  T* Add(A&&... Args) {
    T* value = new T(this, std::forward<A>(Args)...);
    AddItem(value);
    return value;
  }
};

// A number as its text, with the subtype jtInt32, jtInt64 or jtDouble.
class TDIDARENumber : public TDIDAREValue {
  SYS_CLASS(TDIDARENumber, TDIDAREValue)
 public:
  explicit TDIDARENumber(TDIDAREValue* Parent, const Sys::String& Text = {}, TDIDARETag Subtype = TDIDARETag::jtDouble)
      : TDIDAREValue(TDIDARETag::jtNumber, Parent), FText(Text), FSubtype(Subtype) {}
  const Sys::String& Text() const noexcept { return FText; }
  TDIDARETag Subtype() const noexcept { return FSubtype; }

 private:
  Sys::String FText;
  TDIDARETag FSubtype;
};

// A value of one of the simple kinds that carry one native value.
template <TDIDARETag Kind, class T>
class TDIDAREScalar : public TDIDAREValue {
 public:
  explicit TDIDAREScalar(TDIDAREValue* Parent, T Value = T{}) : TDIDAREValue(Kind, Parent), FValue(Value) {}
  const T& Value() const noexcept { return FValue; }
  void* GetValuePtr() override { return &FValue; }

 private:
  T FValue;
};

#define FERRIN_DIDARE_SCALAR(Name, Kind, T)                \
  class Name : public TDIDAREScalar<TDIDARETag::Kind, T> { \
    SYS_CLASS(Name, TDIDAREValue)                          \
   public:                                                 \
    using TDIDAREScalar::TDIDAREScalar;                    \
  };
FERRIN_DIDARE_SCALAR(TDIDAREBoolean, jtBoolean, bool)
FERRIN_DIDARE_SCALAR(TDIDAREObjectId, jtObjectId, TJSONOid)
FERRIN_DIDARE_SCALAR(TDIDAREInt64, jtInt64, int64_t)
FERRIN_DIDARE_SCALAR(TDIDAREDateTime, jtDateTime, Sys::TDateTime)
FERRIN_DIDARE_SCALAR(TDIDAREDouble, jtDouble, double)
// The decimal's text.
FERRIN_DIDARE_SCALAR(TDIDAREDecimal128, jtDecimal128, Sys::String)
#undef FERRIN_DIDARE_SCALAR

// null, undefined, the minimum and the maximum key: a tag and nothing else.
class TDIDAREMarker : public TDIDAREValue {
  SYS_CLASS(TDIDAREMarker, TDIDAREValue)
 public:
  explicit TDIDAREMarker(TDIDAREValue* Parent, TDIDARETag Tag = TDIDARETag::jtNull) : TDIDAREValue(Tag, Parent) {}
};

// Code (jtJavaCode), or code with a scope object (jtJavaScopeCode).
class TDIDAREJavaCode : public TDIDAREValue {
  SYS_CLASS(TDIDAREJavaCode, TDIDAREValue)
 public:
  explicit TDIDAREJavaCode(TDIDAREValue* Parent, const Sys::String& Code = {}, bool WithScope = false);
  ~TDIDAREJavaCode() override;
  TDIDAREString* Code() const noexcept { return FCode; }
  // The scope object of code with scope (nil otherwise); owned.
  TDIDAREObject* Scope() const noexcept { return FScope; }

 private:
  TDIDAREString* FCode;
  TDIDAREObject* FScope = nullptr;
};

class TDIDARERegex : public TDIDAREValue {
  SYS_CLASS(TDIDARERegex, TDIDAREValue)
 public:
  explicit TDIDARERegex(TDIDAREValue* Parent, const Sys::String& Pattern = {}, const Sys::String& Options = {});
  ~TDIDARERegex() override;
  TDIDAREString* Pattern() const noexcept { return FPattern; }
  TDIDAREString* Options() const noexcept { return FOptions; }

 private:
  TDIDAREString* FPattern;
  TDIDAREString* FOptions;
};

class TDIDAREBinary : public TDIDAREValue {
  SYS_CLASS(TDIDAREBinary, TDIDAREValue)
 public:
  explicit TDIDAREBinary(TDIDAREValue* Parent, const Sys::TBytes& Bytes = {}, uint8_t Subtype = 0)
      : TDIDAREValue(TDIDARETag::jtBinary, Parent), FBytes(Bytes), FSubtype(Subtype) {}
  const Sys::TBytes& Bytes() const noexcept { return FBytes; }
  uint8_t Subtype() const noexcept { return FSubtype; }

 private:
  Sys::TBytes FBytes;
  uint8_t FSubtype;
};

class TDIDAREDBPointer : public TDIDAREValue {
  SYS_CLASS(TDIDAREDBPointer, TDIDAREValue)
 public:
  explicit TDIDAREDBPointer(TDIDAREValue* Parent, const Sys::String& Name = {}, const TJSONOid& Id = {});
  ~TDIDAREDBPointer() override;
  TDIDAREString* Name() const noexcept { return FName; }
  const TJSONOid& Id() const noexcept { return FId; }

 private:
  TDIDAREString* FName;
  TJSONOid FId;
};

// ------------------------------------------------------------ the writers

class TCustomJSONWriter;
using TCustomJSONWriterMeta = Sys::TMetaclass<TCustomJSONWriter>;

// The token writer a serializer drives. WriteTag and WriteElementIndex are
// hooks called before each object member and array element.
class TCustomJSONWriter : public Sys::TObject {
  SYS_CLASS_META(TCustomJSONWriter, Sys::TObject, TCustomJSONWriterMeta)
 public:
  TCustomJSONWriter() = default;
  TCustomJSONWriter(const TCustomJSONWriter&) = delete;
  TCustomJSONWriter& operator=(const TCustomJSONWriter&) = delete;

  virtual void Clear() {}
  virtual void WriteTag(const TDIDAREValue* Value) { (void)Value; }
  virtual void WriteElementIndex(int32_t Value) { (void)Value; }
  virtual void WriteObjectBegin(uint32_t Size) = 0;
  virtual void WriteObjectEnd() = 0;
  virtual void WriteArrayBegin(uint32_t Size) = 0;
  virtual void WriteArrayEnd() = 0;
  virtual void WriteJavaBegin(uint32_t Size) = 0;
  virtual void WriteJavaCodeBegin() = 0;
  virtual void WriteJavaCodeEnd() = 0;
  virtual void WriteJavaScopeBegin() = 0;
  virtual void WriteJavaScopeEnd() = 0;
  virtual void WriteRegexPatternBegin() = 0;
  virtual void WriteRegexPatternEnd() = 0;
  virtual void WriteRegexOptionsBegin() = 0;
  virtual void WriteRegexOptionsEnd() = 0;
  virtual void WriteDBPointerBegin() = 0;
  virtual void WriteDBPointerIdBegin() = 0;
  virtual void WriteOid(const TJSONOid& Value) = 0;
  virtual void WriteDBPointerEnd() = 0;
  virtual void WriteElementSeparator() = 0;
  virtual void WriteValueSeparator() = 0;
  virtual void WriteQuote() = 0;
  virtual void WriteNumber(const Sys::String& Value, TDIDARETag Subtype) = 0;
  virtual void WriteAnsiString(const Sys::AnsiString& Value, bool WriteSize, bool Escape) = 0;
  virtual void WriteWideString(const Sys::String& Value, bool WriteSize, bool Escape) = 0;
  virtual void WriteBoolean(bool Value) = 0;
  virtual void WriteNull() = 0;
  virtual void WriteObjectId(const TJSONOid& Value) = 0;
  virtual void WriteInt32(int32_t Value) = 0;
  virtual void WriteInt64(int64_t Value, bool ExtFormat) = 0;
  virtual void WriteDateTime(Sys::TDateTime Value) = 0;
  virtual void WriteUndefined() = 0;
  virtual void WriteRegex(const Sys::String& Pattern, const Sys::String& Options) = 0;
  virtual void WriteTimestamp(const TDIDARETimestamp* Timestamp) = 0;
  virtual void WriteBinary(const Sys::TBytes& Data, uint8_t Subtype) = 0;
  virtual void WriteDouble(double Value) = 0;
  virtual void WriteMinKey() = 0;
  virtual void WriteMaxKey() = 0;
  virtual void WriteDecimal128(const Sys::String& Value) = 0;

  void WriteString(const Sys::String& Value, bool WriteSize, bool Escape) { WriteWideString(Value, WriteSize, Escape); }
};

// A token writer on a stream, its own or a caller's.
class TJSONStreamWriter : public TCustomJSONWriter {
  SYS_CLASS(TJSONStreamWriter, TCustomJSONWriter)
 public:
  TJSONStreamWriter() = default;
  // Writes into AStream, which stays the caller's.
  explicit TJSONStreamWriter(Sys::TStream* AStream) : FStream(AStream) {}
  ~TJSONStreamWriter() override;

  Sys::TStream* Stream() const noexcept { return FStream; }
  // Frees an owned stream first; the new one stays the caller's.
  void SetStream(Sys::TStream* value);
  // Empties the stream (a caller's too); without a stream an assertion fails.
  void Clear() override;

 protected:
  // Raw bytes at the stream's position.
  void WriteBytes(const void* Data, int64_t Count);
  void SetOwnedStream(Sys::TStream* value) {
    FStream = value;
    FStreamOwner = true;
  }

  Sys::TStream* FStream = nullptr;
  bool FStreamOwner = false;
};

// JSON text in UTF-8.
class TJSONTextWriter : public TJSONStreamWriter {
  SYS_CLASS(TJSONTextWriter, TJSONStreamWriter)
 public:
  // Writes into a memory stream of its own.
  TJSONTextWriter();
  explicit TJSONTextWriter(Sys::TStream* AStream) : TJSONStreamWriter(AStream) {}

  void Clear() override;
  void WriteObjectBegin(uint32_t Size) override;
  void WriteObjectEnd() override;
  void WriteArrayBegin(uint32_t Size) override;
  void WriteArrayEnd() override;
  void WriteJavaBegin(uint32_t Size) override;
  void WriteJavaCodeBegin() override;
  void WriteJavaCodeEnd() override;
  void WriteJavaScopeBegin() override;
  void WriteJavaScopeEnd() override;
  void WriteRegexPatternBegin() override;
  void WriteRegexPatternEnd() override;
  void WriteRegexOptionsBegin() override;
  void WriteRegexOptionsEnd() override;
  void WriteDBPointerBegin() override;
  void WriteDBPointerIdBegin() override;
  void WriteOid(const TJSONOid& Value) override;
  void WriteDBPointerEnd() override;
  void WriteElementSeparator() override;
  void WriteValueSeparator() override;
  void WriteQuote() override;
  void WriteNumber(const Sys::String& Value, TDIDARETag Subtype) override;
  void WriteAnsiString(const Sys::AnsiString& Value, bool WriteSize, bool Escape) override;
  void WriteWideString(const Sys::String& Value, bool WriteSize, bool Escape) override;
  void WriteBoolean(bool Value) override;
  void WriteNull() override;
  void WriteObjectId(const TJSONOid& Value) override;
  void WriteInt32(int32_t Value) override;
  void WriteInt64(int64_t Value, bool ExtFormat) override;
  void WriteDateTime(Sys::TDateTime Value) override;
  void WriteUndefined() override;
  void WriteRegex(const Sys::String& Pattern, const Sys::String& Options) override;
  void WriteTimestamp(const TDIDARETimestamp* Timestamp) override;
  void WriteBinary(const Sys::TBytes& Data, uint8_t Subtype) override;
  void WriteDouble(double Value) override;
  void WriteMinKey() override;
  void WriteMaxKey() override;
  void WriteDecimal128(const Sys::String& Value) override;

  // The text as UTF-8, escaped when Escape (unquoted).
  virtual void WriteUtf8Text(const Sys::String& Value, bool Escape);
  // The text as UTF-8, neither quoted nor escaped.
  void WriteWideLiteral(const Sys::String& Value);

  // For callers that build JSON text past the writer: the UTF-8 bytes of
  // Count units of UTF-16 Text, escaped when Escape, as the writer writes
  // them, at Out (room for MaxBytesPerUnit * Count bytes); returns the end.
  static constexpr int32_t MaxBytesPerUnit = 6;
  static char* AppendUtf8(char* Out, const char16_t* Text, int32_t Count, bool Escape);
  // The text FloatToStr gives for a finite double, with "." as the
  // separator, at Out (room for 32 bytes); returns its length.
  static int32_t FormatDouble(double Value, char* Out);

  // The length in bytes of Value's text, stored as the Size of Value and of
  // every value inside it; each value with an actual name is added to
  // FieldMap (name and value) when one is given.
  static int32_t CalcSize(TDIDAREValue* Value, Sys::TStrings* FieldMap = nullptr);

  // The stream's bytes from position 0, and those bytes as text.
  Sys::TBytes AsBytes();
  Sys::String AsText();

  TDIDARETag TokenType() const noexcept { return FTokenType; }

 private:
  void WriteRaw(const char* Text, int64_t Count) { WriteBytes(Text, Count); }
  template <std::size_t N>
  void WriteRaw(const char (&Text)[N]) {
    WriteBytes(Text, N - 1);
  }
  // UTF-8 bytes, escaped when Escape.
  void WriteUtf8Bytes(const uint8_t* Data, int32_t Count, bool Escape);
  void WriteDecimalText(int64_t Value);
  // The text's UTF-8 bytes between double quotes, in one write.
  void WriteQuoted(const Sys::String& Value, bool Escape);
  // The scratch buffer with room for Count bytes.
  char* Room(int64_t Count);

  TDIDARETag FTokenType = TDIDARETag::jtNone;
  std::vector<char> FScratch;  // each text's bytes are built here, then written at once
};

// BSON: little-endian integers, documents with a leading 32-bit size and a
// trailing zero byte, elements made of a type byte, a zero-terminated name
// and the value.
class TJSONBinaryWriter : public TJSONStreamWriter {
  SYS_CLASS(TJSONBinaryWriter, TJSONStreamWriter)
 public:
  using TJSONStreamWriter::TJSONStreamWriter;

  // The type byte of Value's element.
  void WriteTag(const TDIDAREValue* Value) override;
  // The index's decimal text as the element name.
  void WriteElementIndex(int32_t Value) override;
  void WriteObjectBegin(uint32_t Size) override;
  void WriteObjectEnd() override;
  void WriteArrayBegin(uint32_t Size) override;
  void WriteArrayEnd() override;
  void WriteJavaBegin(uint32_t Size) override;
  void WriteJavaCodeBegin() override {}
  void WriteJavaCodeEnd() override {}
  void WriteJavaScopeBegin() override {}
  void WriteJavaScopeEnd() override {}
  void WriteRegexPatternBegin() override {}
  void WriteRegexPatternEnd() override {}
  void WriteRegexOptionsBegin() override {}
  void WriteRegexOptionsEnd() override {}
  void WriteDBPointerBegin() override {}
  void WriteDBPointerIdBegin() override {}
  void WriteOid(const TJSONOid& Value) override;
  void WriteDBPointerEnd() override {}
  void WriteElementSeparator() override {}
  void WriteValueSeparator() override {}
  void WriteQuote() override {}
  void WriteNumber(const Sys::String& Value, TDIDARETag Subtype) override;
  void WriteAnsiString(const Sys::AnsiString& Value, bool WriteSize, bool Escape) override;
  void WriteWideString(const Sys::String& Value, bool WriteSize, bool Escape) override;
  void WriteBoolean(bool Value) override;
  void WriteNull() override {}
  void WriteObjectId(const TJSONOid& Value) override;
  void WriteInt32(int32_t Value) override;
  void WriteInt64(int64_t Value, bool ExtFormat) override;
  // Milliseconds since 1970-01-01 00:00, the value taken as it is.
  void WriteDateTime(Sys::TDateTime Value) override;
  void WriteUndefined() override {}
  void WriteRegex(const Sys::String& Pattern, const Sys::String& Options) override;
  void WriteTimestamp(const TDIDARETimestamp* Timestamp) override;
  void WriteBinary(const Sys::TBytes& Data, uint8_t Subtype) override;
  void WriteDouble(double Value) override;
  void WriteMinKey() override {}
  void WriteMaxKey() override {}
  // 16 bytes: the low half, then the high half; NaN for a text that is not
  // a decimal number.
  void WriteDecimal128(const Sys::String& Value) override;

  // The encoded size of Value, stored as the Size of every document, array
  // and code with scope inside it.
  static int32_t CalcSize(TDIDAREValue* Value);

 private:
  // The UTF-8 bytes, after their count plus 1 when WriteSize, then a zero.
  void WriteUtf8(const Sys::TBytes& Bytes, bool WriteSize);
  // A fixed-width value in little-endian order.
  template <class T>
  void WriteLittleEndian(T Value);
};

// Walks a value tree and drives a writer.
class TJSONSerializer : public Sys::TObject {
  SYS_CLASS(TJSONSerializer, Sys::TObject)
 public:
  TJSONSerializer() = default;
  ~TJSONSerializer() override;
  TJSONSerializer(const TJSONSerializer&) = delete;
  TJSONSerializer& operator=(const TJSONSerializer&) = delete;

  // The writer class of text serialization.
  virtual const TCustomJSONWriterMeta* TextWriterClass() const;

  void ToText(const TDIDAREValue* Value, Sys::String& Text);
  // Empties Stream, then writes Value's text into it.
  void ToText(const TDIDAREValue* Value, Sys::TStream* Stream);
  // Empties Stream, then writes Value as BSON into it.
  void ToBinary(TDIDAREValue* Value, Sys::TStream* Stream);

  // Value through Writer: the walk shared by every writer. Nothing for nil.
  static void WriteValue(TCustomJSONWriter* Writer, const TDIDAREValue* Value);

 private:
  // The writer of class Cls on Stream (its own memory stream for nil),
  // replacing a writer of another class.
  TJSONStreamWriter* WriterFor(const TCustomJSONWriterMeta* Cls, Sys::TStream* Stream);

  TCustomJSONWriter* FWriter = nullptr;
};

}  // namespace Ferrin
