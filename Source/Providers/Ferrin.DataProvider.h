// The provider framework: the seam between the library and a data-access
// layer. A data provider is a family of small classes over one access layer:
// the provider component (TDataProvider) names the classes of its family
// through its metaclass (TDataProviderMeta), the connection object
// (TConnectionProvider) holds the lock and the shared role objects, and the
// role objects run transactions, parameter and field conversion, queries,
// stored procedures and scripts. The bases fix the protocol and the locking;
// a concrete provider only wraps its platform objects.
//
// Where to look next: Ferrin.DataProvider.Convert.cpp (parameter and field
// conversion), Ferrin.DataProvider.Cursor.h (reading results) and
// Ferrin.DataProvider.Registry.h (the provider registry and packages).
//
// Writing a provider: every class of the family derives from its base here
// with SYS_CLASS and inherits the base's class reference (role classes are
// made with the connection, connection classes with the provider); the
// provider class hides the class functions it answers:
//
//   class TMyQuery : public TQueryProvider {
//     SYS_CLASS(TMyQuery, TQueryProvider)
//    public:
//     explicit TMyQuery(TConnectionProvider* AConnection);   // the virtual constructor
//     ...
//   };
//   class TMyProvider : public TDataProvider {
//     SYS_CLASS(TMyProvider, TDataProvider)
//    public:
//     using inherited::inherited;
//     static TQueryProviderClass GetQueryProviderClass() { return TMyQuery::StaticMeta(); }
//     static Sys::String ProviderName() { return u"Mine"; }
//     ...
//   };
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Data.Params.h"
#include "Sys.Classes.h"
#include "Sys.Object.h"

namespace Data {
class TDataSet;
class TField;
}  // namespace Data

namespace Ferrin {

class TFRParam;
class TFRParams;
class TFRValue;
class TMetaType;
class TSQLDialect;
class TValueUpdater;
using TValueUpdaterClass = const TValueUpdater*;

class TDataProvider;
class TConnectionProvider;
class TCustomProvider;
class TTransactionProvider;
class TParameterProvider;
class TFieldProvider;
class TCommandProvider;
class TQueryProvider;
class TStoredProcProvider;
class TScriptProvider;
class ISQLStatement;

// A dialect class: the class reference of a TSQLDialect descendant.
class TSQLDialectMeta;
using TSQLDialectClass = const TSQLDialectMeta*;

namespace ProviderMsg {
inline constexpr const char16_t* SConnectionStringNotSpecified = u"The connection string is not specified";
inline constexpr const char16_t* SInvalidSQLDialect = u"Invalid SQL dialect: %s";
inline constexpr const char16_t* SMustBeOverriden = u"The method %s.%s must be overriden";
inline constexpr const char16_t* SUnsupportedParamType = u"Unsupported data type for the %s parameter: %s";
inline constexpr const char16_t* SUnsupportedFieldType = u"Unsupported data type for the %s field: %s";
inline constexpr const char16_t* SErrorWritingParam = u"Error writing to parameter %s\r\nParameter value = %s\r\n\r\n%s";
inline constexpr const char16_t* SErrorReadingParam = u"Error reading from parameter %s\r\nParameter value = %s\r\n\r\n%s";
inline constexpr const char16_t* SErrorReadingField = u"Error reading from field %s\r\nField value = %s\r\n\r\n%s";
inline constexpr const char16_t* SProviderNotRegistered =
    u"%s provider is not registered.\r\nYou should add the \"%s\" unit to the uses clause of any unit in your "
    u"project or place the %s component on the form.";
inline constexpr const char16_t* SInvalidProviderName = u"Invalid provider name: %s";
inline constexpr const char16_t* SScriptNotSupported = u"A script execution is not supported";
}  // namespace ProviderMsg

// ------------------------------------------------------------ dialect port

// What the connection needs of the dialect registry. The dialect manager
// installs itself here while it exists; without it no dialect is known.
class ISQLDialectLookup {
 public:
  // The registered dialect of exactly DialectClass, else the registered
  // dialect named as that class names itself; nil when neither.
  virtual TSQLDialect* FindSQLDialectByClass(TSQLDialectClass DialectClass) const = 0;
  // The registered dialect of that name; raises EEntityComponentException
  // "Invalid SQL dialect: %s" for an unknown or empty name.
  virtual TSQLDialect* GetSQLDialectByName(const Sys::String& Name) const = 0;

 protected:
  ~ISQLDialectLookup() = default;
};
void SetSQLDialectLookup(const ISQLDialectLookup* Value) noexcept;
const ISQLDialectLookup* SQLDialectLookup() noexcept;
// The lookup over the global dialect manager; the provider unit's start-up
// installs it. Without a live manager it knows no dialect.
const ISQLDialectLookup* DialectManagerLookup() noexcept;

// ------------------------------------------------------------ metaclasses

// Role classes are made through their class reference with the connection;
// connection classes with the provider. A C++-abstract class raises
// EAbstractError when asked to create.
using TCustomProviderMeta = Sys::TMetaclass<TCustomProvider, TConnectionProvider*>;
using TCustomProviderClass = const TCustomProviderMeta*;
using TTransactionProviderClass = TCustomProviderClass;
using TParameterProviderClass = TCustomProviderClass;
using TFieldProviderClass = TCustomProviderClass;
using TQueryProviderClass = TCustomProviderClass;
using TStoredProcProviderClass = TCustomProviderClass;
using TScriptProviderClass = TCustomProviderClass;
using TConnectionProviderMeta = Sys::TMetaclass<TConnectionProvider, TDataProvider*>;
using TConnectionProviderClass = const TConnectionProviderMeta*;

// The class reference of the provider classes: the component constructor
// and the class functions, in slot order. A provider class declares the
// functions it answers as static members (hiding TDataProvider's); the
// metaclass captures them per class.
class TDataProviderMeta : public Sys::TComponentMeta {
 public:
  TConnectionProviderClass (*GetConnectionProviderClass)();
  TTransactionProviderClass (*GetTransactionProviderClass)();
  TParameterProviderClass (*GetParameterProviderClass)();
  TFieldProviderClass (*GetFieldProviderClass)();
  TQueryProviderClass (*GetQueryProviderClass)();
  TStoredProcProviderClass (*GetStoredProcProviderClass)();
  TScriptProviderClass (*GetScriptProviderClass)();
  // The class of the statements' parameter lists.
  Sys::TClass (*GetParamsClass)();
  Sys::String (*ProviderName)();
  // The provider serves several dialects.
  bool (*MultiDialect)();

  // The component constructor.
  TDataProvider* Create(Sys::TComponent* AOwner) const;

  template <class Self>
  static constexpr TDataProviderMeta Describe(const Sys::TClassDecl& Decl) noexcept {
    return TDataProviderMeta(Sys::TComponentMeta::Describe<Self>(Decl), &Self::GetConnectionProviderClass,
                             &Self::GetTransactionProviderClass, &Self::GetParameterProviderClass,
                             &Self::GetFieldProviderClass, &Self::GetQueryProviderClass,
                             &Self::GetStoredProcProviderClass, &Self::GetScriptProviderClass, &Self::GetParamsClass,
                             &Self::ProviderName, &Self::MultiDialect);
  }

 private:
  constexpr TDataProviderMeta(const Sys::TComponentMeta& Base, TConnectionProviderClass (*Connection)(),
                              TTransactionProviderClass (*Transaction)(), TParameterProviderClass (*Parameter)(),
                              TFieldProviderClass (*Field)(), TQueryProviderClass (*Query)(),
                              TStoredProcProviderClass (*StoredProc)(), TScriptProviderClass (*Script)(),
                              Sys::TClass (*Params)(), Sys::String (*Name)(), bool (*Multi)()) noexcept
      : Sys::TComponentMeta(Base),
        GetConnectionProviderClass(Connection),
        GetTransactionProviderClass(Transaction),
        GetParameterProviderClass(Parameter),
        GetFieldProviderClass(Field),
        GetQueryProviderClass(Query),
        GetStoredProcProviderClass(StoredProc),
        GetScriptProviderClass(Script),
        GetParamsClass(Params),
        ProviderName(Name),
        MultiDialect(Multi) {}
};
using TDataProviderClass = const TDataProviderMeta*;

// --------------------------------------------------------------- provider

// The provider component. The base answers the default parameter, field and
// parameter-list classes and fails the assertion "The method
// TDataProvider.<name> must be overriden" for the other class functions.
class TDataProvider : public Sys::TComponent {
  SYS_CLASS_META(TDataProvider, Sys::TComponent, TDataProviderMeta)
 public:
  using inherited::inherited;

  static TConnectionProviderClass GetConnectionProviderClass();
  static TTransactionProviderClass GetTransactionProviderClass();
  static TParameterProviderClass GetParameterProviderClass();
  static TFieldProviderClass GetFieldProviderClass();
  static TQueryProviderClass GetQueryProviderClass();
  static TStoredProcProviderClass GetStoredProcProviderClass();
  static TScriptProviderClass GetScriptProviderClass();
  static Sys::TClass GetParamsClass();
  static Sys::String ProviderName();
  static bool MultiDialect();

  // The class functions of this object's class.
  TDataProviderClass ProviderClass() const noexcept { return Sys::ClassOf(this); }

  // A new connection object of the provider's connection class, made with
  // this provider; the caller owns it (frees it, or holds it by Sys::Ref).
  TConnectionProvider* CreateConnection();
};

// ------------------------------------------------------------- connection

// One physical connection. Every public operation runs under the
// connection's re-entrant lock, which also serialises its role objects and
// the navigation of its cursors.
//
// The connection is reference-counted: whoever keeps it beyond one call
// holds a Sys::Ref to it (the entity connection, every cursor), and it goes
// with the last one, so a cursor still held after its entity connection was
// freed or switched providers neither reads nor tears down freed memory.
// A connection nobody holds by Ref is still owned by whoever made it and
// ended with Free; freeing one that is still held fails an assertion and
// leaves it alive.
class TConnectionProvider : public Sys::TInterfacedObject {
  SYS_CLASS_META(TConnectionProvider, Sys::TInterfacedObject, TConnectionProviderMeta)
 public:
  // The virtual constructor: the role objects for parameters and fields are
  // made (through the provider's classes) in AfterConstruction.
  explicit TConnectionProvider(TDataProvider* ADataProvider);
  ~TConnectionProvider() override;
  TConnectionProvider(const TConnectionProvider&) = delete;
  TConnectionProvider& operator=(const TConnectionProvider&) = delete;
  void AfterConstruction() override;

  TDataProvider* DataProvider() const noexcept { return FDataProvider; }
  Sys::String ConnectionString();
  // A different text disconnects, forgets the resolved dialect, stores the
  // text and hands it to the platform connection; the same text does
  // nothing. A text the platform connection refuses is not kept.
  void SetConnectionString(const Sys::String& Value);
  bool Connected();
  bool LoginPrompt() const noexcept { return FLoginPrompt; }
  void SetLoginPrompt(bool Value) noexcept { FLoginPrompt = Value; }
  TParameterProvider* ParameterProvider() const noexcept { return FParameterProvider; }
  TFieldProvider* FieldProvider() const noexcept { return FFieldProvider; }
  // The dialect: the one the connection implies (GetDialectClass), else the
  // one named by DialectName, which raises "Invalid SQL dialect: %s" when
  // unknown.
  TSQLDialect* Dialect();
  Sys::String DialectName() { return GetDialectName(); }
  void SetDialectName(const Sys::String& Value) { DoSetDialectName(Value); }

  // The shared role objects, made on first read and owned here.
  TTransactionProvider* DefaultTransaction();
  TQueryProvider* DefaultCommand();
  TStoredProcProvider* DefaultStoredProc();
  TScriptProvider* DefaultScript();
  class TLockHold;
  // That the caller holds Lock(): only a TLockHold makes one.
  class THeld {
   public:
    THeld(const THeld&) = delete;
    THeld& operator=(const THeld&) = delete;

   private:
    friend class TLockHold;
    THeld() noexcept = default;
  };
  // Holds Lock() for a scope.
  class TLockHold {
   public:
    explicit TLockHold(TConnectionProvider* AConnection) : FLock(AConnection->Lock()) { FLock.Enter(); }
    ~TLockHold() { FLock.Leave(); }
    TLockHold(const TLockHold&) = delete;
    TLockHold& operator=(const TLockHold&) = delete;
    const THeld& Held() const noexcept { return FHeld; }

   private:
    Sys::TCriticalSection& FLock;
    THeld FHeld;
  };
  // Connected and DefaultCommand for a caller that holds Lock() already:
  // the same answers without entering the lock again (a submit runs a
  // statement per row through them).
  bool Connected(const THeld&) { return GetConnected(); }
  TQueryProvider* DefaultCommand(const THeld&) {
    if (!FDefaultQuery) FDefaultQuery = CreateQuery();
    return FDefaultQuery;
  }

  // Connects unless connected; an empty connection string raises
  // EProviderException "The connection string is not specified".
  void Connect();
  // Applies AConnectionString (keeping the dialect name unless applying the
  // text named one) and runs the connect step, connected or not; an empty
  // text raises as above and connects nowhere.
  void Connect(const Sys::String& AConnectionString);
  void Disconnect();

  // New role objects of the provider's classes; the caller owns them.
  TTransactionProvider* CreateTransaction();
  TQueryProvider* CreateQuery();
  TStoredProcProvider* CreateStoredProc();
  TScriptProvider* CreateScript();

  // The connection lock, for the role objects and cursors.
  Sys::TCriticalSection& Lock() noexcept { return FCriticalSection; }

 protected:
  // The dialect class the connection implies (for example from a driver
  // name); nil in the base.
  virtual TSQLDialectClass GetDialectClass();
  // Hands the connection string to the platform connection.
  virtual void SetPlatformConnectionString(const Sys::String& Value) = 0;
  // Hands the login prompt flag to the platform connection.
  virtual void SetPlatformLoginPrompt(bool Value) = 0;
  // The connect step. The base resolves the dialect (raising when there is
  // none) and passes LoginPrompt on; a concrete connection calls it and then
  // opens its platform connection.
  virtual void DoConnect();
  // Closes the platform connection.
  virtual void DoDisconnect() = 0;
  virtual bool GetConnected() = 0;
  virtual Sys::String GetDialectName();
  // A different name disconnects, forgets the resolved dialect and stores
  // the trimmed name.
  virtual void DoSetDialectName(const Sys::String& Value);

  // Frees the shared role objects and the meta query now. A descendant
  // whose role objects still need its platform connection when they go
  // calls it first in its destructor; the base's destructor calls it too.
  void FreeDefaultObjects();

  // A query object that a descendant may keep; freed with the connection.
  TQueryProvider* FMetaQuery = nullptr;

 private:
  TCustomProvider* CreateRole(TCustomProviderClass Class, Sys::TClass Base);

  TDataProvider* FDataProvider;
  Sys::String FConnectionString;
  bool FLoginPrompt = true;
  TTransactionProvider* FDefaultTransaction = nullptr;
  TQueryProvider* FDefaultQuery = nullptr;
  TStoredProcProvider* FDefaultStoredProc = nullptr;
  TScriptProvider* FDefaultScript = nullptr;
  TParameterProvider* FParameterProvider = nullptr;
  TFieldProvider* FFieldProvider = nullptr;
  TSQLDialect* FDialect = nullptr;
  Sys::String FDialectName;
  Sys::TCriticalSection FCriticalSection;
};

// ------------------------------------------------------------ role objects

// The base of every role object: the connection it works for.
class TCustomProvider : public Sys::TObject {
  SYS_CLASS_META(TCustomProvider, Sys::TObject, TCustomProviderMeta)
 public:
  explicit TCustomProvider(TConnectionProvider* AConnection) : FConnection(AConnection) {}
  TCustomProvider(const TCustomProvider&) = delete;
  TCustomProvider& operator=(const TCustomProvider&) = delete;
  TConnectionProvider* Connection() const noexcept { return FConnection; }

 private:
  TConnectionProvider* FConnection;
};

class TTransactionProvider : public TCustomProvider {
  SYS_CLASS(TTransactionProvider, TCustomProvider)
 public:
  using TCustomProvider::TCustomProvider;
  void Start();
  // A transaction that reads the database as it stood when it began and
  // fails an update of a row another transaction changed since: for work
  // that must not build on a value it did not see (a counter's draw).
  void StartSnapshot();
  void Commit();
  void Rollback();
  bool Active();

 protected:
  virtual void DoStart() = 0;
  // Here a transaction as DoStart begins it: an access layer that can
  // choose the isolation overrides it.
  virtual void DoStartSnapshot() { DoStart(); }
  virtual void DoCommit() = 0;
  virtual void DoRollback() = 0;
  virtual bool GetInTransaction() = 0;
};

// Moves a statement's parameters into the platform command's parameters
// and output values back (Ferrin.DataProvider.Convert.cpp). The base works
// on the database layer's TParam; an access layer with its own parameter
// objects overrides the steps 2 to 7 (SetParamDataType ... GetParamIsNull)
// and receives its own objects in their place.
class TParameterProvider : public TCustomProvider {
  SYS_CLASS(TParameterProvider, TCustomProvider)
 public:
  using TCustomProvider::TCustomProvider;

  // The platform field type of the parameter's data type code.
  virtual Data::TFieldType GetFieldType(TFRParam* Param);
  virtual void SetParamDataType(Sys::TObject* Param, Data::TFieldType Value);
  virtual void SetParamType(Sys::TObject* Param, Data::TParamType Value);
  // Makes the platform parameter null.
  virtual void SetParamNull(Sys::TObject* Param);
  // The platform value into the library value, by the platform type.
  virtual void ReadValue(Sys::TObject* Param, TFRValue* Value);
  // The library value into the platform parameter, by its current type.
  virtual void WriteValue(TFRValue* Value, Sys::TObject* Param);
  virtual bool GetParamIsNull(Sys::TObject* Param);
  virtual void ReadFromParam(Sys::TObject* FromParam, TFRParam* ToEDParam);
  // Reads the output, in-out and result parameters back. Those the command
  // does not have (FindParam answers nil) are filled, in order, from the
  // first row of the command's result when it has one.
  virtual void ReadFromCommand(TCommandProvider* FromCommand, TFRParams* ToEDParams);
  virtual void WriteToParam(TFRParam* FromEDParam, Sys::TObject* ToParam);
  // Writes every parameter the command has; those it lacks are skipped.
  virtual void WriteToCommand(TFRParams* FromEDParams, TCommandProvider* ToCommand);

 protected:
  // The name of a platform parameter, for the messages.
  virtual Sys::String GetParamName(Sys::TObject* Param);

  // The field type step of a provider whose steps of WriteToParam are this
  // class's: a command's parameters are then written without the steps'
  // calls, each platform parameter cast once. A descendant that overrides
  // a step answers nil (or the step of its own field types).
  using TFieldTypeStep = Data::TFieldType (*)(TFRParam* Param);
  virtual TFieldTypeStep DirectFieldType();

 public:
  // The field type WriteToParam gives Param where the steps are this
  // class's (DirectFieldType), for a road that writes plain values itself
  // (TQueryProvider::ExecuteValues); ftUnknown where a descendant's steps
  // decide.
  Data::TFieldType PlainFieldType(TFRParam* Param);

 private:
  // Finds the command's parameters for the list and keeps them with their
  // field types in the command's write plan.
  void MakeWritePlan(TFRParams* FromEDParams, TCommandProvider* ToCommand, TFieldTypeStep FieldTypeStep,
                     uint64_t TargetStamp);
  // WriteToParam's steps as this class makes them, for DirectFieldType.
  void WriteDirect(TFRParam* FromEDParam, Data::TParam* ToParam, Data::TFieldType FieldType);
  // WriteValue on a platform parameter.
  void WriteParamValue(TFRValue* Value, Data::TParam* Param);
};

// Writes one field of the current row into a value storage.
class TFieldProvider : public TCustomProvider {
  SYS_CLASS(TFieldProvider, TCustomProvider)
 public:
  using TCustomProvider::TCustomProvider;
  // The field's value, or null, into AValue through its updater. The base
  // ignores ATempBuffer (scratch room a descendant may use).
  virtual void ReadFromField(Data::TField* AField, void* AValue, Sys::TBytes& ATempBuffer,
                             TValueUpdaterClass AValueUpdater);
  // Whether ReadFromField writes a null, integer, Double or text cell that
  // the data set keeps as a Variant into a storage of its own kind as
  // ReadCommonCell does (the row reader's steps write such cells straight,
  // see TFRRowReader). True here; a descendant that reads them otherwise
  // answers false.
  virtual bool ReadsCommonCells() const { return true; }

 protected:
  // The read of a null, integer, float or text cell that the data set keeps
  // as a Variant, straight into the storage (the updater converts it under
  // the format settings in force, as after the getters); False when the
  // field's getters must read it. FormatFree: only the reads that no
  // format setting changes (nulls and integers into any storage, a text
  // into a text, a Double into a Double).
  bool ReadCommonField(Data::TField* AField, void* AValue, TValueUpdaterClass AValueUpdater,
                       bool FormatFree = false);
};

class TCommandProvider : public TCustomProvider {
  SYS_CLASS(TCommandProvider, TCustomProvider)
 public:
  using TCustomProvider::TCustomProvider;
  // The platform parameter of the command for Param, found by its name; nil
  // when the command has none of that name.
  virtual Sys::TObject* FindParam(TFRParam* Param) = 0;
  // The rows the last run answered, when it answered any; nil otherwise.
  virtual Data::TDataSet* ResultDataSet() { return nullptr; }
  // The change stamp of the platform parameter list FindParam searches,
  // for a command whose FindParam answers from that list by name alone;
  // 0 (the base) where that is not known: each run then finds its
  // parameters again. A descendant that finds them otherwise answers 0.
  virtual uint64_t ParamListStamp() { return 0; }

 private:
  friend class TParameterProvider;
  // What the parameter provider found writing one statement's parameters
  // to this command, kept for the next run of the same list: per
  // parameter its platform parameter (nil: the command has none) and
  // field type. It stands while the list's and the command's parameter
  // stamps and the provider's field type step are those it was made with.
  struct TWriteTarget {
    Data::TParam* Param;
    Data::TFieldType FieldType;
  };
  struct TWritePlan {
    uint64_t ListStamp = 0;
    uint64_t TargetStamp = 0;
    Data::TFieldType (*FieldTypeStep)(TFRParam*) = nullptr;
    std::vector<TWriteTarget> Targets;
    // Whether Targets serves (every parameter found is a platform one).
    bool Direct = false;
    // Whether the list has an output, in-out or result parameter to read
    // back.
    bool ReadsBack = true;
  } FWritePlan;
};

class TQueryProvider : public TCommandProvider {
  SYS_CLASS(TQueryProvider, TCommandProvider)
 public:
  using TCommandProvider::TCommandProvider;
  virtual void SetSQL(const Sys::String& SQL) = 0;
  // Runs the command; answers the number of rows it affected (rows an
  // UPDATE matched, whether or not their values changed: a database that
  // counts changed rows is asked for matched ones, see providers.md).
  virtual int DoExecute() = 0;
  virtual void DoOpen() = 0;
  virtual Data::TDataSet* GetDataSet() = 0;
  virtual bool IsRecordCountSupported() { return true; }
  // Under the connection's lock: the text with its line breaks made blanks,
  // the parameters written, the command run, the output values read back.
  // Answers DoExecute's count of rows affected.
  virtual int Execute(const Sys::String& SQL, TFRParams* Params);
  // As Execute, opening the result. MetaType is for descendants.
  virtual void Open(const Sys::String& SQL, TFRParams* Params, TMetaType* MetaType);
  // The statement's text and parameters (and, to open, its meta type) passed
  // to the virtual forms.
  int Execute(ISQLStatement* SQLStatement);
  void Open(ISQLStatement* SQLStatement);

  Data::TDataSet* ResultDataSet() override { return GetDataSet(); }

 protected:
  // The planned road of Execute: a provider whose driver binds a
  // statement's values where they lie declares BindsValues, and Execute
  // then hands the text (its line breaks made blanks) and the parameters
  // to ExecuteValues first, under the connection's lock. ExecuteValues
  // runs them without the platform's parameter objects and answers the
  // number of rows the run affected, or answers nothing having run
  // nothing, and Execute takes the general road through those objects. It binds what the general road would bind
  // and lets the driver's errors through as they are; a parameter it does
  // not serve (not an input, or of a type whose writing converts) sends
  // the run the general road, which raises any conversion's error. The
  // planned road passes SetSQL and DoExecute by: a descendant that
  // watches or changes them sees its runs in ExecuteValues, or declares
  // BindsValues false.
  virtual bool BindsValues() const { return false; }
  virtual std::optional<int> ExecuteValues(const Sys::String& Text, TFRParams* Params);

 private:
  // Answers the rows an execution affected; 0 for an open.
  int Run(const Sys::String& SQL, TFRParams* Params, bool Open);

  // The text last run and the same with its line breaks made blanks.
  Sys::String FRunSQL, FRunText;
};

class TStoredProcProvider : public TCommandProvider {
  SYS_CLASS(TStoredProcProvider, TCommandProvider)
 public:
  using TCommandProvider::TCommandProvider;
  const Sys::String& Name() const noexcept { return FName; }
  virtual void SetName(const Sys::String& Value) { FName = Value; }
  virtual void DoExecute() = 0;
  void Execute(TFRParams* Params);
  void Execute(const Sys::String& AName, TFRParams* Params);

 private:
  Sys::String FName;
};

class TScriptProvider : public TCommandProvider {
  SYS_CLASS(TScriptProvider, TCommandProvider)
 public:
  using TCommandProvider::TCommandProvider;
  virtual void SetSQL(const Sys::String& SQL) = 0;
  virtual void DoExecute() = 0;
  // Under the lock: the text unchanged (line breaks kept), then run.
  void Execute(const Sys::String& SQL);
};

// The script object of a provider that runs no scripts: the text is
// accepted and not used; running raises EProviderException "A script
// execution is not supported" headed by the object's class.
class TUnsupportedScriptProvider : public TScriptProvider {
  SYS_CLASS(TUnsupportedScriptProvider, TScriptProvider)
 public:
  using TScriptProvider::TScriptProvider;
  Sys::TObject* FindParam(TFRParam* Param) override;
  void SetSQL(const Sys::String& SQL) override;
  void DoExecute() override;
};

// "Name=Value" split at the first "=", both trimmed; both empty without "=".
void SplitNameValue(const Sys::String& Text, Sys::String& Name, Sys::String& Value);

// The text with every CR LF pair outside string literals, quoted names and
// line comments replaced by one blank (a lone CR or LF stays).
Sys::String ReplaceLineBreaks(const Sys::String& SQL);

// The platform field type of a parameter's data type code, as the base
// parameter provider maps it.
Data::TFieldType FieldTypeOfParam(TFRParam* Param) noexcept;

}  // namespace Ferrin
