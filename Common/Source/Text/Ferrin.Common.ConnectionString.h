// Connection strings: "Name=Value" pairs separated by ";" turned into calls
// of a property setter on the builder's owner, and the owner's current
// property values turned back into such a text.
//
// A builder class declares its table of known keys in InitParams: each key
// has a priority, a main name, alternative names, the integer code by which
// the owner knows the property, a value kind, a default and values that are
// never written. Keys are applied highest priority first, whatever their
// place in the text, so that a key others depend on (the data provider of a
// connection) comes first. Pairs no key claims go to the unknown-pair hooks
// (ReadUnknownParam / ReadUnknownParams); a builder that accepts none leaves
// them, and the text is refused with "Connection parameter name is unknown".
//
// The builder keeps no text of its own: ConnectionString is always composed
// from the owner's properties, and a failed set restores the previous text.
//
// Quoting is chosen so that writing and parsing again gives back every value
// exactly: a value is enclosed in double quotes, inner quotes doubled,
// whenever it could otherwise be read differently (see QuoteValue).
//
// Writing a builder:
//
//   class TMyBuilder : public TConnectionStringBuilder {
//     SYS_CLASS(TMyBuilder, TConnectionStringBuilder)
//    public:
//     using inherited::inherited;
//    protected:
//     void InitParams() override {
//       AddParam(TConnectionStringParamPriotity::ppHighest, u"Host", {u"Server"}, 1, Sys::varString, u"");
//     }
//   };
//   auto* b = Sys::Make<TMyBuilder>(getter, setter);   // Make runs InitParams
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "Ferrin.Common.Parser.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"

namespace Sys {
class TList;
}

namespace Ferrin {

class TKSObjectList;
class TStrValueStringList;
class TConnectionStringBuilder;

namespace ConnectionStringMsg {
inline constexpr const char16_t* SParamNameMissing = u"Connection parameter name missing";
inline constexpr const char16_t* SParamDuplicated = u"Connection parameter can't be added twice: %s";
inline constexpr const char16_t* SParamNameUnknown = u"Connection parameter name is unknown: %s";
inline constexpr const char16_t* SInvalidParamValue = u"Invalid connection parameter or value:\r\n  %s=%s";
inline constexpr const char16_t* SInternalError = u"Internal error\r\nConnection parameter: %s";
inline constexpr const char16_t* SValueEmpty = u"Value can't be Empty";
inline constexpr const char16_t* SValueNull = u"Value can't be Null";
inline constexpr const char16_t* SValueUnknown = u"Value can't be Unknown";
inline constexpr const char16_t* SNotOrdinal = u"Could not convert into ordinal value";
inline constexpr const char16_t* SNotBoolean = u"Could not convert into boolean value";
inline constexpr const char16_t* SNotEnumeration = u"Could not convert into enumeration";
inline constexpr const char16_t* SUnknownParamType = u"Unknown parameter type";
}  // namespace ConnectionStringMsg

// The error class of connection strings.
class EConnectionStringError : public Sys::Exception {
  SYS_CLASS(EConnectionStringError, Sys::Exception)
 public:
  using Exception::Exception;
};

enum class TConnectionStringParamPriotity : uint8_t { ppLowest, ppLow, ppNormal, ppHigh, ppHighest };

// Value kinds of a key: the first three are the variant type codes of the
// value the owner takes.
inline constexpr uint16_t ConnectionParamInteger = Sys::varInteger;
inline constexpr uint16_t ConnectionParamBoolean = Sys::varBoolean;
inline constexpr uint16_t ConnectionParamString = Sys::varString;
inline constexpr uint16_t ConnectionParamEnumeration = 511;

// The value names of an enumeration, by ordinal: what a key of the
// enumeration kind needs of its type.
struct TConnectionStringEnumInfo {
  std::span<const char16_t* const> Names;
};

// The owner's callbacks.
using TGetConnectionStringParamMethod = Sys::TMethod<Sys::Variant(int32_t PropCode)>;
using TSetConnectionStringParamMethod = Sys::TMethod<void(int32_t PropCode, const Sys::Variant& PropValue)>;
using TCheckConnectionStringParamDefValueMethod = Sys::TMethod<void(int32_t PropCode, Sys::Variant& DefValue)>;
using TDecryptEncryptMethod = Sys::TMethod<Sys::String(int32_t Code, const Sys::String& Value)>;

// ------------------------------------------------------- TConnectionStringParam

// One known key.
class TConnectionStringParam : public Sys::TObject {
  SYS_CLASS(TConnectionStringParam, Sys::TObject)
 public:
  TConnectionStringParam(TConnectionStringParamPriotity APriority, const Sys::String& AName,
                         std::span<const Sys::String> ASupportedNames, int32_t ACode, uint16_t ADataType,
                         const Sys::Variant& ADefaultValue, const Sys::Variant& ASkipValues,
                         const TConnectionStringEnumInfo* ATypeInfo, const Sys::String& AEnumPrefix);

  TConnectionStringParamPriotity Priority() const noexcept { return FPriority; }
  const Sys::String& Name() const noexcept { return FName; }
  const Sys::String& NameUpper() const noexcept { return FNameUpper; }
  std::span<const Sys::String> SupportedNames() const noexcept { return FSupportedNames; }
  std::span<const Sys::String> SupportedNamesUpper() const noexcept { return FSupportedNamesUpper; }
  int32_t Code() const noexcept { return FCode; }
  uint16_t DataType() const noexcept { return FDataType; }
  const Sys::Variant& DefaultValue() const noexcept { return FDefaultValue; }
  const Sys::Variant& SkipValues() const noexcept { return FSkipValues; }
  const TConnectionStringEnumInfo* TypeInfo() const noexcept { return FTypeInfo; }
  const Sys::String& EnumPrefix() const noexcept { return FEnumPrefix; }

  // NameUpper is the main name or one of the alternative names, upper-cased.
  bool CheckName(const Sys::String& NameUpper) const;
  // The value's text for this key's kind; a string value as it is. Raises
  // the plain platform error for Empty, Null, an interface, or a value the
  // kind cannot show.
  Sys::String GetAsString(const Sys::Variant& Value) const;
  // The value of a text for this key's kind.
  Sys::Variant GetAsVariant(const Sys::String& Value) const;

 private:
  TConnectionStringParamPriotity FPriority;
  Sys::String FName;
  Sys::String FNameUpper;
  std::vector<Sys::String> FSupportedNames;
  std::vector<Sys::String> FSupportedNamesUpper;
  int32_t FCode;
  uint16_t FDataType;
  Sys::Variant FDefaultValue;
  Sys::Variant FSkipValues;
  const TConnectionStringEnumInfo* FTypeInfo;
  Sys::String FEnumPrefix;
};

// ------------------------------------------------------ TConnectionStringParser

// The lexer with only the double quote as quote character; blanks and block
// comments come back as tokens so that the pieces of a name or value join
// to the text as written, and keywords are not recognised (AND, OR and NOT
// keep their case).
class TConnectionStringParser : public TParser {
  SYS_CLASS(TConnectionStringParser, TParser)
 public:
  using inherited::inherited;
  void InitDefaults() override;
  bool IsQuoteChar(char16_t C) override;
};

// ------------------------------------------------------ TConnectionStringBuilder

// The class reference: the virtual constructor with the get and set methods.
using TConnectionStringBuilderMeta =
    Sys::TMetaclass<TConnectionStringBuilder, TGetConnectionStringParamMethod, TSetConnectionStringParamMethod>;
using TConnectionStringBuilderClass = const TConnectionStringBuilderMeta*;

// Made with Sys::Make (the second phase runs InitParams); freed with Free.
class TConnectionStringBuilder : public Sys::TObject {
  SYS_CLASS_META(TConnectionStringBuilder, Sys::TObject, TConnectionStringBuilderMeta)
 public:
  // Both methods are required (an assertion).
  TConnectionStringBuilder(TGetConnectionStringParamMethod GetPropMethod,
                           TSetConnectionStringParamMethod SetPropMethod);
  TConnectionStringBuilder(TGetConnectionStringParamMethod GetPropMethod,
                           TSetConnectionStringParamMethod SetPropMethod,
                           TCheckConnectionStringParamDefValueMethod CheckPropDefValueMethod);
  ~TConnectionStringBuilder() override;
  TConnectionStringBuilder(const TConnectionStringBuilder&) = delete;
  TConnectionStringBuilder& operator=(const TConnectionStringBuilder&) = delete;
  // Runs InitParams.
  void AfterConstruction() override;

  // The text composed from the owner's current values.
  Sys::String ConnectionString();
  // Nothing when Value equals the composed text; otherwise the keys are
  // reset and Value is parsed and applied. On failure the previous text is
  // applied again and the error passes on.
  void SetConnectionString(const Sys::String& Value);

  // The registered keys in registration order.
  TConnectionStringParam* Params(int Index) const;
  int ParamCount() const;

  // The pairs of Value in their order; the caller owns the list. Unless
  // AllowDuplicate, a name given twice (ignoring case) is an error.
  TStrValueStringList* Parse(const Sys::String& Value, bool AllowDuplicate);

  // A new list (owned by the caller) of this builder's keys followed by the
  // extension builder's; the keys stay owned by their builders.
  Sys::TList* GetFullParamList() const;
  TConnectionStringParam* FindParamByCode(int32_t Code) const;
  // By main or alternative name, ignoring case.
  TConnectionStringParam* FindParamByName(const Sys::String& Name) const;

  // The value as written in a pair: enclosed in double quotes, with every
  // inner double quote doubled, when it holds a double quote, ";", "=", the
  // comment opener "/*" or a control character, or starts or ends with a
  // blank; otherwise as it is. UnQuoteValue(QuoteValue(v)) is v for every v.
  static Sys::String QuoteValue(const Sys::String& Value);
  // A value longer than one character that begins and ends with a double
  // quote loses both and every doubled quote inside becomes one (WasQuoted
  // true); any other value comes back unchanged. The text inside the quotes
  // is kept as it is, blanks included.
  static Sys::String UnQuoteValue(const Sys::String& Value, bool& WasQuoted);
  static bool IsQuoted(const Sys::String& Value);
  // The characters that force quoting.
  static std::u16string_view GetQuoteChars() noexcept { return u"\";="; }

  // The extension builder: made with this builder's get and set methods and
  // optional hooks; its keys are reset, read and written after this
  // builder's.
  TConnectionStringBuilderClass ExtStringBuilderClass() const noexcept { return FExtStringBuilderClass; }
  virtual void SetExtStringBuilderClass(TConnectionStringBuilderClass Value);
  virtual void FreeExtStringBuilder();
  TConnectionStringBuilder* ExtStringBuilder() const noexcept { return FExtStringBuilder; }

  // Optional hooks: may replace a default; applied to a value's text before
  // conversion (decrypt) and after conversion for writing (encrypt).
  void SetCheckPropDefValueMethod(TCheckConnectionStringParamDefValueMethod Value) {
    FCheckPropDefValueMethod = std::move(Value);
  }
  void SetDecryptMethod(TDecryptEncryptMethod Value) { FDecryptMethod = std::move(Value); }
  void SetEncryptMethod(TDecryptEncryptMethod Value) { FEncryptMethod = std::move(Value); }

  // ---- the steps of reading and writing, for descendants ----

  // Each key that is not excluded and has a default gets it.
  virtual void ResetParams();
  // Converts Value and hands it to the owner; any error other than an
  // EConnectionStringError becomes "Invalid connection parameter or value".
  virtual void ReadParam(TConnectionStringParam* Param, const Sys::String& Value);
  // Applies the pairs that name a key, highest priority first, and takes
  // them out of the list; the others stay.
  void ReadParams(TStrValueStringList* ParamStrList);
  // Offers each remaining pair to ReadUnknownParam and takes out those it
  // accepts.
  virtual void ReadUnknownParams(TStrValueStringList* ParamStrList);
  // Appends the key's pair unless its value is Null, an empty text of a
  // non-string key, its default or a skip value. Any error other than an
  // EConnectionStringError becomes "Internal error".
  virtual void WriteParam(Sys::String& ConnectionString, TConnectionStringParam* Param);
  void WriteParams(Sys::String& ConnectionString);
  // Nothing in the base.
  virtual void WriteUnknownParams(Sys::String& ConnectionString);

  // Appends Text with a ";" between it and a non-empty ConnectionString; an
  // empty Text appends nothing.
  static void AppendPair(Sys::String& ConnectionString, const Sys::String& Text);

 protected:
  // ---- virtual operations, in slot order ----

  // Registers the key table (AddParam).
  virtual void InitParams() = 0;
  // An excluded key is not reset, read or written; its pair is consumed.
  virtual bool IsParamExcluded(int32_t Code);
  virtual Sys::Variant GetParamValue(TConnectionStringParam* Param);
  virtual void SetParamValue(TConnectionStringParam* Param, const Sys::Variant& Value);
  virtual Sys::String ParamValueToString(TConnectionStringParam* Param, const Sys::Variant& Value);
  virtual Sys::Variant StringToParamValue(TConnectionStringParam* Param, const Sys::String& Value);
  // Called for every parsed pair; nothing in the base.
  virtual void ParamParsed(const Sys::String& Name, const Sys::String& Value, bool WasQuoted);
  // Parses Value and applies its pairs; pairs left over are an error.
  virtual void ParseConnectionString(const Sys::String& Value);
  virtual Sys::Variant GetParamDefValue(TConnectionStringParam* Param);
  // False in the base: the pair stays unclaimed.
  virtual bool ReadUnknownParam(const Sys::String& Name, const Sys::String& Value);

  // Registers a key with no skip values; a key with the same code is
  // replaced in its place.
  TConnectionStringParam* AddParam(TConnectionStringParamPriotity Priority, const Sys::String& Name,
                                   std::initializer_list<Sys::String> SupportedNames, int32_t Code,
                                   uint16_t DataType, const Sys::Variant& DefaultValue,
                                   const TConnectionStringEnumInfo* TypeInfo = nullptr,
                                   const Sys::String& EnumPrefix = Sys::String());

  const TGetConnectionStringParamMethod& GetPropMethod() const noexcept { return FGetPropMethod; }
  const TSetConnectionStringParamMethod& SetPropMethod() const noexcept { return FSetPropMethod; }

 private:
  TConnectionStringParam* FindParam(TConnectionStringParamPriotity Priority, const Sys::String& NameUpper) const;

  TKSObjectList* FParamList;
  TGetConnectionStringParamMethod FGetPropMethod;
  TSetConnectionStringParamMethod FSetPropMethod;
  TCheckConnectionStringParamDefValueMethod FCheckPropDefValueMethod;
  TDecryptEncryptMethod FDecryptMethod;
  TDecryptEncryptMethod FEncryptMethod;
  TConnectionStringBuilderClass FExtStringBuilderClass = nullptr;
  TConnectionStringBuilder* FExtStringBuilder = nullptr;
};

}  // namespace Ferrin
