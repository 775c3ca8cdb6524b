// The meta model: what the library maps. A model holds tables with their
// columns, the mapped meta types (one per entity class), the unmapped meta
// types (one per shape of ad-hoc query result), associations and functions.
// Every meta object descends from TMetaData and sits in named lists that
// look names up without regard to ASCII case. All models of the process are
// kept in one global list, so a meta type can be found from an entity class.
//
// Life of a meta object: it is made with Sys::Make. The constructor only
// fills the object; the after-construction step (Initialize) files it in its
// owner's list, so a list never sees a half-built object. A duplicate name
// raises out of that step, Make then deletes the object, and the owner's
// list is as it was. Destructors take the object out of its owner's list
// and tolerate objects whose construction stopped half way. An owning list
// detaches each child before freeing it.
//
// Calls up into later layers (the database contexts of a model, the
// meta-entity records of plain object classes) go through the ports at the
// end of this header.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Ferrin.Types.h"
#include "Sys.Object.h"

namespace Sys {
class Exception;
class Variant;
}
namespace Ferrin {

class TValueUpdater;
using TValueUpdaterClass = const TValueUpdater*;
class TStrKeyDictionary;
class TMetaEntity;
class TFRValue;
class IFRCursor;
class ISQLStatement;
class TSQLDialect;

class TMetaModel;
class TMetaTable;
class TUnmappedMetaTable;
class TMetaColumn;
class TMetaFunction;
class TMetaParameter;
class TMetaType;
class TMappedMetaType;
class TUnmappedMetaType;
class TComplexMetaType;
class TMetaAttribute;
class TMappedAttribute;
class TComplexMetaAttribute;
class TMetaKey;
class TMetaKeyGenerator;
class TMetaTypeInheritance;
class TMetaAssociationOneToOne;
class TMappedMetaTypeList;
class TUnmappedMetaTypeList;
class TMetaAttributeList;

namespace Detail {
struct TMetaIndex;
}

// The texts of the meta model's errors.
namespace MetaDataMsg {
inline constexpr const char16_t* SNameDuplicated = u"The name is duplicated\r\nMeta data: %s\r\nName: %s";
inline constexpr const char16_t* SNotFoundByName = u"Meta data is not found\r\nMeta data: %s\r\nName: %s";
inline constexpr const char16_t* SNotFoundByClass = u"Meta data is not found\r\nMeta data: %s\r\nEntity class: %s";
inline constexpr const char16_t* SNotFoundByDataType = u"Meta data is not found\r\nMeta data: %s\r\nData type: %s";
inline constexpr const char16_t* SNotFoundByMappedName =
    u"Meta data is not found\r\nMeta data: %s\r\nMapped name: %s";
inline constexpr const char16_t* SMetaTypeNotFoundByTable = u"Meta-type is not found\r\nTable class: %s";
inline constexpr const char16_t* SGUIDNotGenerated = u"GUID cannot be generated";
inline constexpr const char16_t* SNotInherited = u" is not inherited from ";
inline constexpr const char16_t* SCannotRegisterEntityClass = u"and cannot be registred as EntityClass for ";
inline constexpr const char16_t* SMetaTypeSuffix = u" meta type.";
inline constexpr const char16_t* SNoMetaEntity = u"Can not find meta entity information for the %s class";
inline constexpr const char16_t* SUnmappedTableName = u"UNMAPPED_TYPES";
inline constexpr const char16_t* SMetaDataDuplicated = u"Meta data is duplicated\r\nMeta data: %s\r\nName: %s";
inline constexpr const char16_t* SAssociationInvalid = u"Association is invalid\r\nMeta data: %s\r\nName: %s";
inline constexpr const char16_t* SAttributeCountDiffers =
    u"Association has different attribute count\r\n%s attribute count: %s\r\n%s attribute count: %s";
inline constexpr const char16_t* SDiscriminatorNotDefined = u"Discriminator is not defined";
inline constexpr const char16_t* SBaseWithoutInheritance = u"The base meta type takes no part in an inheritance";
inline constexpr const char16_t* SAttributeOfLiveType =
    u"An attribute with a value cannot be added to a meta type that has entities\r\nMeta type: %s\r\nAttribute: %s";
inline constexpr const char16_t* SCounterConflict =
    u"The counter %s.%s met a concurrent update at each of %d tries; no key was drawn\r\n%s";
inline constexpr const char16_t* SCounterPassedOver = u"The update of the counter passed over a counter row";
inline constexpr const char16_t* SKeyGeneratorStatementsNotInstalled =
    u"The statements of the key generators are not installed";
inline constexpr const char16_t* SSharedColumnTypesDiffer =
    u"Attributes of one table-per-hierarchy inheritance map a column with different data types\r\nColumn: "
    u"%s.%s\r\nAttribute: %s.%s (%s)\r\nAttribute: %s.%s (%s)";
inline constexpr const char16_t* SOwnColumnRefused =
    u"An attribute of a table-per-hierarchy inheritance cannot map a column other than its base attribute's\r\n"
    u"Attribute: %s.%s\r\nColumn: %s\r\nBase attribute's column: %s\r\n%s";
inline constexpr const char16_t* SOwnColumnNotInTable = u"The column is not in the table";
inline constexpr const char16_t* SOwnColumnOfKey = u"The base attribute belongs to the key";
inline constexpr const char16_t* SOwnColumnOfDiscriminator = u"The base attribute is the discriminator";
}  // namespace MetaDataMsg

enum class TMemberKind : uint8_t { mkUnmapped, mkScalar, mkComplexType, mkReference, mkCollection };
enum class TAutoSync : uint8_t { asNever, asOnInsert, asOnUpdate, asAlways };
enum class TDefaultExpressionType : uint8_t { etScalar, etExpression, etQuery, etCustom };
enum class TGeneratorType : uint8_t { gtIdentity, gtTable, gtTableHiLo, gtSequence, gtSequenceHiLo, gtGuid, gtCustom };
enum class TGeneratorFires : uint8_t { gfOnCreate, gfOnInsert };
enum class TInheritanceKind : uint8_t { ikTablePerType, ikTablePerHierarchy };
enum class TAssociationKind : uint8_t { akOneToOne, akOneToMany, akManyToMany };
enum class TSaveRule : uint8_t { srNone, srCascade };
enum class TDeleteRule : uint8_t { drNone, drCascade, drRestrict, drNoAction, drSetNull, drSetDefault };

using TMetaAttributeArray = std::vector<TMetaAttribute*>;
using TMetaTypeArray = std::vector<TMetaType*>;

// ------------------------------------------------------------------ TMetaData

// Base of every meta object: a name and the simple name (links keep only
// the part after the last "." there).
class TMetaData : public Sys::TObject {
  SYS_CLASS(TMetaData, Sys::TObject)
 public:
  explicit TMetaData(const Sys::String& AName) : FName(AName), FSimpleName(AName) {}
  TMetaData(const TMetaData&) = delete;
  TMetaData& operator=(const TMetaData&) = delete;

  const Sys::String& Name() const noexcept { return FName; }
  const Sys::String& SimpleName() const noexcept { return FSimpleName; }

  // Runs Initialize once, after the most derived constructor.
  void AfterConstruction() override;

 protected:
  // Where a meta object files itself in its owner's list. Empty here.
  virtual void Initialize() {}

  Sys::String FName;
  Sys::String FSimpleName;
};

// ------------------------------------------------------------------ TMetaList

// A named list of meta objects in insertion order, keyed by the upper-cased
// name. An owning list frees its objects when cleared or destroyed.
class TMetaList : public Sys::TObject {
  SYS_CLASS(TMetaList, Sys::TObject)
 public:
  explicit TMetaList(bool NeedFreeItems) noexcept : FNeedFreeItems(NeedFreeItems) {}
  ~TMetaList() override;
  TMetaList(const TMetaList&) = delete;
  TMetaList& operator=(const TMetaList&) = delete;

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  bool NeedFreeItems() const noexcept { return FNeedFreeItems; }

  // -1 for an empty name; else the first entry whose stored name equals the
  // upper-cased Name.
  int IndexOfName(const Sys::String& Name) const;
  int IndexOfObject(const TMetaData* Item) const noexcept;
  // Appends under the upper-cased name; a name already present raises
  // "The name is duplicated" (no raising class) and adds nothing. Empty
  // names never clash.
  void Add(TMetaData* Item);
  // Takes the entry holding Item out (without freeing it); absent items are
  // ignored.
  void Remove(const TMetaData* Item) noexcept;
  // Owning: frees the objects from the last to the first, each taken out of
  // the list before it is freed. Then empties the list.
  void Clear();
  void Exchange(int Index1, int Index2);
  TMetaData* Find(const Sys::String& Name) const;
  // The object at Index; out of range raises the list index error. Inline:
  // a row's values are reached through their attributes' lists.
  TMetaData* GetItem(int Index) const {
    if (static_cast<std::size_t>(static_cast<unsigned>(Index)) >= FItems.size()) [[unlikely]]
      RaiseIndexError(Index);
    return FItems[static_cast<std::size_t>(Index)].second;
  }

 protected:
  // Adds under the upper-cased name without the duplicate check.
  void AddUnchecked(TMetaData* Item);
  [[noreturn]] static void RaiseIndexError(int Index);
  void SetNeedFreeItems(bool Value) noexcept { FNeedFreeItems = Value; }
  // Find, or raises "Meta data is not found" naming ItemClassName.
  TMetaData* GetNamed(const Sys::String& Name, const char16_t* ItemClassName) const;

  std::vector<std::pair<Sys::String, TMetaData*>> FItems;
  bool FNeedFreeItems;
};

// The typed face of a named list: Items, Find and Get answer T. ItemName is
// the class name that Get's error reports.
template <class T, const char16_t* ItemName, class Base = TMetaList>
class TTypedMetaList : public Base {
 public:
  using Base::Base;
  T* Items(int Index) const { return static_cast<T*>(this->GetItem(Index)); }
  T* Find(const Sys::String& Name) const { return static_cast<T*>(TMetaList::Find(Name)); }
  T* Get(const Sys::String& Name) const { return static_cast<T*>(this->GetNamed(Name, ItemName)); }
};

namespace MetaClassNames {
inline constexpr char16_t MetaModel[] = u"TMetaModel";
inline constexpr char16_t MetaTable[] = u"TMetaTable";
inline constexpr char16_t MetaColumn[] = u"TMetaColumn";
inline constexpr char16_t MappedMetaType[] = u"TMappedMetaType";
inline constexpr char16_t UnmappedMetaType[] = u"TUnmappedMetaType";
inline constexpr char16_t MetaAttribute[] = u"TMetaAttribute";
inline constexpr char16_t ComplexMetaAttribute[] = u"TComplexMetaAttribute";
inline constexpr char16_t MetaFunction[] = u"TMetaFunction";
inline constexpr char16_t MetaParameter[] = u"TMetaParameter";
inline constexpr char16_t MetaReference[] = u"TMetaReference";
inline constexpr char16_t MetaCollection[] = u"TMetaCollection";
}  // namespace MetaClassNames

namespace Detail {
// The model registry's lock: it guards the global model list, every
// model's mapped-type list as types are filed and taken out, a mapped
// type's entity class, and the numbering of positions (TMetaIndex). A leaf:
// taken under any other lock, it takes none.
Sys::TCriticalSection& ModelRegistryLock() noexcept;
}  // namespace Detail

// The global list of all models (owning). Safe for concurrent use: every
// member below holds the model registry's lock, so threads may build,
// look up and free models at once. A model or type it answers stays valid
// while the model's owner keeps it (a model is freed only by the code
// that made it, or at shut-down); a position from Count or an index may
// name another model by the time it is used. Reach the list only through
// these members: the base list's own would pass the lock by.
class TMetaModelList : public TTypedMetaList<TMetaModel, MetaClassNames::MetaModel> {
  SYS_CLASS(TMetaModelList, TMetaList)
 public:
  TMetaModelList() noexcept : TTypedMetaList(true) {}
  ~TMetaModelList() override { Clear(); }

  int Count() const;
  int IndexOfName(const Sys::String& Name) const;
  int IndexOfObject(const TMetaData* Item) const;
  // A name already present raises "The name is duplicated" and adds nothing.
  void Add(TMetaModel* Item);
  void Remove(const TMetaData* Item) noexcept;
  // Frees the models, last first, each taken out under the lock and freed
  // outside it (a model going away tells its database contexts).
  void Clear();
  TMetaModel* GetItem(int Index) const;
  TMetaModel* Items(int Index) const { return GetItem(Index); }
  TMetaModel* Find(const Sys::String& Name) const;
  // Find, or raises "Meta data is not found" naming TMetaModel.
  TMetaModel* Get(const Sys::String& Name) const;
  // The first mapped meta type, over the models in list order, whose entity
  // class is exactly EntityClass; nil when none.
  TMappedMetaType* FindMetaType(Sys::TClass EntityClass) const;
  // The same; raises "Meta data is not found ... Entity class" when none.
  TMappedMetaType* GetMetaType(Sys::TClass EntityClass) const;

 private:
  using TMetaList::Exchange;
};

// The model's tables; Unmapped is the table of the unmapped meta types.
class TMetaTableList : public TTypedMetaList<TMetaTable, MetaClassNames::MetaTable> {
  SYS_CLASS(TMetaTableList, TMetaList)
  friend class TMetaModel;

 public:
  using TTypedMetaList::TTypedMetaList;
  ~TMetaTableList() override { Clear(); }
  TUnmappedMetaTable* Unmapped() const noexcept { return FUnmappedMetaTable; }

 private:
  TUnmappedMetaTable* FUnmappedMetaTable = nullptr;
};

class TMetaColumnList : public TTypedMetaList<TMetaColumn, MetaClassNames::MetaColumn> {
  SYS_CLASS(TMetaColumnList, TMetaList)
 public:
  using TTypedMetaList::TTypedMetaList;
  ~TMetaColumnList() override { Clear(); }
  // Clear, then every (name, column) entry of Source in order; the list
  // keeps its own ownership flag.
  void Assign(const TMetaColumnList* Source);
};

class TMetaFunctionList : public TTypedMetaList<TMetaFunction, MetaClassNames::MetaFunction> {
  SYS_CLASS(TMetaFunctionList, TMetaList)
 public:
  using TTypedMetaList::TTypedMetaList;
  ~TMetaFunctionList() override { Clear(); }
};

class TMetaParameterList : public TTypedMetaList<TMetaParameter, MetaClassNames::MetaParameter> {
  SYS_CLASS(TMetaParameterList, TMetaList)
 public:
  using TTypedMetaList::TTypedMetaList;
  ~TMetaParameterList() override { Clear(); }
};

class TMetaAssociation;

// The model's associations (owning). Associations have no names; a second
// association between the same types with the same link names is refused
// ("Meta data is duplicated").
class TMetaAssociationList : public TMetaList {
  SYS_CLASS(TMetaAssociationList, TMetaList)
 public:
  using TMetaList::TMetaList;
  ~TMetaAssociationList() override { Clear(); }
  TMetaAssociation* Items(int Index) const;
  // CheckDuplicate, then appends.
  void Add(TMetaAssociation* Item);
  // Raises "Meta data is duplicated" when an association in the list joins
  // the same target types by links of the same names.
  void CheckDuplicate(const TMetaAssociation* Item) const;
};

class TMetaLink;
class TMetaReference;
class TMetaCollection;
class TMetaAssociation;

// A list of the links held by one meta type (its Owner). It starts not
// owning its links; an association that files a link into it makes it
// owning.
class TOwnedMetaList : public TMetaList {
  SYS_CLASS(TOwnedMetaList, TMetaList)
  friend class TMetaAssociation;

 public:
  TOwnedMetaList(TMetaType* Owner, bool NeedFreeItems) noexcept : TMetaList(NeedFreeItems), FOwner(Owner) {}
  ~TOwnedMetaList() override { Clear(); }
  TMetaType* Owner() const noexcept { return FOwner; }

  // Each link's cached index := its position.
  virtual void UpdateIndexes();
  // Each link's cached index := -1.
  virtual void ResetIndexes();

 protected:
  // The link of that name, else the one named owner name + "." + Name.
  TMetaLink* FindLink(const Sys::String& Name) const;

 private:
  TMetaType* FOwner;
};

class TMetaReferenceList : public TOwnedMetaList {
  SYS_CLASS(TMetaReferenceList, TOwnedMetaList)
 public:
  using TOwnedMetaList::TOwnedMetaList;
  TMetaReference* Items(int Index) const;
  TMetaReference* Find(const Sys::String& Name) const;
  // Raises "Meta data is not found" with "TMetaReference".
  TMetaReference* Get(const Sys::String& Name) const;
};

class TMetaCollectionList : public TOwnedMetaList {
  SYS_CLASS(TMetaCollectionList, TOwnedMetaList)
 public:
  using TOwnedMetaList::TOwnedMetaList;
  TMetaCollection* Items(int Index) const;
  TMetaCollection* Find(const Sys::String& Name) const;
  // Raises "Meta data is not found" with "TMetaCollection".
  TMetaCollection* Get(const Sys::String& Name) const;
};

// The references of a mapped type, with the one-to-many and one-to-one
// references sorted out when the indexes are numbered (nil before).
class TMappedMetaReferenceList : public TMetaReferenceList {
  SYS_CLASS(TMappedMetaReferenceList, TMetaReferenceList)
 public:
  using TMetaReferenceList::TMetaReferenceList;
  ~TMappedMetaReferenceList() override;
  void UpdateIndexes() override;
  void ResetIndexes() override;
  TMetaReferenceList* OneToManyReferences() const noexcept { return FOneToManyReferences; }
  TMetaReferenceList* OneToOneReferences() const noexcept { return FOneToOneReferences; }

 private:
  TMetaReferenceList* FOneToManyReferences = nullptr;
  TMetaReferenceList* FOneToOneReferences = nullptr;
};

class TMappedMetaCollectionList : public TMetaCollectionList {
  SYS_CLASS(TMappedMetaCollectionList, TMetaCollectionList)
 public:
  using TMetaCollectionList::TMetaCollectionList;
  ~TMappedMetaCollectionList() override;
  void UpdateIndexes() override;
  void ResetIndexes() override;
  TMetaCollectionList* OneToManyCollections() const noexcept { return FOneToManyCollections; }
  TMetaCollectionList* ManyToManyCollections() const noexcept { return FManyToManyCollections; }

 private:
  TMetaCollectionList* FOneToManyCollections = nullptr;
  TMetaCollectionList* FManyToManyCollections = nullptr;
};

// --------------------------------------------------------- unit operations

// The global model list, created (owning) on the first call.
TMetaModelList* GetMetaModelList();
// Frees the global list and every model still in it.
void FinalizeMetaDataUnit() noexcept;

TMetaAttributeArray ToMetaAttributeArray(TMetaAttribute* Attribute);
TMetaAttributeArray ToMetaAttributeArray(std::initializer_list<TMetaAttribute*> Attributes);
// The dictionary's values in its order; its value type must be Object (an
// assertion otherwise).
TMetaAttributeArray ToMetaAttributeArray(const TStrKeyDictionary* Attributes);
TMetaAttributeArray ToMetaAttributeArray(const TMetaAttributeList* Attributes);

// A new GUID as braced upper-case text; "GUID cannot be generated" when
// the platform cannot make one.
Sys::String NewGUIDString();

// ------------------------------------------------------------------ TMetaModel

class TMetaModel : public TMetaData {
  SYS_CLASS(TMetaModel, TMetaData)
  friend struct Detail::TMetaIndex;

 public:
  // Creates the lists and the unmapped table. The model enters the global
  // list after construction (a second model of the name raises "The name is
  // duplicated"); a code-built model adds its content in its own
  // constructor.
  explicit TMetaModel(const Sys::String& AName);
  // Tells the database contexts of the model (through the port), leaves the
  // global list and frees functions, associations, mapped types, unmapped
  // types and tables, in this order.
  ~TMetaModel() override;

  // The position in the global list, numbered for all models on the first
  // request after -1 (under the model registry's lock).
  int Index();
  bool AllowNullableString() const noexcept { return FAllowNullableString; }
  bool AllowNullableBytes() const noexcept { return FAllowNullableBytes; }
  TMetaTableList* MetaTables() const noexcept { return FMetaTables; }
  TMappedMetaTypeList* MetaTypes() const noexcept { return FMetaTypes; }
  TUnmappedMetaTypeList* UnmappedMetaTypes() const noexcept { return FUnmappedMetaTypes; }
  TMetaAssociationList* MetaAssociations() const noexcept { return FMetaAssociations; }
  TMetaFunctionList* MetaFunctions() const noexcept { return FMetaFunctions; }
  // MetaTypes()->Get(Name).
  TMappedMetaType* GetMetaType(const Sys::String& Name) const;
  TMappedMetaType* MetaType(const Sys::String& Name) const { return GetMetaType(Name); }

 protected:
  void Initialize() override;

  std::atomic<int> FIndex{-1};
  bool FAllowNullableString = false;
  bool FAllowNullableBytes = false;

 private:
  TMetaTableList* FMetaTables = nullptr;
  TMappedMetaTypeList* FMetaTypes = nullptr;
  TUnmappedMetaTypeList* FUnmappedMetaTypes = nullptr;
  TMetaAssociationList* FMetaAssociations = nullptr;
  TMetaFunctionList* FMetaFunctions = nullptr;
};

// ------------------------------------------------------------------ TMetaTable

// The class reference of tables: its virtual constructor Create(AModel,
// AName) makes a table of the referenced class (filed in AModel's tables).
using TMetaTableMeta = Sys::TMetaclass<TMetaTable, TMetaModel*, const Sys::String&>;
using TMetaTableClass = const TMetaTableMeta*;

class TMetaTable : public TMetaData {
  SYS_CLASS_META(TMetaTable, TMetaData, TMetaTableMeta)
  friend struct Detail::TMetaIndex;

 public:
  TMetaTable(TMetaModel* AModel, const Sys::String& AName);
  // Frees the columns and leaves the model's table list.
  ~TMetaTable() override;

  TMetaModel* Model() const noexcept { return FMetaModel; }
  TMetaColumnList* MetaColumns() const noexcept { return FMetaColumns; }
  int Index();
  // The root meta type of the first mapped type that maps this table,
  // found on the first request; nil when none maps it.
  TMetaType* RootMetaType();
  // Forgets the cached root meta type when it is Value (a meta type going
  // away).
  void ForgetRootMetaType(const TMetaType* Value) noexcept {
    TMetaType* expected = const_cast<TMetaType*>(Value);
    FRootMetaType.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  }
  void SetRootMetaType(TMetaType* Value) noexcept { FRootMetaType.store(Value, std::memory_order_release); }

  virtual TMetaType* FindRootMetaType();

 protected:
  void Initialize() override;

 private:
  TMetaModel* FMetaModel;
  TMetaColumnList* FMetaColumns = nullptr;
  // Found by whichever thread asks first; the unmapped table's is set by
  // each new unmapped type.
  std::atomic<TMetaType*> FRootMetaType{nullptr};
  std::atomic<int> FIndex{-1};
};

// The table "UNMAPPED_TYPES" of every model, which carries the model's
// unmapped meta types.
class TUnmappedMetaTable : public TMetaTable {
  SYS_CLASS(TUnmappedMetaTable, TMetaTable)
 public:
  explicit TUnmappedMetaTable(TMetaModel* AModel);
  // Through a class reference: a table of the given name.
  using inherited::inherited;
  // The first unmapped meta type of the model on this table.
  TMetaType* FindRootMetaType() override;
};

// ----------------------------------------------------------------- TMetaColumn

class TMetaColumn : public TMetaData {
  SYS_CLASS(TMetaColumn, TMetaData)
  friend struct Detail::TMetaIndex;

 public:
  TMetaColumn(TMetaTable* AMetaTable, const Sys::String& AName);
  TMetaColumn(TMetaTable* AMetaTable, DataTypeCode ADataType, const Sys::String& AName);
  TMetaColumn(TMetaTable* AMetaTable, DataTypeCode ADataType, const Sys::String& AName, int32_t ALength);
  TMetaColumn(TMetaTable* AMetaTable, DataTypeCode ADataType, const Sys::String& AName, int32_t APrecision,
              int32_t AScale);
  ~TMetaColumn() override;

  TMetaTable* MetaTable() const noexcept { return FMetaTable; }
  int Index();
  DataTypeCode DataType() const noexcept { return FDataType; }
  // Length, or the precision when a precision was given.
  int32_t Lenght() const noexcept { return FLength; }
  int32_t Scale() const noexcept { return FScale; }

 protected:
  void Initialize() override;

 private:
  TMetaTable* FMetaTable;
  std::atomic<int> FIndex{-1};
  DataTypeCode FDataType = 0;
  int32_t FLength = 0;
  int32_t FScale = 0;
};

// ------------------------------------------------------ functions, parameters

class TMetaFunction : public TMetaData {
  SYS_CLASS(TMetaFunction, TMetaData)
 public:
  TMetaFunction(TMetaModel* AMetaModel, const Sys::String& AName);
  ~TMetaFunction() override;

  TMetaModel* MetaModel() const noexcept { return FMetaModel; }
  TMetaParameterList* MetaParameters() const noexcept { return FMetaParameters; }
  TMetaParameter* ResultMetaParameter() const noexcept { return FResultMetaParameter; }
  const Sys::String& MappedName() const noexcept { return FMappedName; }

 protected:
  void Initialize() override;

 private:
  TMetaModel* FMetaModel;
  TMetaParameterList* FMetaParameters = nullptr;
  TMetaParameter* FResultMetaParameter = nullptr;
  Sys::String FMappedName;
};

// A parameter is filed in no list by its own construction.
class TMetaParameter : public TMetaData {
  SYS_CLASS(TMetaParameter, TMetaData)
 public:
  TMetaParameter(TMetaFunction* AMetaFunction, const Sys::String& AName)
      : TMetaData(AName), FMetaFunction(AMetaFunction) {}

  TMetaFunction* MetaFunction() const noexcept { return FMetaFunction; }
  const Sys::String& MappedName() const noexcept { return FMappedName; }
  DataTypeCode DataType() const noexcept { return FDataType; }
  const Sys::String& DBType() const noexcept { return FDBType; }

 private:
  TMetaFunction* FMetaFunction;
  Sys::String FMappedName;
  DataTypeCode FDataType = 0;
  Sys::String FDBType;
};

// ------------------------------------------------------------------ meta types

// Describes one column of a query result; unmapped meta types are built
// from, and shared by, arrays of these.
struct TMetaAttributeDesc {
  Sys::String Name{};
  Sys::String AliasName{};
  Sys::String RealName{};
  DataTypeCode DataType = 0;
  int32_t Lenght = 0;
  int32_t Scale = 0;
};
using TMetaAttributeDescs = std::vector<TMetaAttributeDesc>;

class TMetaAttributeList;
class TComplexMetaAttributeList;

// One kind of entity: its attributes laid out one after the other in the
// entity's record buffer, its references and collections.
class TMetaType : public TMetaData {
  SYS_CLASS(TMetaType, TMetaData)
 public:
  TMetaType(TMetaModel* AMetaModel, TMetaTable* AMetaTable, const Sys::String& AName, DataTypeCode ADataType);
  ~TMetaType() override;

  // Makes the reference and collection lists, then Initialize.
  void AfterConstruction() override;

  TMetaModel* Model() const noexcept { return FMetaModel; }
  TMetaTable* MetaTable() const noexcept { return FMetaTable; }
  DataTypeCode DataType() const noexcept { return FDataType; }
  int32_t DataSize() const noexcept { return FDataSize; }
  bool AllowCaching() const noexcept { return FAllowCaching; }
  void SetAllowCaching(bool Value) noexcept { FAllowCaching = Value; }
  TMetaAttributeList* MetaAttributes() const noexcept { return FMetaAttributes; }
  TComplexMetaAttributeList* ComplexMetaAttributes() const noexcept { return FComplexMetaAttributes; }
  TMetaReferenceList* MetaReferences() const noexcept { return FMetaReferences; }
  TMetaCollectionList* MetaCollections() const noexcept { return FMetaCollections; }

  // False for nil, else InternalEqualTo.
  bool EqualTo(const TMetaType* MetaType) const;
  // Lays the attributes out again: each offset is the sum of the sizes
  // before it; DataSize is the total. For builders that add attributes to a
  // type after it was made.
  void ComputeLayout() noexcept;
  // A block derived from the layout that every buffer-owning entity of the
  // type shares (made by the entity attribute tables, allocated with
  // ::operator new): nil until one is set and after ComputeLayout. Every
  // block set stays until the type goes, as entities made earlier keep
  // pointing into it.
  void* EntityLayout() const noexcept { return FEntityLayout.load(std::memory_order_acquire); }
  void SetEntityLayout(void* Block);
  // What a new entity of the type may receive when it is marked new (the
  // initial values' own bits, see Ferrin.Cache.InitialValues.cpp) above
  // the generator shape version it was found at; 0 until first asked.
  // Readers on several threads may fill it at once and find the same
  // answer while the models stand still.
  uint64_t InitialValueFacts() const noexcept { return FInitialValueFacts.load(std::memory_order_acquire); }
  void SetInitialValueFacts(uint64_t Value) const noexcept {
    FInitialValueFacts.store(Value, std::memory_order_release);
  }
  // The entities of the type alive now, counted by the entities
  // themselves. Each holds its values in a record laid out for the
  // attributes the type had when it was made, so no attribute with a value
  // joins the type while any lives.
  bool HasEntities() const noexcept { return FEntities.load(std::memory_order_acquire) > 0; }
  void EntityMade() noexcept { FEntities.fetch_add(1, std::memory_order_relaxed); }
  void EntityGone() noexcept { FEntities.fetch_sub(1, std::memory_order_release); }

 protected:
  // Lays the attributes out: each offset is the sum of the sizes before it;
  // DataSize is the total.
  void Initialize() override;
  // The reference and collection lists come from the virtual factories,
  // which a C++ constructor cannot reach: the after-construction step makes
  // them first.
  void CreateLinkLists();
  virtual TMetaReferenceList* CreateMetaReferenceList();
  virtual TMetaCollectionList* CreateMetaCollectionList();
  // As many attributes, each EqualTo the other's at the same position.
  virtual bool InternalEqualTo(const TMetaType* MetaType) const;

  TMetaModel* FMetaModel;
  TMetaTable* FMetaTable;
  DataTypeCode FDataType;
  int32_t FDataSize = 0;
  bool FAllowCaching = true;
  TMetaAttributeList* FMetaAttributes = nullptr;
  TComplexMetaAttributeList* FComplexMetaAttributes = nullptr;
  TMetaReferenceList* FMetaReferences = nullptr;
  TMetaCollectionList* FMetaCollections = nullptr;

 private:
  std::atomic<void*> FEntityLayout{nullptr};
  std::vector<void*> FEntityLayouts;
  Sys::TCriticalSection FEntityLayoutLock;
  mutable std::atomic<uint64_t> FInitialValueFacts{0};
  std::atomic<int64_t> FEntities{0};
};

class TMetaKeyGeneratorList;

// A meta type that maps a table and an entity class. A code-built type
// derives from it and creates its attributes and generators in
// CreateMetaAttributes and its key in CreateMetaKey; both run after the
// constructor, before the type is laid out and filed in its model.
class TMappedMetaType : public TMetaType {
  SYS_CLASS(TMappedMetaType, TMetaType)
  friend struct Detail::TMetaIndex;
  friend class TMetaKey;
  friend class TMetaTypeInheritance;

 public:
  TMappedMetaType(TMetaModel* AModel, TMetaTable* ATable, const Sys::String& AName, Sys::TClass AEntityClass);
  // Leaves the model's mapped types, frees the inheritance, the generators
  // and the key.
  ~TMappedMetaType() override;

  // RegisterEntityClass, CreateMetaAttributes, CreateMetaKey, AfterCreate,
  // then Initialize.
  void AfterConstruction() override;

  virtual TMetaKey* GetMetaKey() const { return FMetaKey; }
  TMetaKey* MetaKey() const { return GetMetaKey(); }
  TMetaKeyGeneratorList* KeyGenerators() const noexcept { return FMetaKeyGenerators; }
  Sys::TClass EntityClass() const noexcept { return FEntityClass; }
  Sys::TClass OriginalEntityClass() const noexcept { return FOriginalEntityClass; }
  TMetaEntity* MetaEntity() const noexcept { return FMetaEntity; }
  void SetMetaEntity(TMetaEntity* Value) noexcept { FMetaEntity = Value; }
  TMetaTypeInheritance* Inheritance() const noexcept { return FInheritance; }
  int Index();

  // Makes AEntityClass (a descendant of the class the type was created
  // with) the class instantiated for the type's entities; nil is ignored.
  void RegisterEntityClass(Sys::TClass AEntityClass);
  // True for ARootType itself and for the types below it in its hierarchy.
  bool DerivedFrom(const TMappedMetaType* ARootType) const;

 protected:
  void Initialize() override;
  TMetaReferenceList* CreateMetaReferenceList() override;
  TMetaCollectionList* CreateMetaCollectionList() override;
  // With an inheritance, the other type may have more attributes.
  bool InternalEqualTo(const TMetaType* MetaType) const override;
  virtual void CreateMetaAttributes() {}
  virtual void CreateMetaKey() {}
  virtual void AfterCreate() {}

  // For model builders that set an attribute's facts after creating it.
  static void SetAttributeAutoSync(TMetaAttribute* Attribute, TAutoSync Value);
  static void SetAttributeDefaultExpressionType(TMetaAttribute* Attribute, TDefaultExpressionType Value);

 private:
  TMetaKey* FMetaKey = nullptr;
  TMetaKeyGeneratorList* FMetaKeyGenerators = nullptr;
  Sys::TClass FOriginalEntityClass;
  Sys::TClass FEntityClass = nullptr;
  TMetaEntity* FMetaEntity = nullptr;
  TMetaTypeInheritance* FInheritance = nullptr;
  std::atomic<int> FIndex{-1};
};

// The shape of an ad-hoc query result; lives in the model's unmapped table.
class TUnmappedMetaType : public TMetaType {
  SYS_CLASS(TUnmappedMetaType, TMetaType)
 public:
  // A type of one data type, without attributes.
  TUnmappedMetaType(TMetaModel* AModel, const Sys::String& AName, DataTypeCode ADataType);
  // A type with one unmapped attribute per descriptor: named by AliasName,
  // mapped to Name, nullable, with the descriptor's length and scale.
  TUnmappedMetaType(TMetaModel* AModel, const Sys::String& AName, const TMetaAttributeDescs& AMetaAttributeDescs);
  ~TUnmappedMetaType() override;

  int DataTypeCount() const noexcept { return static_cast<int>(FMetaAttributeDescs.size()); }
  DataTypeCode DataTypes(int Index) const;
  const TMetaAttributeDescs& MetaAttributeDescs() const noexcept { return FMetaAttributeDescs; }

 protected:
  // The layout, then files the type in the model's unmapped types and makes
  // it the root meta type of its table.
  void Initialize() override;

 private:
  TMetaAttributeDescs FMetaAttributeDescs;
};

// A meta type nested in another.
class TComplexMetaType : public TMetaType {
  SYS_CLASS(TComplexMetaType, TMetaType)
 public:
  using TMetaType::TMetaType;
  TMetaType* MetaType() const noexcept { return FMetaType; }

 private:
  TMetaType* FMetaType = nullptr;
};

class TMappedMetaTypeList : public TTypedMetaList<TMappedMetaType, MetaClassNames::MappedMetaType> {
  SYS_CLASS(TMappedMetaTypeList, TMetaList)
 public:
  using TTypedMetaList::TTypedMetaList;
  ~TMappedMetaTypeList() override { Clear(); }
  using TTypedMetaList::Find;
  using TTypedMetaList::Get;
  TMappedMetaType* Find(DataTypeCode DataType) const;
  // Raises "Meta data is not found ... Data type" ("Invalid" above 33).
  TMappedMetaType* Get(DataTypeCode DataType) const;
  // Exactly the class, no inheritance test.
  TMappedMetaType* Find(Sys::TClass EntityClass) const;
  TMappedMetaType* Get(Sys::TClass EntityClass) const;
  // Raises "Meta-type is not found\r\nTable class: %s" when no type maps
  // the table.
  TMappedMetaType* GetByTable(const TMetaTable* MetaTable) const;
};

// A model's unmapped types. Queries on any thread add to it, so the members
// below hold the list's own lock, a leaf: Get makes a new type under it
// (which takes no other lock) and files it before another thread can ask
// for the same shape. Types stay until the model goes.
class TUnmappedMetaTypeList : public TTypedMetaList<TUnmappedMetaType, MetaClassNames::UnmappedMetaType> {
  SYS_CLASS(TUnmappedMetaTypeList, TMetaList)
  friend class TUnmappedMetaType;
  friend class TUnmappedMetaTable;

 public:
  TUnmappedMetaTypeList(TMetaModel* AModel, bool ANeedFreeItems) noexcept
      : TTypedMetaList(ANeedFreeItems), FMetaModel(AModel) {}
  ~TUnmappedMetaTypeList() override { Clear(); }
  int Count() const;
  TUnmappedMetaType* Items(int Index) const;
  TUnmappedMetaType* Find(const Sys::String& Name) const;
  TUnmappedMetaType* Get(const Sys::String& Name) const;
  // The first type with as many attributes as descriptors and, position by
  // position, the descriptor's data type, length and scale, the alias as
  // the attribute's name and the name as its mapped name.
  TUnmappedMetaType* Find(const TMetaAttributeDescs& MetaAttributeDescs) const;
  // Find, else a new type named by a new GUID: one type per result shape.
  TUnmappedMetaType* Get(const TMetaAttributeDescs& MetaAttributeDescs) const;

 private:
  TUnmappedMetaType* FindShape(const TMetaAttributeDescs& MetaAttributeDescs) const;

  TMetaModel* FMetaModel;
  mutable Sys::TCriticalSection FLock;
};

// -------------------------------------------------------------- meta attributes


// A member of a meta type: attribute, complex attribute or link.
class TMetaDataMember : public TMetaData {
  SYS_CLASS(TMetaDataMember, TMetaData)
 public:
  TMetaDataMember(TMetaType* AMetaType, const Sys::String& AName, TMemberKind AMemberKind)
      : TMetaData(AName), FMetaType(AMetaType), FMemberKind(AMemberKind) {}
  TMetaType* MetaType() const noexcept { return FMetaType; }
  TMemberKind MemberKind() const noexcept { return FMemberKind; }

 protected:
  TMetaType* FMetaType;
  TMemberKind FMemberKind;
};

// The facts of a new attribute beyond its type, name and data type, named
// at the call so that texts, flags and sizes cannot trade places:
//   Sys::Make<TMappedAttribute>(type, u"Dname", DataTypes::String,
//                               TMetaAttributeArgs{.MappedName = u"DNAME", .CanBeNull = true, .Length = 14});
struct TMetaAttributeArgs {
  Sys::String MappedName{};
  bool CanBeNull = false;
  bool ReadOnly = false;
  int32_t Length = NotGiven;  // length or precision
  int32_t Scale = NotGiven;
  Sys::String DefaultValue{};
  Sys::String ServerDataType{};
  bool Unique = false;
  // Not given: True exactly when the model allows nullable strings or
  // nullable bytes.
  std::optional<bool> NullableType{};
};

class TMetaAttributeValidator;

// One scalar member of a meta type: data type, slot in the record buffer,
// nullability, length and scale, and the updater of its storage.
class TMetaAttribute : public TMetaDataMember {
  SYS_CLASS(TMetaAttribute, TMetaDataMember)
  friend struct Detail::TMetaIndex;
  friend class TMetaType;
  friend class TMappedMetaType;

 public:
  // Leaves its type's attribute list.
  ~TMetaAttribute() override;

  // Numbered on first read (inline: every access to an entity's value
  // through its wrapper asks it).
  int Index() {
    const int index = FIndex.load(std::memory_order_acquire);
    return index != -1 ? index : NumberIndex();
  }
  DataTypeCode DataType() const noexcept { return FDataType; }
  int32_t DataSize() const noexcept { return FDataSize; }
  int32_t DataOffset() const noexcept { return FDataOffset; }
  bool CanBeNull() const noexcept { return FCanBeNull; }
  int32_t Lenght() const noexcept { return FLength; }
  int32_t Scale() const noexcept { return FScale; }
  bool IsReadOnly() const noexcept { return FReadOnly; }
  TMetaAttribute* BaseAttribute() const noexcept { return FBaseAttribute; }
  // Whether it stands for its base attribute's column: it has a base
  // attribute, and maps the same column or one of another table (a
  // table-per-type base's). An attribute of its base attribute's name on
  // another column of the table its hierarchy shares is an attribute of its
  // own: selects carry its column and rows read it there.
  bool InheritsColumn() const;
  TMetaAttributeValidator* Validator() const noexcept { return FValidator; }
  TAutoSync AutoSync() const noexcept { return FAutoSync; }
  TValueUpdaterClass ValueUpdater() const noexcept { return FValueUpdater; }
  bool NullableType() const noexcept { return FNullableType; }
  bool IsUnique() const noexcept { return FIsUnique; }
  const Sys::String& ServerDataType() const noexcept { return FServerDataType; }
  TDefaultExpressionType DefaultExpressionType() const noexcept { return FDefaultExpressionType; }
  const Sys::String& DefaultExpression() const noexcept { return FDefaultExpression; }
  bool IsDiscriminator() const noexcept { return FIsDiscriminator; }
  void SetIsDiscriminator(bool Value) noexcept { FIsDiscriminator = Value; }
  // A discriminator's value for its own type (model builders).
  void SetDefaultExpression(const Sys::String& Value);

  Sys::String MappedName() const { return GetMappedName(); }
  // The default text converted by data type (bad text gives zero).
  Sys::Variant DefaultValue() const;
  // Hash of type name + "__" + mapped name as 8 hex digits, made once.
  const Sys::String& Alias();
  // Cached on first read: one of the key's attributes of a mapped type.
  bool IsPrimaryKey() { return FIsPrimaryKey.Get([this] { return FindIsPrimaryKey(); }); }
  // Cached on first read: among the opposite link's attributes of one of
  // the mapped type's references (a foreign key on this side).
  bool IsReference();
  // Cached on first read: among the opposite link's attributes of one of
  // the mapped type's collections (an attribute that children refer to).
  bool IsCollection();
  // Remembered until the generators or the inheritance of any model change.
  TMetaKeyGenerator* KeyGenerator() const;
  bool HasKeyGenerator() const { return KeyGenerator() != nullptr; }

  // Same data type, exactly equal mapped name, same length and scale.
  bool EqualTo(const TMetaAttribute* Attribute) const;

 protected:
  // The designated form: everything given, the base attribute included.
  TMetaAttribute(TMetaType* AMetaType, TMetaAttribute* ABaseAttribute, const Sys::String& AName,
                 DataTypeCode ADataType, const TMetaAttributeArgs& AArgs);
  // The base attribute is the one of the same name in the base type of a
  // mapped type's inheritance.
  TMetaAttribute(TMetaType* AMetaType, const Sys::String& AName, DataTypeCode ADataType,
                 const TMetaAttributeArgs& AArgs);

  // Files the attribute in its type's attribute list; raises
  // EMetaDataException (SAttributeOfLiveType) for an attribute with a
  // value while the type has entities.
  void Initialize() override;
  virtual Sys::String GetMappedName() const = 0;

 private:
  static TMetaAttribute* InheritedAttribute(TMetaType* AMetaType, const Sys::String& AName);
  TMetaKeyGenerator* FindKeyGenerator() const;
  bool FindIsPrimaryKey();
  int NumberIndex();

  std::atomic<int> FIndex{-1};
  DataTypeCode FDataType;
  int32_t FDataSize = 0;
  int32_t FDataOffset = 0;
  bool FCanBeNull;
  int32_t FLength;
  int32_t FScale;
  bool FReadOnly;
  // A yes/no answer found on first read. Threads that query one model at
  // once may each find it; they store the same answer, so a plain atomic
  // byte serves (unknown until then).
  class TFoundFlag {
   public:
    template <class F>
    bool Get(F Find) {
      int8_t v = FValue.load(std::memory_order_relaxed);
      if (v < 0) {
        v = Find() ? 1 : 0;
        FValue.store(v, std::memory_order_relaxed);
      }
      return v != 0;
    }

   private:
    std::atomic<int8_t> FValue{-1};
  };
  TFoundFlag FIsPrimaryKey;
  TFoundFlag FIsReferenceKey;
  TFoundFlag FIsCollectionKey;
  TMetaAttribute* FBaseAttribute;
  TMetaAttributeValidator* FValidator = nullptr;
  bool FIsDiscriminator = false;
  TAutoSync FAutoSync = TAutoSync::asNever;
  TValueUpdaterClass FValueUpdater = nullptr;
  bool FNullableType;
  bool FIsUnique;
  Sys::String FServerDataType;
  TDefaultExpressionType FDefaultExpressionType = TDefaultExpressionType::etScalar;
  // Made once, by whichever thread asks first; never changed after.
  Sys::String FAlias;
  std::once_flag FAliasOnce;
  // KeyGenerator's answer and the generator list shape version it holds for
  // (0: none yet). Readers on several threads may fill it at once; they
  // find the same answer while the model stands still.
  mutable std::atomic<TMetaKeyGenerator*> FKeyGenerator{nullptr};
  mutable std::atomic<uint64_t> FKeyGeneratorShape{0};

 protected:
  Sys::String FDefaultExpression;
};

// An attribute that maps a column of its type's table. The column is found
// from the declared name when the type is initialised.
class TMappedAttribute : public TMetaAttribute {
  SYS_CLASS(TMappedAttribute, TMetaAttribute)
 public:
  TMappedAttribute(TMetaType* AMetaType, TMetaAttribute* ABaseAttribute, const Sys::String& AName,
                   DataTypeCode ADataType, const TMetaAttributeArgs& AArgs);
  TMappedAttribute(TMetaType* AMetaType, const Sys::String& AName, DataTypeCode ADataType,
                   const TMetaAttributeArgs& AArgs);
  // The common positional form; the flag must be a bool.
  TMappedAttribute(TMetaType* AMetaType, const Sys::String& AName, DataTypeCode ADataType,
                   const Sys::String& AMappedName, std::same_as<bool> auto ACanBeNull)
      : TMappedAttribute(AMetaType, AName, ADataType, TMetaAttributeArgs{.MappedName = AMappedName, .CanBeNull = ACanBeNull}) {}

  TMetaColumn* MetaColumn() const noexcept { return FMetaColumn; }
  const Sys::String& DeclaredMappedName() const noexcept { return FMappedName; }
  // The column of the type's table, or along the base attributes' tables;
  // "Meta data is not found" with "TMetaColumn" when none has it.
  void ResolveMetaColumn(const Sys::String& AMappedName);
  void ResolveMetaColumn() { ResolveMetaColumn(FMappedName); }
  // The attributes of its table-per-hierarchy family (the root's, then each
  // derived type's in the order of the root's derived types) that map its
  // column, itself among them; only itself outside such a family. A select
  // of the family carries a column once, under the name of the first of
  // these it lists (or under FamilyFieldName), and every one of them reads
  // it there.
  TMetaAttributeArray SharedColumnAttributes();
  // The name under which every select of its table-per-hierarchy family
  // carries its column, when attributes of the family on that column and
  // on another one share a name (the column clashes): the name of the
  // column's first attribute in the root's select order, unless a clashing
  // column before it took that name; then that name followed by the first
  // number (1, 2, ...) that names neither an attribute of the family nor a
  // clashing column before it. Empty when its column does not clash (a
  // select names it by an attribute on it, and each of them finds it under
  // its own name or the first's) and outside such a family.
  Sys::String FamilyFieldName();

 protected:
  // The column's name (the declared name until the column is resolved).
  Sys::String GetMappedName() const override;

 private:
  Sys::String FMappedName;
  TMetaColumn* FMetaColumn = nullptr;
};

// An attribute of a query result, carrying the result column's name.
class TUnMappedAttribute : public TMetaAttribute {
  SYS_CLASS(TUnMappedAttribute, TMetaAttribute)
 public:
  TUnMappedAttribute(TMetaType* AMetaType, const Sys::String& AName, DataTypeCode ADataType,
                     const TMetaAttributeArgs& AArgs);
  TUnMappedAttribute(TMetaType* AMetaType, const Sys::String& AName, DataTypeCode ADataType,
                     const Sys::String& AMappedName, std::same_as<bool> auto ACanBeNull)
      : TUnMappedAttribute(AMetaType, AName, ADataType, TMetaAttributeArgs{.MappedName = AMappedName, .CanBeNull = ACanBeNull}) {}

 protected:
  Sys::String GetMappedName() const override { return FMappedName; }

 private:
  Sys::String FMappedName;
};

class TMetaAttributeList : public TTypedMetaList<TMetaAttribute, MetaClassNames::MetaAttribute> {
  SYS_CLASS(TMetaAttributeList, TMetaList)
 public:
  using TTypedMetaList::TTypedMetaList;
  ~TMetaAttributeList() override { Clear(); }
  // The first mapped attribute whose declared mapped name equals
  // MappedName, both upper-cased; nil when none.
  TMappedAttribute* FindByMappedName(const Sys::String& MappedName) const;
  // Raises "Meta data is not found ... Mapped name" when none.
  TMappedAttribute* GetByMappedName(const Sys::String& MappedName) const;
  // Clear, not owning, every entry of Source.
  void Assign(const TMetaAttributeList* Source);
  // Clear, not owning, each attribute under its upper-cased name without
  // the duplicate check.
  void Assign(const TMetaAttributeArray& Source);
};

// A list of attributes that never owns them.
class TMetaAttributes : public TMetaAttributeList {
  SYS_CLASS(TMetaAttributes, TMetaAttributeList)
 public:
  TMetaAttributes() noexcept : TMetaAttributeList(false) {}
  void Add(TMetaAttribute* Item) { TMetaList::Add(Item); }
  void Remove(TMetaAttribute* Item) noexcept { TMetaList::Remove(Item); }
};

class TComplexMetaAttribute : public TMetaDataMember {
  SYS_CLASS(TComplexMetaAttribute, TMetaDataMember)
 public:
  TComplexMetaAttribute(TComplexMetaType* AMetaType, const Sys::String& AName, TComplexMetaType* AComplexMetaType);
  TComplexMetaType* ComplexMetaType() const noexcept { return FComplexMetaType; }

 private:
  TComplexMetaType* FComplexMetaType;
};

class TComplexMetaAttributeList
    : public TTypedMetaList<TComplexMetaAttribute, MetaClassNames::ComplexMetaAttribute> {
  SYS_CLASS(TComplexMetaAttributeList, TMetaList)
 public:
  using TTypedMetaList::TTypedMetaList;
  ~TComplexMetaAttributeList() override { Clear(); }
};

// Checks of an attribute's values: an expression, a format and bounds
// (NotGiven when absent).
class TMetaAttributeValidator : public Sys::TObject {
  SYS_CLASS(TMetaAttributeValidator, Sys::TObject)
 public:
  TMetaAttributeValidator(TMetaAttribute* AMetaAttribute, const Sys::String& AExpressionStr);
  TMetaAttributeValidator(TMetaAttribute* AMetaAttribute, const Sys::String& AExpressionStr,
                          const Sys::String& AFormat, const Sys::Variant& AMinValue, const Sys::Variant& AMaxValue);
  ~TMetaAttributeValidator() override;

  TMetaAttribute* MetaAttribute() const noexcept { return FMetaAttribute; }
  const Sys::String& ExpressionStr() const noexcept { return FExpressionStr; }
  const Sys::String& Format() const noexcept { return FFormat; }
  const Sys::Variant& MinValue() const noexcept { return *FMinValue; }
  const Sys::Variant& MaxValue() const noexcept { return *FMaxValue; }

 private:
  TMetaAttribute* FMetaAttribute;
  Sys::String FExpressionStr;
  Sys::String FFormat;
  Sys::Variant* FMinValue;
  Sys::Variant* FMaxValue;
};

// ------------------------------------------------------------------- keys

// The attributes that identify a mapped type's entities, in key order. The
// type owns its key.
class TMetaKey : public TMetaData {
  SYS_CLASS(TMetaKey, TMetaData)
 public:
  // Adds the attributes in order (a repeated name raises "The name is
  // duplicated") and becomes AMetaType's key.
  TMetaKey(TMappedMetaType* AMetaType, const Sys::String& AName, const TMetaAttributeArray& AMetaAttributeArray);
  ~TMetaKey() override;

  TMappedMetaType* MetaType() const noexcept { return FMetaType; }
  TMetaAttributeList* MetaAttributes() const noexcept { return FMetaAttributes; }

 protected:
  void Initialize() override;

 private:
  TMappedMetaType* FMetaType;
  TMetaAttributeList* FMetaAttributes;
  TMetaAttributeArray FPendingAttributes;  // filed by Initialize
};

// What a key generator needs of the context that runs it: the dialect that
// writes its statements and the connection that runs them. The contexts
// implement it; tests implement it over a plain connection.
class IKeyGeneratorContext {
 public:
  virtual const TSQLDialect* GetDialect() = 0;
  // Opens Statement (text and parameters) and answers the cursor over its
  // rows.
  virtual Sys::Ref<IFRCursor> ExecuteCursor(const Sys::Ref<ISQLStatement>& Statement) = 0;
  // Runs SQL text without parameters.
  virtual void ExecuteSQL(const Sys::String& SQL) = 0;
  // The connection's open transaction: 0 when none is open, else a number
  // no other transaction of the process has had.
  virtual uint64_t OpenTransaction() = 0;
  // A transaction of the generator's own, started only while none is open.
  virtual void StartTransaction() = 0;
  virtual void CommitTransaction() = 0;
  virtual void RollbackTransaction() = 0;

 protected:
  ~IKeyGeneratorContext() = default;
};

class THiMetaKeyGenerator;

// The statements the key generators run through their context, written in
// its dialect and read through its cursors: the generators' logic (blocks,
// transactions, tries) stays here, the SQL lies with the providers, whose
// unit installs them at start-up. One process-wide set, set once.
class IKeyGeneratorStatements {
 public:
  // The maximum of Attribute's column over MetaType's rows (0 for null);
  // nothing when there is no row.
  virtual std::optional<int64_t> MaxValue(IKeyGeneratorContext* Context, TMappedMetaType* MetaType,
                                          TMetaAttribute* Attribute) = 0;
  // The next value of Sequence in Value (0 for null, nothing for no row);
  // false when the dialect has no sequences.
  virtual bool SequenceValue(IKeyGeneratorContext* Context, const Sys::String& Sequence,
                             std::optional<int64_t>& Value) = 0;
  // The counter's value (the maximum over its rows), read to the end;
  // nothing when the row is missing. A text that is no number raises.
  virtual std::optional<int64_t> CounterValue(IKeyGeneratorContext* Context,
                                              const THiMetaKeyGenerator& Counter) = 0;
  // Makes the missing counter row with 0.
  virtual void InsertCounter(IKeyGeneratorContext* Context, const THiMetaKeyGenerator& Counter) = 0;
  // Raises the counter by one and answers the value this update left, read
  // in its transaction; nothing when the update did not write every
  // counter row.
  virtual std::optional<int64_t> DrawCounter(IKeyGeneratorContext* Context,
                                             const THiMetaKeyGenerator& Counter) = 0;
  // Whether Error is the database refusing an update of a row that a
  // concurrent transaction changed (the draw is tried again).
  virtual bool IsUpdateConflict(IKeyGeneratorContext* Context, const Sys::Exception& Error) = 0;
  // Whether Error is the database rolling the whole transaction back to
  // break a deadlock (a draw in a transaction of its own is tried again).
  virtual bool IsDeadlock(IKeyGeneratorContext* Context, const Sys::Exception& Error) = 0;

 protected:
  ~IKeyGeneratorStatements() = default;
};
void SetKeyGeneratorStatements(IKeyGeneratorStatements* Statements) noexcept;
IKeyGeneratorStatements* KeyGeneratorStatements() noexcept;

// Produces new values for one attribute. A generator without a parent
// files itself in its attribute's mapped type; the kinds of generation are
// descendants. A generator is shared by every context of its model, so
// each generation runs under the generator's own lock: two sessions never
// interleave inside one generator.
class TMetaKeyGenerator : public TMetaData {
  SYS_CLASS(TMetaKeyGenerator, TMetaData)
 public:
  ~TMetaKeyGenerator() override;

  TMetaModel* MetaModel() const noexcept { return FMetaModel; }
  TMetaKeyGenerator* Parent() const noexcept { return FParent; }
  TMetaAttribute* MetaAttribute() const noexcept { return FMetaAttribute; }
  TGeneratorType GeneratorType() const noexcept { return FGeneratorType; }
  TGeneratorFires GeneratorFires() const noexcept { return FGeneratorFires; }

  // InternalGenerate under the generator's lock; True when a value was
  // produced. Value is made by CreateValue when nil (the caller owns it).
  virtual bool Generate(IKeyGeneratorContext* Context, TFRValue*& Value);
  // When Value is nil: a GUID value for a GUID generator, else a plain
  // value of the attribute's data type (Int64 for a generator without
  // attribute). An existing Value is kept.
  void CreateValue(TFRValue*& Value) const;

 protected:
  TMetaKeyGenerator(TMetaModel* AMetaModel, TMetaKeyGenerator* AParent, const Sys::String& AName,
                    TMetaAttribute* AMetaAttribute, TGeneratorType AGeneratorType, TGeneratorFires AGeneratorFires);
  void Initialize() override;
  // No value here.
  virtual bool InternalGenerate(IKeyGeneratorContext* Context, TFRValue*& Value);
  // The installed statements; SKeyGeneratorStatementsNotInstalled when
  // there are none.
  IKeyGeneratorStatements& Statements() const;

  Sys::TCriticalSection FLock;

 private:
  TMappedMetaType* RegisteredIn() const;

  TMetaModel* FMetaModel;
  TMetaKeyGenerator* FParent;
  TMetaAttribute* FMetaAttribute;
  TGeneratorType FGeneratorType;
  TGeneratorFires FGeneratorFires;
};

// Values come from an identity column, read back by the insert; it never
// generates by itself and always fires on insert.
class TIdentityMetaKeyGenerator : public TMetaKeyGenerator {
  SYS_CLASS(TIdentityMetaKeyGenerator, TMetaKeyGenerator)
 public:
  TIdentityMetaKeyGenerator(TMetaModel* AMetaModel, const Sys::String& AName, TMetaAttribute* AMetaAttribute);
};

// The column's maximum plus one. Values issued are remembered (the
// high-water mark), so entities made before any of them is saved, in one
// session or in several, never get the same value.
class TTableMetaKeyGenerator : public TMetaKeyGenerator {
  SYS_CLASS(TTableMetaKeyGenerator, TMetaKeyGenerator)
 public:
  TTableMetaKeyGenerator(TMetaModel* AMetaModel, const Sys::String& AName, TMetaAttribute* AMetaAttribute,
                         TGeneratorFires AGeneratorFires);

 protected:
  bool InternalGenerate(IKeyGeneratorContext* Context, TFRValue*& Value) override;

 private:
  std::optional<int64_t> FLast;
};

// The next value of a database sequence.
class TSequenceMetaKeyGenerator : public TMetaKeyGenerator {
  SYS_CLASS(TSequenceMetaKeyGenerator, TMetaKeyGenerator)
 public:
  TSequenceMetaKeyGenerator(TMetaModel* AMetaModel, const Sys::String& AName, const Sys::String& ASequenceName,
                            TMetaAttribute* AMetaAttribute, TGeneratorFires AGeneratorFires);
  // The inner generator of a sequence high/low generator (AParent).
  TSequenceMetaKeyGenerator(TMetaModel* AMetaModel, TMetaKeyGenerator* AParent, const Sys::String& AName,
                            const Sys::String& ASequenceName, TMetaAttribute* AMetaAttribute,
                            TGeneratorFires AGeneratorFires);
  const Sys::String& SequenceName() const noexcept { return FSequenceName; }

 protected:
  bool InternalGenerate(IKeyGeneratorContext* Context, TFRValue*& Value) override;

 private:
  Sys::String FSequenceName;
};

// The counter row of a table high/low generator: the value column of the
// row whose key field holds the key field value, increased by one on the
// database and read back; a missing row is created. Table, column and key
// field are names of the model; the key field value is SQL text written
// unchanged. Several processes may share the row: the update locks it until
// its transaction ends, so no two of them read the same value.
class THiMetaKeyGenerator : public TMetaKeyGenerator {
  SYS_CLASS(THiMetaKeyGenerator, TMetaKeyGenerator)
 public:
  THiMetaKeyGenerator(TMetaModel* AMetaModel, TMetaKeyGenerator* AParent, const Sys::String& ATable,
                      const Sys::String& AColumn, const Sys::String& AKeyField, const Sys::String& AKeyFieldValue,
                      TMetaAttribute* AMetaAttribute, TGeneratorFires AGeneratorFires);
  // Without the generator's lock: the database orders the draws, and a
  // draw waiting for the row lock of another connection's transaction must
  // not hold up this process's draws on that connection.
  bool Generate(IKeyGeneratorContext* Context, TFRValue*& Value) override;
  const Sys::String& Table() const noexcept { return FTable; }
  const Sys::String& Column() const noexcept { return FColumn; }
  const Sys::String& KeyField() const noexcept { return FKeyField; }
  const Sys::String& KeyFieldValue() const noexcept { return FKeyFieldValue; }

 protected:
  bool InternalGenerate(IKeyGeneratorContext* Context, TFRValue*& Value) override;

 private:
  Sys::String FTable, FColumn, FKeyField, FKeyFieldValue;
};

// High/low: an inner generator yields a high value once per MaxLo values;
// the values are (high - 1) * MaxLo + 1 ... high * MaxLo. The block is
// handed out under the generator's lock; the high value is fetched outside
// it. A block fetched inside a transaction the generator did not open is
// used only inside that transaction: should it roll back, the counter
// goes back and another session would be given the same block.
class THiLoGenerator : public TMetaKeyGenerator {
  SYS_CLASS(THiLoGenerator, TMetaKeyGenerator)
 public:
  ~THiLoGenerator() override;
  int64_t MaxLo() const noexcept { return FMaxLo; }
  bool Generate(IKeyGeneratorContext* Context, TFRValue*& Value) override;

 protected:
  // The derived constructor makes the inner generator (owned).
  THiLoGenerator(TMetaModel* AMetaModel, const Sys::String& AName, TMetaAttribute* AMetaAttribute, int64_t AMaxLo,
                 TGeneratorType AGeneratorType, TGeneratorFires AGeneratorFires);
  TMetaKeyGenerator* FGenerator = nullptr;

 private:
  int64_t FLo, FHi = 0, FMaxLo;
  // The open transaction the block was fetched in (0: none, or its own).
  uint64_t FBlockTransaction = 0;
};

class TSequenceHiLoMetaKeyGenerator : public THiLoGenerator {
  SYS_CLASS(TSequenceHiLoMetaKeyGenerator, THiLoGenerator)
 public:
  TSequenceHiLoMetaKeyGenerator(TMetaModel* AMetaModel, const Sys::String& AName, const Sys::String& ASequenceName,
                                int64_t AMaxLo, TMetaAttribute* AMetaAttribute, TGeneratorFires AGeneratorFires);
  const Sys::String& SequenceName() const;
};

class TTableHiLoMetaKeyGenerator : public THiLoGenerator {
  SYS_CLASS(TTableHiLoMetaKeyGenerator, THiLoGenerator)
 public:
  TTableHiLoMetaKeyGenerator(TMetaModel* AMetaModel, const Sys::String& AName, const Sys::String& ATable,
                             const Sys::String& AColumn, const Sys::String& AKeyField,
                             const Sys::String& AKeyFieldValue, int64_t AMaxLo, TMetaAttribute* AMetaAttribute,
                             TGeneratorFires AGeneratorFires);
  ~TTableHiLoMetaKeyGenerator() override;
  const Sys::String& Table() const noexcept { return FTable; }
  const Sys::String& Column() const noexcept { return FColumn; }
  const Sys::String& KeyFieldName() const noexcept { return FKeyFieldName; }
  // The key field value as a string Variant.
  const Sys::Variant& KeyFieldValue() const noexcept { return *FKeyFieldValue; }

 private:
  Sys::String FTable, FColumn, FKeyFieldName;
  Sys::Variant* FKeyFieldValue = nullptr;
};

// A new GUID. The string format is kept for the caller; the value is a
// GUID value whatever it says.
class TGuidMetaKeyGenerator : public TMetaKeyGenerator {
  SYS_CLASS(TGuidMetaKeyGenerator, TMetaKeyGenerator)
 public:
  TGuidMetaKeyGenerator(TMetaModel* AMetaModel, const Sys::String& AName, TMetaAttribute* AMetaAttribute,
                        const Sys::String& AStringFormat, TGeneratorFires AGeneratorFires);
  const Sys::String& StringFormat() const noexcept { return FStringFormat; }

 protected:
  bool InternalGenerate(IKeyGeneratorContext* Context, TFRValue*& Value) override;

 private:
  Sys::String FStringFormat;
};

// Values come from the application: the database context calls its
// generator event instead of Generate, which produces nothing.
class TCustomMetaKeyGenerator : public TMetaKeyGenerator {
  SYS_CLASS(TCustomMetaKeyGenerator, TMetaKeyGenerator)
 public:
  TCustomMetaKeyGenerator(TMetaModel* AMetaModel, const Sys::String& AName, TMetaAttribute* AMetaAttribute,
                          TGeneratorFires AGeneratorFires);
};

class TMetaKeyGeneratorList : public TMetaList {
  SYS_CLASS(TMetaKeyGeneratorList, TMetaList)
 public:
  using TMetaList::TMetaList;
  ~TMetaKeyGeneratorList() override { Clear(); }
  TMetaKeyGenerator* Items(int Index) const { return static_cast<TMetaKeyGenerator*>(GetItem(Index)); }

  // The list's changes move the shape version (below).
  void Add(TMetaData* Item) {
    TMetaList::Add(Item);
    ShapeChanged();
  }
  void Remove(const TMetaData* Item) noexcept {
    TMetaList::Remove(Item);
    ShapeChanged();
  }
  void Clear() {
    TMetaList::Clear();
    ShapeChanged();
  }
  void Exchange(int Index1, int Index2) {
    TMetaList::Exchange(Index1, Index2);
    ShapeChanged();
  }

  // Grows with every change that can move a generator to another attribute
  // in any model: a generator list's entries, a type's inheritance, an
  // attribute's base. An attribute remembers its generator together with
  // the version it was found at. It also grows with the other facts kept
  // against it: an attribute coming or going, its default, its column and
  // its synchronization, on which a meta type's initial-value facts
  // (TMetaType::InitialValueFacts) and a database context's insert plans
  // depend.
  static uint64_t ShapeVersion() noexcept { return FShapeVersion.load(std::memory_order_acquire); }
  static void ShapeChanged() noexcept { FShapeVersion.fetch_add(1, std::memory_order_acq_rel); }

 private:
  static inline std::atomic<uint64_t> FShapeVersion{1};
};

// ------------------------------------------------------------- inheritance

// The place of a mapped type in a hierarchy: its base, the root and the
// types below it. The mapped type owns it.
class TMetaTypeInheritance : public Sys::TObject {
  SYS_CLASS(TMetaTypeInheritance, Sys::TObject)
 public:
  // ABaseMetaType, when given, must carry its own inheritance (an assertion
  // otherwise). After construction the new type joins the derived lists of
  // the base and every ancestor above it, and AMetaType->Inheritance() is
  // this object. In a table per hierarchy, an attribute of the type that
  // maps a column another type of the hierarchy maps with another data type
  // is refused ("Attributes of one table-per-hierarchy inheritance map a
  // column with different data types"), here when its column is resolved
  // already, else when the type is initialised.
  TMetaTypeInheritance(TMappedMetaType* AMetaType, TMappedMetaType* ABaseMetaType, TInheritanceKind AKind);
  ~TMetaTypeInheritance() override;
  void AfterConstruction() override;

  TMappedMetaType* MetaType() const noexcept { return FMetaType; }
  TMappedMetaType* BaseMetaType() const noexcept { return FBaseMetaType; }
  TMappedMetaType* RootMetaType() const noexcept { return FRootMetaType; }
  TMappedMetaTypeList* DerivedMetaTypes() const noexcept { return FDerivedMetaTypes; }
  TMappedMetaTypeList* AllDerivedMetaTypes() const noexcept { return FAllDerivedMetaTypes; }
  TInheritanceKind Kind() const noexcept { return FKind; }
  bool IsRoot() const noexcept { return FRootMetaType == FMetaType; }
  // Takes the type out of the derived lists of its base and of every
  // ancestor above it: a type whose making failed leaves no trace there.
  void LeaveHierarchy() noexcept;

 private:
  TMappedMetaType* FMetaType;
  TMappedMetaType* FBaseMetaType;
  TMappedMetaType* FRootMetaType;
  TMappedMetaTypeList* FDerivedMetaTypes = nullptr;
  TMappedMetaTypeList* FAllDerivedMetaTypes = nullptr;
  TInheritanceKind FKind;
};


// Table per hierarchy: the types share the root's table; the discriminator
// attribute tells the rows apart.
class TMetaTypeInheritanceTPH : public TMetaTypeInheritance {
  SYS_CLASS(TMetaTypeInheritanceTPH, TMetaTypeInheritance)
 public:
  // ADiscriminator must be given ("Discriminator is not defined").
  TMetaTypeInheritanceTPH(TMappedMetaType* AMetaType, TMappedMetaType* ABaseType, TMetaAttribute* ADiscriminator);
  TMetaAttribute* Discriminator() const noexcept { return FDiscriminator; }

 private:
  TMetaAttribute* FDiscriminator;
};

// Table per type: each type has its own table joined one-to-one to its
// base type's. The two links of that association leave the types'
// reference lists and belong to this object.
class TMetaTypeInheritanceTPT : public TMetaTypeInheritance {
  SYS_CLASS(TMetaTypeInheritanceTPT, TMetaTypeInheritance)
 public:
  TMetaTypeInheritanceTPT(TMappedMetaType* AMetaType, TMappedMetaType* ABaseMetaType,
                          TMetaAssociationOneToOne* AMetaAssociation);
  ~TMetaTypeInheritanceTPT() override;
  void AfterConstruction() override;

  TMetaAssociationOneToOne* MetaAssociation() const noexcept { return FMetaAssociation; }
  TMetaLink* ParentLink() const noexcept { return FParentLink; }
  TMetaLink* ChildLink() const noexcept { return FChildLink; }

 private:
  TMetaAssociationOneToOne* FMetaAssociation;
  TMetaLink* FParentLink = nullptr;
  TMetaLink* FChildLink = nullptr;
};

// ------------------------------------------------------------------- links

// One end of an association, held by one meta type (the holder, which is
// OppositeLink()->MetaType()) and reaching the entities of MetaType(). Its
// name is qualified with the holder ("Emp.Dept"); SimpleName is the part
// after the last ".".
class TMetaLink : public TMetaDataMember {
  SYS_CLASS(TMetaLink, TMetaDataMember)
  friend class TOwnedMetaList;
  friend class TMetaAssociation;
  friend class TMetaAssociationManyToMany;

 public:
  ~TMetaLink() override;
  // Files the join attributes (a repeated name raises "The name is
  // duplicated"), then Initialize.
  void AfterConstruction() override;

  TMetaAssociation* MetaAssociation() const noexcept { return FMetaAssociation; }
  // The target side's join attributes.
  TMetaAttributeList* MetaAttributes() const noexcept { return FMetaAttributes; }
  // Cached on first read: any join attribute can be null.
  bool CanBeNull();
  int Index() { return GetIndex(); }
  // Raise "Association is invalid" for a link its association does not know.
  TMetaLink* OppositeLink() const;
  TMetaLink* JunctionLink() const;
  bool ToParent() const noexcept;
  bool ToChild() const noexcept;

 protected:
  TMetaLink(TMetaAssociation* AMetaAssociation, const Sys::String& AName, TMetaType* AMetaType,
            const TMetaAttributeArray& AMetaAttributeArray, TMemberKind AMemberKind);
  // Numbers the holder's list of links of this kind when -1.
  virtual int GetIndex() = 0;

  std::atomic<int> FIndex{-1};

 private:
  TMetaAssociation* FMetaAssociation;
  TMetaAttributeList* FMetaAttributes;
  TMetaAttributeArray FPendingAttributes;
  std::optional<bool> FCanBeNull;
};

class TMetaReference : public TMetaLink {
  SYS_CLASS(TMetaReference, TMetaLink)
 public:
  TMetaReference(TMetaAssociation* AMetaAssociation, const Sys::String& AName, TMetaType* AMetaType,
                 const TMetaAttributeArray& AMetaAttributeArray)
      : TMetaLink(AMetaAssociation, AName, AMetaType, AMetaAttributeArray, TMemberKind::mkReference) {}

 protected:
  int GetIndex() override;
};

class TMetaCollection : public TMetaLink {
  SYS_CLASS(TMetaCollection, TMetaLink)
 public:
  TMetaCollection(TMetaAssociation* AMetaAssociation, const Sys::String& AName, TMetaType* AMetaType,
                  const TMetaAttributeArray& AMetaAttributeArray)
      : TMetaLink(AMetaAssociation, AName, AMetaType, AMetaAttributeArray, TMemberKind::mkCollection) {}

 protected:
  int GetIndex() override;
};

// ------------------------------------------------------------- associations

// A relationship between two mapped types, with the save and delete rules
// that cascades obey. Its links are made after construction and filed in
// their holders' lists together with the association's own registration, so
// a refused association leaves every list as it was. The model owns it.
class TMetaAssociation : public TMetaData {
  SYS_CLASS(TMetaAssociation, TMetaData)
 public:
  ~TMetaAssociation() override;
  // CreateLinks, then Initialize.
  void AfterConstruction() override;

  TMetaModel* Model() const noexcept { return FMetaModel; }
  TAssociationKind AssociationKind() const noexcept { return FAssociationKind; }
  TSaveRule SaveRule() const noexcept { return FSaveRule; }
  TDeleteRule DeleteRule() const noexcept { return FDeleteRule; }
  // The link that reaches the parent, and the one that reaches the child or
  // children.
  TMetaLink* ParentLink() const noexcept { return FParentLink; }
  TMetaLink* ChildLink() const noexcept { return FChildLink; }

 protected:
  TMetaAssociation(TMetaModel* AModel, TAssociationKind AAssociationKind, TSaveRule ASaveRule,
                   TDeleteRule ADeleteRule);
  virtual void CreateLinks() = 0;
  // The duplicate check, the filing of the new links, the registration.
  void Initialize() override;
  // Makes a link now and files it in List when the association registers;
  // OwnList: the list then owns its links. The association frees it when
  // it is never filed.
  template <class L>
  L* NewLink(TOwnedMetaList* List, bool OwnList, const Sys::String& AName, TMetaType* ATarget,
             const TMetaAttributeArray& AAttributes) {
    L* link = Sys::Make<L>(this, AName, ATarget, AAttributes);
    FPending.push_back({List, link, OwnList});
    return link;
  }
  bool Filed() const noexcept { return FFiled; }
  // The holder list's indexes go when the link's own index was numbered.
  static void ResetHolderIndexes(TMetaLink* Link, TOwnedMetaList* List);
  // Parent or child type name + "." + Name when the type has a base type.
  static Sys::String QualifiedName(const TMappedMetaType* AType, const Sys::String& AName);
  static void CheckAttributeCounts(const Sys::String& AName1, const TMetaAttributeArray& A1,
                                   const Sys::String& AName2, const TMetaAttributeArray& A2);

  TMetaModel* FMetaModel;
  TAssociationKind FAssociationKind;
  TSaveRule FSaveRule;
  TDeleteRule FDeleteRule;
  TMetaLink* FParentLink = nullptr;
  TMetaLink* FChildLink = nullptr;
  TOwnedMetaList* FParentLinkList = nullptr;  // where the parent link is filed
  TOwnedMetaList* FChildLinkList = nullptr;

 private:
  struct TPendingLink {
    TOwnedMetaList* List;
    TMetaLink* Link;
    bool OwnList;
  };
  std::vector<TPendingLink> FPending;
  bool FFiled = false;
};

// The common part of the one-to-many and one-to-one associations: a parent
// and a child type joined on two attribute arrays of equal length (else
// "Association has different attribute count").
class TDirectMetaAssociation : public TMetaAssociation {
  SYS_CLASS(TDirectMetaAssociation, TMetaAssociation)
 public:
  TMetaReference* ParentReference() const;

 protected:
  TDirectMetaAssociation(TAssociationKind AKind, TMetaModel* AMetaModel, const Sys::String& AParentName,
                         TMappedMetaType* AParentMetaType, const TMetaAttributeArray& AParentMetaAttributeArray,
                         const Sys::String& AChildName, TMappedMetaType* AChildMetaType,
                         const TMetaAttributeArray& AChildMetaAttributeArray, TSaveRule ASaveRule,
                         TDeleteRule ADeleteRule);
  // The parent reference, filed in the child type's references.
  void CreateParentLink();

  Sys::String FParentName, FChildName;
  TMappedMetaType* FParentType;
  TMappedMetaType* FChildType;
  TMetaAttributeArray FParentAttributes, FChildAttributes;
};

// The parent reference is held by the child type, the child collection by
// the parent type.
class TMetaAssociationOneToMany : public TDirectMetaAssociation {
  SYS_CLASS(TMetaAssociationOneToMany, TDirectMetaAssociation)
 public:
  TMetaAssociationOneToMany(TMetaModel* AMetaModel, const Sys::String& AParentName, TMappedMetaType* AParentMetaType,
                            const TMetaAttributeArray& AParentMetaAttributeArray, const Sys::String& AChildName,
                            TMappedMetaType* AChildMetaType, const TMetaAttributeArray& AChildMetaAttributeArray,
                            TSaveRule ASaveRule, TDeleteRule ADeleteRule);
  TMetaCollection* ChildCollection() const;

 protected:
  void CreateLinks() override;
};

// Each side holds a reference: the child type to the parent, the parent
// type to the child.
class TMetaAssociationOneToOne : public TDirectMetaAssociation {
  SYS_CLASS(TMetaAssociationOneToOne, TDirectMetaAssociation)
 public:
  TMetaAssociationOneToOne(TMetaModel* AMetaModel, const Sys::String& AParentName, TMappedMetaType* AParentMetaType,
                           const TMetaAttributeArray& AParentMetaAttributeArray, const Sys::String& AChildName,
                           TMappedMetaType* AChildMetaType, const TMetaAttributeArray& AChildMetaAttributeArray,
                           TSaveRule ASaveRule, TDeleteRule ADeleteRule);
  TMetaReference* ChildReference() const;

 protected:
  void CreateLinks() override;
};

// Runs through a junction type: each side holds a collection of junction
// entities, and the junction type holds a reference to each side.
class TMetaAssociationManyToMany : public TMetaAssociation {
  SYS_CLASS(TMetaAssociationManyToMany, TMetaAssociation)
 public:
  TMetaAssociationManyToMany(TMetaModel* AMetaModel, const Sys::String& AParentName, TMappedMetaType* AParentMetaType,
                             const TMetaAttributeArray& AParentMetaAttributeArray, const Sys::String& AChildName,
                             TMappedMetaType* AChildMetaType, const TMetaAttributeArray& AChildMetaAttributeArray,
                             TMappedMetaType* AJunctionMetaType, const Sys::String& AJunctionParentName,
                             const TMetaAttributeArray& AJunctionParentMetaAttributeArray,
                             const Sys::String& AJunctionChildName,
                             const TMetaAttributeArray& AJunctionChildMetaAttributeArray);
  // Takes the junction references it owns out of the junction type's list
  // and frees them.
  ~TMetaAssociationManyToMany() override;

  TMetaCollection* ParentCollection() const;
  TMetaCollection* ChildCollection() const;
  TMappedMetaType* JunctionMetaType() const noexcept { return FJunctionMetaType; }
  TMetaReference* JunctionParentReference() const noexcept { return FJunctionParentReference; }
  TMetaReference* JunctionChildReference() const noexcept { return FJunctionChildReference; }

 protected:
  void CreateLinks() override;

 private:
  Sys::String FParentName, FChildName, FJunctionParentName, FJunctionChildName;
  TMappedMetaType* FParentType;
  TMappedMetaType* FChildType;
  TMetaAttributeArray FParentAttributes, FChildAttributes, FJunctionParentAttributes, FJunctionChildAttributes;
  TMappedMetaType* FJunctionMetaType;
  TMetaReference* FJunctionParentReference = nullptr;
  TMetaReference* FJunctionChildReference = nullptr;
  bool FJunctionParentReferenceOwned = false;
};

// ------------------------------------------------------------------- ports

// What a model tells the layer that keeps database contexts when it goes
// away. The context layer installs its manager here while it exists.
class IModelContextPort {
 public:
  virtual void FreeDBContexts(TMetaModel* Model) = 0;

 protected:
  ~IModelContextPort() = default;
};
void SetModelContextPort(IModelContextPort* Port) noexcept;
IModelContextPort* ModelContextPort() noexcept;

// What a mapped type asks of the layer that knows entity classes and the
// meta-entity records of plain object classes.
class IEntityClassPort {
 public:
  // Does AClass descend from the untyped entity class?
  virtual bool IsEntityClass(Sys::TClass AClass) const = 0;
  // Moves the plain-object meta entity kept for FromClass to ToClass;
  // answers whether ToClass has one afterwards.
  virtual bool ReplaceMetaEntity(Sys::TClass FromClass, Sys::TClass ToClass) = 0;

 protected:
  ~IEntityClassPort() = default;
};
// Without a port every class counts as an entity class.
void SetEntityClassPort(IEntityClassPort* Port) noexcept;
IEntityClassPort* EntityClassPort() noexcept;

// Numbering of the cached positions of models, tables, columns, mapped
// types and attributes: the whole list at once, or back to -1 for all.
// Any thread reading a model may be the first to ask a position (a cache
// lookup asks its table's, a value's wrapper its attribute's): a list is
// numbered under the model registry's lock, and a position, atomic, is
// read without it once numbered. Links number their lists the same way
// (TMetaReference::GetIndex).
namespace Detail {
struct TMetaIndex {
  template <class T>
  static void Number(const TMetaList& List) {
    for (int i = 0; i < List.Count(); ++i)
      static_cast<T*>(List.GetItem(i))->FIndex.store(i, std::memory_order_release);
  }
  template <class T>
  static void Reset(const TMetaList& List) {
    for (int i = 0; i < List.Count(); ++i)
      static_cast<T*>(List.GetItem(i))->FIndex.store(-1, std::memory_order_release);
  }
  // Member's position, its List numbered first when it has none.
  template <class T>
  static int Of(T* Member, const TMetaList& List) {
    if (const int index = Member->FIndex.load(std::memory_order_acquire); index != -1) return index;
    Sys::TLockGuard lock(ModelRegistryLock());
    if (Member->FIndex.load(std::memory_order_relaxed) == -1) Number<T>(List);
    return Member->FIndex.load(std::memory_order_relaxed);
  }
};
}  // namespace Detail

// Whether the attribute's key generator (if it has one) fires at When.
inline bool KeyGeneratorFires(TMetaAttribute* Attribute, TGeneratorFires When) {
  TMetaKeyGenerator* generator = Attribute->KeyGenerator();
  return generator && generator->GeneratorFires() == When;
}

}  // namespace Ferrin
