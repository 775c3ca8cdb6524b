// SQL parameters: a statement's parameters as TFRParam items of a TFRParams
// collection. Each parameter has a name (without marker), a direction and a
// data type code, and a typed nullable value box made on first read.
//
// This is the part of the unit that the provider framework needs; the
// generation of parameters from meta attributes joins it with the keys.
#pragma once

#include <vector>

#include "Data.Params.h"
#include "Ferrin.Types.h"
#include "Sys.Object.h"

namespace Ferrin {

class TFRValue;
class TFRParams;

class TFRParam : public Sys::TObject {
  SYS_CLASS(TFRParam, Sys::TObject)
 public:
  explicit TFRParam(TFRParams* ACollection = nullptr) : FCollection(ACollection) {}
  ~TFRParam() override;
  TFRParam(const TFRParam&) = delete;
  TFRParam& operator=(const TFRParam&) = delete;

  TFRParams* Collection() const noexcept { return FCollection; }
  DataTypeCode DataType() const noexcept { return FDataType; }
  // A different code drops the value; the next read makes a null one.
  void SetDataType(DataTypeCode Value);
  Data::TParamType ParamType() const noexcept { return FParamType; }
  void SetParamType(Data::TParamType Value) noexcept { FParamType = Value; }
  const Sys::String& Name() const noexcept { return FName; }
  void SetName(const Sys::String& Value) { FName = Value; }

  // The value, made as a nullable box of the data type on first read. Data
  // type 0 raises EValueException "Unsupported data type for the %s
  // parameter: %s" (name, "dbUnknown").
  TFRValue* Value() { return GetValue(); }
  TFRValue* GetValue();
  // Assigns Value into this parameter's value (converting).
  void SetValue(const TFRValue* Value);
  // Whether the value box exists (reading Value makes it).
  bool HasValueBox() const noexcept { return FValue != nullptr; }

 private:
  TFRParams* FCollection;
  DataTypeCode FDataType = DataTypes::Unknown;
  Data::TParamType FParamType = Data::TParamType::ptUnknown;
  Sys::String FName;
  TFRValue* FValue = nullptr;
};

// The owning collection of a statement's parameters.
class TFRParams : public Sys::TObject {
  SYS_CLASS_FACTORY(TFRParams, Sys::TObject)
 public:
  TFRParams() = default;
  ~TFRParams() override;
  TFRParams(const TFRParams&) = delete;
  TFRParams& operator=(const TFRParams&) = delete;

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  // Raises the list index error out of range.
  TFRParam* Items(int Index) const;
  TFRParam* operator[](int Index) const { return Items(Index); }
  TFRParam* Add();
  void Clear();

 private:
  std::vector<TFRParam*> FItems;
};

}  // namespace Ferrin
