// SQL parameters: the named, typed, nullable values that travel with every
// statement the library builds or compiles. A statement builder makes one
// parameter per meta attribute, named by the kind's prefix and the
// attribute's index ("param3", "key0", "return1"), so its text and its
// parameter list agree; the providers copy them into their commands and
// back. A parameter's value box is made on first use.
#pragma once

#include <cstdint>
#include <vector>

#include "Data.Params.h"
#include "Ferrin.Types.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Ferrin {

class TFRValue;
class TFRValues;
class TMetaAttribute;
class TMetaAttributeList;
class TMetaColumn;
class TFRParams;

namespace ParamsMsg {
inline constexpr const char16_t* SUnsupportedParamDataType = u"Unsupported data type for the %s parameter: %s";
inline constexpr const char16_t* SUnknownDataTypeName = u"dbUnknown";
}  // namespace ParamsMsg

// Selects the name prefix of a generated parameter.
enum class TParamKind : uint8_t { pkParam, pkKey, pkReturn };
// "param", "key" or "return".
Sys::String ParamKindPrefix(TParamKind Kind);

class TFRParam : public Sys::TObject {
  SYS_CLASS(TFRParam, Sys::TObject)
 public:
  explicit TFRParam(TFRParams* ACollection = nullptr) noexcept : FCollection(ACollection) {}
  ~TFRParam() override;
  TFRParam(const TFRParam&) = delete;
  TFRParam& operator=(const TFRParam&) = delete;

  DataTypeCode DataType() const noexcept { return FDataType; }
  // Another code drops the value; the next read makes a null one of the
  // new type.
  void SetDataType(DataTypeCode Value);
  Data::TParamType ParamType() const noexcept { return FParamType; }
  void SetParamType(Data::TParamType Value) noexcept {
    if (Value == FParamType) return;
    FParamType = Value;
    Changed();
  }
  const Sys::String& Name() const noexcept { return FName; }
  // A name in the buffer the parameter holds is the same name: nothing
  // changes (a statement run again hands the names it was built with).
  void SetName(const Sys::String& Value) {
    if (Value.Data() == FName.Data()) return;
    FName = Value;
    Changed();
  }
  TMetaColumn* MetaColumn() const noexcept { return FMetaColumn; }

  // The value, made null of the data type on first read; data type 0
  // raises "Unsupported data type for the %s parameter: %s".
  TFRValue* Value() { return GetValue(); }
  TFRValue* GetValue();
  // Assigns Value into the parameter's own value (converted by type).
  void SetValue(const TFRValue* Value);
  // Data type, direction, name and value of Source (not its column). A
  // source whose value was never made leaves this value as it is.
  void Assign(const TFRParam* Source);

 private:
  friend class TFRParams;
  // Tells the list that this parameter changed.
  void Changed() noexcept;
  TFRParams* FCollection;
  DataTypeCode FDataType = 0;
  Data::TParamType FParamType = Data::TParamType::ptUnknown;
  Sys::String FName;
  TFRValue* FValue = nullptr;
  TMetaColumn* FMetaColumn = nullptr;
};

// The owning list of a statement's parameters.
class TFRParams : public Sys::TObject {
  SYS_CLASS(TFRParams, Sys::TObject)
 public:
  TFRParams() noexcept;
  ~TFRParams() override;
  TFRParams(const TFRParams&) = delete;
  TFRParams& operator=(const TFRParams&) = delete;

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  // The parameter at Index; outside the list the list index error.
  TFRParam* Items(int Index) const {
    if (Index < 0 || Index >= Count()) RaiseIndex();
    return FItems[static_cast<std::size_t>(Index)];
  }
  TFRParam* GetParam(int Index) const { return Items(Index); }
  // Assigns Value into the parameter at Index.
  void SetItem(int Index, const TFRParam* Value);
  TFRParam* Add();
  TFRParam* Insert(int Index);
  void Clear();
  // Nil empties the list; else a copy of Source's parameters.
  void Assign(const TFRParams* Source);

  // A parameter for one mapped attribute (others raise the invalid type
  // cast error and add nothing): its column, the column's data type (the attribute's when
  // 0), ParamType and the name of the kind's prefix and the attribute's
  // index.
  TFRParam* AddFrom(TMetaAttribute* Attribute, TParamKind ParamKind, Data::TParamType ParamType);
  TFRParam* AddFrom(TMetaAttribute* Attribute, const TFRValue* Value, TParamKind ParamKind, Data::TParamType ParamType);
  void AddFrom(const TMetaAttributeList* Attributes, TParamKind ParamKind, Data::TParamType ParamType);
  // Equal counts are asserted before anything is added.
  void AddFrom(const TMetaAttributeList* Attributes, const TFRValues* Values, TParamKind ParamKind,
               Data::TParamType ParamType);
  // Clear, then input parameters.
  void LoadFrom(const TMetaAttributeList* Attributes, TParamKind ParamKind);
  void LoadFrom(const TMetaAttributeList* Attributes, const TFRValues* Values, TParamKind ParamKind);
  // Value i into parameter i; equal counts asserted.
  void LoadValues(const TFRValues* Values);

  // A stamp that no other state of any list ever had: taken anew whenever
  // a parameter is added or removed or one of them is renamed, retyped or
  // given another direction (values do not count). A command that kept
  // what it found for the list (its own parameters, their types) knows by
  // one comparison that it still holds.
  uint64_t ChangeStamp() const noexcept { return FChangeStamp; }

 private:
  friend class TFRParam;
  [[noreturn]] static void RaiseIndex();
  void Changed() noexcept;
  std::vector<TFRParam*> FItems;
  uint64_t FChangeStamp;
};

}  // namespace Ferrin
