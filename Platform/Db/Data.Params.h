// Command parameters of the database layer: TParam (one named, typed value
// with a direction) and TParams (the owning, case-insensitively searched
// list). The SQL components build their TParams from the ":name" markers of
// their text (ParseSQL) and hand the values to their drivers; the values
// never enter the SQL text.
//
// A parameter keeps its value as a Variant: texts as String, byte values as
// a byte array, FMTBcd values and SQL time stamps as their custom Variants.
// Each typed setter sets the data type with the value; the getters convert
// from whatever the value holds, a Null reading as 0, False or empty.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Data.DB.Types.h"
#include "Sys.Classes.h"
#include "Sys.FmtBcd.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"

namespace Data {

enum class TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

namespace Msg {
inline constexpr const char16_t* SParameterNotFound = u"Parameter '%s' not found";
}

class TParams;

// The field type a Variant's value implies (ftUnknown for Null, Empty and
// types without one).
TFieldType VarTypeToDataType(const Sys::Variant& Value);

class TParam : public Sys::TPersistent {
  SYS_CLASS(TParam, Sys::TPersistent)
 public:
  explicit TParam(TParams* AParams = nullptr, TParamType AParamType = TParamType::ptUnknown);
  ~TParam() override;

  TParams* Collection() const noexcept { return FParams; }
  const Sys::String& Name() const noexcept { return FName; }
  void SetName(const Sys::String& Value);
  TFieldType DataType() const noexcept { return FDataType; }
  // Changing the type keeps the value only where it converts; otherwise the
  // value becomes Null.
  void SetDataType(TFieldType Value);
  TParamType ParamType() const noexcept { return FParamType; }
  void SetParamType(TParamType Value) noexcept { FParamType = Value; }
  int Size() const noexcept { return FSize; }
  void SetSize(int Value) noexcept { FSize = Value; }
  int Precision() const noexcept { return FPrecision; }
  void SetPrecision(int Value) noexcept { FPrecision = Value; }
  int NumericScale() const noexcept { return FNumericScale; }
  void SetNumericScale(int Value) noexcept { FNumericScale = Value; }
  // Set by every assignment of a value, cleared by nothing but Clear.
  bool Bound() const noexcept { return FBound; }
  void SetBound(bool Value) noexcept { FBound = Value; }

  // The value; Null when cleared. Setting a Variant on a parameter of
  // unknown type takes the type the Variant implies.
  const Sys::Variant& Value() const noexcept { return FValue; }
  void SetValue(const Sys::Variant& Value);
  void Clear();
  bool IsNull() const noexcept { return FValue.IsNull() || FValue.IsEmpty(); }

  // Typed access. Setters set DataType to the type named in the comment.
  Sys::String AsString() const;           // ftString
  void SetAsString(const Sys::String& Value);
  Sys::String AsWideString() const;       // ftWideString
  void SetAsWideString(const Sys::String& Value);
  Sys::String AsMemo() const;             // ftMemo
  void SetAsMemo(const Sys::String& Value);
  Sys::String AsWideMemo() const;         // ftWideMemo
  void SetAsWideMemo(const Sys::String& Value);
  bool AsBoolean() const;                 // ftBoolean
  void SetAsBoolean(bool Value);
  int8_t AsShortInt() const;              // ftShortint
  void SetAsShortInt(int8_t Value);
  uint8_t AsByte() const;                 // ftByte
  void SetAsByte(uint8_t Value);
  int16_t AsSmallInt() const;             // ftSmallint
  void SetAsSmallInt(int16_t Value);
  uint16_t AsWord() const;                // ftWord
  void SetAsWord(uint16_t Value);
  int32_t AsInteger() const;              // ftInteger
  void SetAsInteger(int32_t Value);
  uint32_t AsLongWord() const;            // ftLongWord
  void SetAsLongWord(uint32_t Value);
  int64_t AsLargeInt() const;             // ftLargeint
  void SetAsLargeInt(int64_t Value);
  double AsFloat() const;                 // ftFloat
  void SetAsFloat(double Value);
  float AsSingle() const;                 // ftSingle
  void SetAsSingle(float Value);
  Sys::Extended AsExtended() const;       // ftExtended
  void SetAsExtended(Sys::Extended Value);
  Sys::Currency AsCurrency() const;       // ftCurrency
  void SetAsCurrency(Sys::Currency Value);
  Sys::Currency AsBCD() const;            // ftBCD
  void SetAsBCD(Sys::Currency Value);
  Sys::TBcd AsFMTBCD() const;             // ftFMTBcd
  void SetAsFMTBCD(const Sys::TBcd& Value);
  Sys::TDateTime AsDate() const;          // ftDate
  void SetAsDate(Sys::TDateTime Value);
  Sys::TDateTime AsTime() const;          // ftTime
  void SetAsTime(Sys::TDateTime Value);
  Sys::TDateTime AsDateTime() const;      // ftDateTime
  void SetAsDateTime(Sys::TDateTime Value);
  Sys::TSQLTimeStamp AsSQLTimeStamp() const;  // ftTimeStamp
  void SetAsSQLTimeStamp(const Sys::TSQLTimeStamp& Value);
  Sys::TBytes AsBytes() const;            // ftVarBytes
  void SetAsBytes(const Sys::TBytes& Value);
  Sys::TBytes AsBlob() const;             // ftBlob
  void SetAsBlob(const Sys::TBytes& Value);
  Sys::Variant AsVariant() const { return FValue; }  // ftVariant
  void SetAsVariant(const Sys::Variant& Value);

  // Copies name, type, direction, sizes and value of another TParam.
  void Assign(Sys::TPersistent* Source) override;
  // Copies the value and its data type only.
  void AssignValue(const TParam& Source);

 private:
  friend class TParams;
  void Store(TFieldType Type, Sys::Variant&& Value);
  // Sets the type and bound flag and answers the value's data, which holds
  // a value of the kind the caller writes (nothing owned to free).
  Sys::TVarData& StorePlain(TFieldType Type) noexcept;
  // A text stored as Store would, reusing a text value in place.
  void StoreText(TFieldType Type, const Sys::String& Value);
  TParams* FParams = nullptr;
  Sys::String FName;
  TFieldType FDataType = TFieldType::ftUnknown;
  TParamType FParamType = TParamType::ptUnknown;
  int FSize = 0;
  int FPrecision = 0;
  int FNumericScale = 0;
  bool FBound = false;
  Sys::Variant FValue;
};

// A stamp no parameter list, of this layer or one above it, has had yet.
uint64_t NewParamsStamp() noexcept;

// The owning list of parameters. Names are compared without regard to ASCII
// case; several parameters may share a name (the first one is found).
class TParams : public Sys::TPersistent {
  SYS_CLASS(TParams, Sys::TPersistent)
 public:
  TParams() noexcept;
  ~TParams() override;
  TParams(const TParams&) = delete;
  TParams& operator=(const TParams&) = delete;

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TParam* Items(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseIndex(Index);
    return FItems[static_cast<std::size_t>(Index)];
  }
  TParam* operator[](int Index) const { return Items(Index); }

  TParam* AddParameter();
  TParam* CreateParam(TFieldType FldType, const Sys::String& ParamName, TParamType ParamType);
  // Takes ownership of Value (detaching it from any other list).
  void AddParam(TParam* Value);
  // Gives up ownership of Value without freeing it.
  void RemoveParam(TParam* Value);
  void Clear();

  // The first parameter named Value, or nil.
  TParam* FindParam(const Sys::String& Value) const;
  // Raises EDatabaseError "Parameter '%s' not found".
  TParam* ParamByName(const Sys::String& Value) const;
  // The place of the parameter FindParam finds for Value, or -1. Place is
  // where the caller expects it (a text's parameters stand in the order of
  // its names): the parameter there is taken without a search when it is
  // the one the search would find, the first of its name; any other place
  // only costs the search. A list of many parameters is searched through
  // an index of their names, made once for each ChangeStamp.
  int IndexOfParam(const Sys::String& Value, int Place = -1) const;

  // Replaces the list by copies of Source's parameters.
  void Assign(Sys::TPersistent* Source) override;
  // For each parameter of Source, copies its value into the same-named
  // parameter here, when there is one.
  void AssignValues(const TParams& Source);

  // Scans SQL for ":name" markers (Data.SqlMarkers.h) and, when DoCreate is
  // set, replaces the list by one input parameter of unknown type per
  // distinct name, keeping the type, direction and value of a parameter of
  // the same name that was there before. Answers the text with "?" markers.
  Sys::String ParseSQL(const Sys::String& SQL, bool DoCreate);

  // A stamp that no other state of any list ever had: taken anew whenever
  // a parameter is added or removed or one of them is renamed, the changes
  // that alter what a search by name finds. A caller that kept the
  // parameters it found by name knows by one comparison that they stand.
  // Types, directions and values do not count: the setters change them on
  // every run.
  uint64_t ChangeStamp() const noexcept { return FChangeStamp; }

 private:
  friend class TParam;
  [[noreturn]] static void RaiseIndex(int Index);
  void Changed() noexcept;
  // Whether no parameter before the one at Place has its name.
  bool FirstOfName(int Place) const;
  // The names' index of a list of more than TNameIndex::IndexedNames
  // parameters, made anew after a change.
  struct TNames;
  const TNames& Names() const;
  std::vector<TParam*> FItems;
  uint64_t FChangeStamp;
  // The stamp of the list when its names were last known to be distinct
  // (ParseSQL makes them so): then every parameter is the first of its name.
  mutable uint64_t FDistinctStamp = 0;
  mutable std::unique_ptr<TNames> FNames;
};

}  // namespace Data
