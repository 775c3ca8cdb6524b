// The runtime layer's basic containers: the pointer list with change
// notification, the assignable persistent base, the string lists, and the
// registry of classes found by name.
//
// Positions count from 0. A position outside the list raises EListError (the
// pointer list) or EStringListError (the string lists) with
// "List index out of bounds (%d)".
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Sys.Exceptions.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Sys {

// A class name that no registered class has.
SYS_EXCEPTION(EFilerError, EStreamError)
SYS_EXCEPTION(EClassNotFound, EFilerError)

namespace Msg {
inline constexpr const char16_t* SClassNotFound = u"Class %s not found";
inline constexpr const char16_t* SDuplicateClass = u"A class named %s already exists";
}  // namespace Msg

class TStream;

// ------------------------------------------------------------------- TList

enum class TListNotification : uint8_t { lnAdded, lnExtracted, lnDeleted };

// Sort order of two items: negative, 0 or positive.
using TListSortCompare = std::function<int(void* Item1, void* Item2)>;

// A list of untyped pointers. Nil items are stored like any other but never
// reported to Notify.
//
// Capacity grows by 4 while it is at most 8, by 16 while it is at most 64,
// and by half of itself above that.
//
// Destruction clears the list with lnDeleted notifications. Free() does it
// first thing, so the notifications reach the most derived class; a
// descendant that may also be ended by delete or by leaving its scope clears
// in its own destructor (a C++ destructor no longer reaches overrides of
// the classes already destroyed).
class TList : public TObject {
  SYS_CLASS(TList, TObject)
 public:
  TList() noexcept = default;
  ~TList() override;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;

  void BeforeDestruction() override;

  // Appends and returns the position; notifies lnAdded.
  int Add(void* Item);
  // Inserts at 0..Count; notifies lnAdded.
  void Insert(int Index, void* Item);
  // Removes the item at Index; notifies lnDeleted.
  void Delete(int Index);
  // Deletes the first occurrence of Item; returns its position or -1.
  int Remove(void* Item);
  // Removes the first occurrence of Item without deleting it; notifies
  // lnExtracted and returns Item, or nil when Item is not in the list.
  void* Extract(void* Item);
  int IndexOf(void* Item) const;
  // Deletes every item, last first (one lnDeleted each), and releases the
  // storage.
  virtual void Clear();
  void Exchange(int Index1, int Index2);
  // Moves an item to another position; no notification.
  void Move(int CurIndex, int NewIndex);
  // The first and last item; an empty list raises the index error.
  void* First() const;
  void* Last() const;

  void* Get(int Index) const;
  // Replaces the item at Index: lnDeleted for the old one, then lnAdded for
  // the new one; nothing when the item is the same.
  void Put(int Index, void* Item);
  void* Items(int Index) const { return Get(Index); }
  void SetItems(int Index, void* Item) { Put(Index, Item); }

  int Count() const noexcept { return FCount; }
  // Growing adds nil items; shrinking deletes the items past the new count,
  // last first. A negative count raises "List count out of bounds (%d)".
  void SetCount(int NewCount);
  int Capacity() const noexcept { return FCapacity; }
  // Below Count or negative raises "List capacity out of bounds".
  void SetCapacity(int NewCapacity);

  // Sorts with Compare (stable). Compare sees the list unchanged while the
  // sort runs, and an exception from it leaves the list as it was.
  void Sort(const TListSortCompare& Compare);
  // Removes the nil items.
  void Pack();
  // Makes this list a copy of Source: Clear, then Add of each item.
  void Assign(const TList* Source);

 protected:
  // Told of every non-nil item that enters or leaves the list. The base
  // does nothing.
  virtual void Notify(void* Ptr, TListNotification Action);

 private:
  void Grow();
  void** FList = nullptr;
  int FCount = 0;
  int FCapacity = 0;
};

// -------------------------------------------------------------- TPersistent

// An object that can copy its state from another.
class TPersistent : public TObject {
  SYS_CLASS(TPersistent, TObject)
 public:
  // Copies Source into this object: the base hands the work to
  // Source->AssignTo(this); a nil Source raises the assignment error.
  virtual void Assign(TPersistent* Source);

 protected:
  // Copies this object into Dest; the base refuses with EConvertError
  // "Cannot assign a <this class> to a <Dest class>".
  virtual void AssignTo(TPersistent* Dest);
  // Raises EConvertError "Cannot assign a %s to a %s" with Source's class
  // name ("nil" for none) and this object's.
  [[noreturn]] void AssignError(const TPersistent* Source) const;
};

// --------------------------------------------------------------- TComponent

// What a component is going through. csFreeNotification marks a component
// that others watch (or that watches others) for being freed.
enum class TComponentStateItem : uint8_t {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance
};
using TComponentState = TSet<TComponentStateItem, 11>;

// What Notification reports: a component entered or is leaving.
enum class TOperation : uint8_t { opInsert, opRemove };

class TComponent;
// The class reference of components: Create(AOwner) is their virtual
// constructor, so every component class has a public constructor taking
// the owner (its own, or `using inherited::inherited;`).
using TComponentMeta = TMetaclass<TComponent, TComponent*>;
using TComponentClass = const TComponentMeta*;

// A named object that can own others and be told when components it refers
// to are freed: the base of connections, providers and data sets.
//
// Ownership. A component made with an owner is listed among the owner's
// Components and freed by it (last created first). Components with an owner
// are made with Sys::Make and ended with Free: the constructor links the
// component into its owner (so a failing later constructor unlinks it), and
// AfterConstruction tells the owner and its components (opInsert) once the
// object is whole.
//
// Freeing runs in the platform's order: csDestroying is set on the
// component and on everything it owns; the components that asked to be told
// (FreeNotification) get Notification(this, opRemove), the last one to ask
// first; the owned components are freed, last first; finally the owner and
// its other components get Notification(this, opRemove). Free does all of
// this in BeforeDestruction, while the object is still whole, so receivers
// may test its class; a descendant whose own teardown must run before that
// overrides BeforeDestruction, calls Destroying() first and the inherited
// BeforeDestruction last. A component ended by delete or by leaving its scope
// does the same steps in its destructor.
//
// Loading. BeginLoading and EndLoading stand in for the form reader: the
// first marks the component and everything it owns csLoading; the second
// calls Loaded on the component, then on its components (depth first, in
// component order), and Loaded clears csLoading.
class TComponent : public TPersistent {
  SYS_CLASS_META(TComponent, TPersistent, TComponentMeta)
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  void AfterConstruction() override;
  void BeforeDestruction() override;

  TComponent* Owner() const noexcept { return FOwner; }
  const String& Name() const noexcept { return FName; }
  // An empty name, or an identifier (a letter or '_', then letters, digits
  // and '_') unique among the owner's components without regard to ASCII
  // case. Otherwise EComponentError "'%s' is not a valid component name" or
  // "A component named %s already exists".
  virtual void SetName(const String& NewName);

  int ComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
  // The owned component at Index (0..ComponentCount-1); EListError
  // "List index out of bounds (%d)" otherwise.
  TComponent* Components(int Index) const;
  // The position in the owner's Components, -1 without an owner.
  int ComponentIndex() const noexcept;
  // The owned component of that name (ASCII case ignored), nil for none or
  // an empty name.
  TComponent* FindComponent(const String& AName) const;
  // Takes AComponent over from its current owner (if any), checks its name
  // against the components already owned, lists it and tells this
  // component (and its components) opInsert.
  void InsertComponent(TComponent* AComponent);
  // Tells this component (and its components) opRemove, then unlists
  // AComponent, which is left without an owner.
  void RemoveComponent(TComponent* AComponent);
  // Frees every owned component, last first.
  void DestroyComponents();
  // Sets csDestroying on this component and everything it owns.
  void Destroying();

  // Asks to be told (Notification(AComponent, opRemove)) when AComponent is
  // freed, and AComponent to be told when this one is. Components of one
  // owner already hear of each other through the owner and are not linked.
  void FreeNotification(TComponent* AComponent);
  // Undoes FreeNotification in both directions.
  void RemoveFreeNotification(TComponent* AComponent);

  TComponentState ComponentState() const noexcept { return FComponentState; }

  void BeginLoading();
  void EndLoading();

 protected:
  // Told of components inserted into or removed from the owner's tree and
  // of freed components this one watches. The base forgets a freed
  // component's free notification and passes the call to every owned
  // component, last first.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // Called after loading; the base clears csLoading.
  virtual void Loaded();
  // Refuses a duplicate name among this component's own components.
  virtual void ValidateRename(TComponent* AComponent, const String& CurName, const String& NewName);
  // Switches csDesigning on this component and, with SetChildren, on
  // everything it owns.
  void SetDesigning(bool Value, bool SetChildren = true);

 private:
  void Insert(TComponent* AComponent);
  void Remove(TComponent* AComponent);
  void RemoveNotification(TComponent* AComponent);
  void RemoveFreeNotifications();
  void Teardown();
  void CollectLoaded(std::vector<TComponent*>& List);

  TComponent* FOwner = nullptr;
  String FName;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState;
};

// ---------------------------------------------------------- string lists

enum class TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

// Encodings of SaveToStream. teDefault is UTF-8 without a byte-order mark
// whatever WriteBOM says; teUTF8 and teUTF16LE write their mark when
// WriteBOM is set (the default).
enum class TTextEncoding : uint8_t { teDefault, teUTF8, teUTF16LE };

// The line break of Text.
inline constexpr const char16_t* sLineBreak = u"\r\n";

// An abstract list of strings, each with an associated object. Descendants
// provide the storage through Get, GetCount, Insert, Delete and Clear (and
// Put, GetObject, PutObject where they hold more than strings).
class TStrings : public TPersistent {
  SYS_CLASS(TStrings, TPersistent)
 public:
  ~TStrings() override = default;

  int Count() const { return GetCount(); }
  String Strings(int Index) const { return Get(Index); }
  void SetStrings(int Index, const String& S) { Put(Index, S); }
  TObject* Objects(int Index) const { return GetObject(Index); }
  void SetObjects(int Index, TObject* AObject) { PutObject(Index, AObject); }

  virtual int Add(const String& S);
  virtual int AddObject(const String& S, TObject* AObject);
  virtual void Insert(int Index, const String& S) = 0;
  virtual void InsertObject(int Index, const String& S, TObject* AObject);
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;
  // Adds every string and object of Strings (its count taken at the start)
  // inside one BeginUpdate/EndUpdate.
  void AddStrings(const TStrings* Strings);
  // From another TStrings: its separators, quote, delimiter, line break and
  // StrictDelimiter, then its strings and objects (one update). Other
  // sources go to the inherited Assign.
  void Assign(TPersistent* Source) override;

  // Position of the first string equal to S under CompareStrings, or -1.
  virtual int IndexOf(const String& S) const;
  // Position of the first "Name=..." line whose name equals Name under
  // CompareStrings, or -1.
  int IndexOfName(const String& Name) const;
  // The text before the first NameValueSeparator; empty when there is none.
  String Names(int Index) const;
  // The text after the separator of the line named Name; empty when absent.
  String Values(const String& Name) const;
  // Replaces or appends "Name=Value"; an empty Value deletes the line.
  void SetValues(const String& Name, const String& Value);
  // The text after the first separator of line Index; empty when the line
  // has none or Index is negative.
  String ValueFromIndex(int Index) const;

  // The lines, each followed by LineBreak.
  String Text() const;
  // Replaces the lines by those of Value, split at CR, LF or CR LF; a final
  // line without a break counts, an empty Value gives no line.
  virtual void SetText(const String& Value);
  // DelimitedText with ',' and '"', StrictDelimiter off.
  String CommaText() const;
  void SetCommaText(const String& Value);
  // The lines joined by Delimiter. A line holding the quote character, the
  // delimiter or (StrictDelimiter off) a character from #1 to ' ' is quoted,
  // its quote characters doubled; a list of one empty line gives two quote
  // characters.
  String DelimitedText() const;
  // Replaces the lines by the items of Value. Without StrictDelimiter,
  // blanks and control characters also separate items and are dropped
  // around them; a delimiter at the very end adds an empty item. Quoted
  // items may hold anything, a doubled quote standing for one. A #0
  // character ends the text.
  void SetDelimitedText(const String& Value);

  char16_t Delimiter() const noexcept { return FDelimiter; }
  void SetDelimiter(char16_t Value) noexcept { FDelimiter = Value; }
  char16_t QuoteChar() const noexcept { return FQuoteChar; }
  void SetQuoteChar(char16_t Value) noexcept { FQuoteChar = Value; }
  char16_t NameValueSeparator() const noexcept { return FNameValueSeparator; }
  void SetNameValueSeparator(char16_t Value) noexcept { FNameValueSeparator = Value; }
  bool StrictDelimiter() const noexcept { return FStrictDelimiter; }
  void SetStrictDelimiter(bool Value) noexcept { FStrictDelimiter = Value; }
  const String& LineBreak() const noexcept { return FLineBreak; }
  void SetLineBreak(const String& Value) { FLineBreak = Value; }
  bool WriteBOM() const noexcept { return FWriteBOM; }
  void SetWriteBOM(bool Value) noexcept { FWriteBOM = Value; }

  // Nested bulk changes: the first BeginUpdate and the last EndUpdate call
  // SetUpdateState.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const noexcept { return FUpdateCount; }

  // Reads the rest of Stream as text: UTF-16 LE after its byte-order mark,
  // otherwise UTF-8 (a UTF-8 mark is skipped); malformed UTF-8 and a final
  // odd byte of UTF-16 become U+FFFD.
  virtual void LoadFromStream(TStream* Stream);
  virtual void SaveToStream(TStream* Stream, TTextEncoding Encoding = TTextEncoding::teDefault) const;
  void LoadFromFile(const String& FileName);
  // Creates or replaces the file.
  void SaveToFile(const String& FileName, TTextEncoding Encoding = TTextEncoding::teDefault) const;

 protected:
  virtual String Get(int Index) const = 0;
  virtual int GetCount() const = 0;
  // Replaces the string, keeping the object: Delete and InsertObject.
  virtual void Put(int Index, const String& S);
  // The base holds no objects: nil / ignored.
  virtual TObject* GetObject(int Index) const;
  virtual void PutObject(int Index, TObject* AObject);
  // Told when the first BeginUpdate starts (true) and the last EndUpdate
  // ends (false).
  virtual void SetUpdateState(bool Updating);
  // The comparison of IndexOf, IndexOfName and Values: CompareText (ASCII
  // letters without regard to case, ordinal otherwise).
  virtual int CompareStrings(const String& S1, const String& S2) const;

 private:
  String FLineBreak = sLineBreak;
  int FUpdateCount = 0;
  char16_t FDelimiter = u',';
  char16_t FQuoteChar = u'"';
  char16_t FNameValueSeparator = u'=';
  bool FStrictDelimiter = false;
  bool FWriteBOM = true;
};

class TStringList;
// Sort order of the items at Index1 and Index2 of List.
using TStringListSortCompare = std::function<int(TStringList* List, int Index1, int Index2)>;

// The string list: strings with objects in an array, optionally kept sorted.
//
// Every change (Add, Insert, Delete, Clear, Put, PutObject, Sort) fires
// OnChanging before and OnChange after, unless an update is in progress;
// BeginUpdate fires OnChanging and the matching EndUpdate OnChange once.
// Comparisons follow CaseSensitive: CompareStr or CompareText.
class TStringList : public TStrings {
  SYS_CLASS(TStringList, TStrings)
 public:
  TStringList() = default;
  explicit TStringList(bool OwnsObjects) noexcept : FOwnsObjects(OwnsObjects) {}
  // Frees the objects when OwnsObjects; fires no event.
  ~TStringList() override;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  // Unsorted: appends. Sorted: inserts at the sorted position; an equal
  // string already present is handled by Duplicates (dupIgnore returns its
  // position and adds nothing, dupError raises EStringListError "String list
  // does not allow duplicates", dupAccept inserts it in front of the equal
  // ones).
  int AddObject(const String& S, TObject* AObject) override;
  void Insert(int Index, const String& S) override;
  // A sorted list refuses: EStringListError "Operation not allowed on
  // sorted list".
  void InsertObject(int Index, const String& S, TObject* AObject) override;
  // Frees the object when OwnsObjects.
  void Delete(int Index) override;
  void Clear() override;
  // Sorted lists search with Find.
  int IndexOf(const String& S) const override;

  // Binary search for S, meaningful on a sorted list: true with the
  // position of the match (the first of equal strings under dupAccept), or
  // false with the position where S would be inserted.
  bool Find(const String& S, int& Index) const;
  // Sorts an unsorted list with the list's comparison (stable).
  virtual void Sort();
  // Sorts an unsorted list by Compare, which sees the list unchanged while
  // the sort runs; an exception from it leaves the list as it was.
  virtual void CustomSort(const TStringListSortCompare& Compare);

  bool Sorted() const noexcept { return FSorted; }
  // Switching on sorts the list.
  void SetSorted(bool Value);
  TDuplicates Duplicates() const noexcept { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) noexcept { FDuplicates = Value; }
  bool CaseSensitive() const noexcept { return FCaseSensitive; }
  // A sorted list is sorted again under the new comparison.
  void SetCaseSensitive(bool Value);
  bool OwnsObjects() const noexcept { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) noexcept { FOwnsObjects = Value; }

  const TNotifyEvent& OnChange() const noexcept { return FOnChange; }
  void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }
  const TNotifyEvent& OnChanging() const noexcept { return FOnChanging; }
  void SetOnChanging(TNotifyEvent Value) { FOnChanging = std::move(Value); }

 protected:
  String Get(int Index) const override;
  int GetCount() const override;
  // A sorted list refuses to replace a string (the sorted-list error).
  void Put(int Index, const String& S) override;
  TObject* GetObject(int Index) const override;
  // Replaces the object without freeing the old one, also when OwnsObjects
  // (setting nil is how an owner takes an object back before Delete).
  void PutObject(int Index, TObject* AObject) override;
  void SetUpdateState(bool Updating) override;
  int CompareStrings(const String& S1, const String& S2) const override;
  // Fire OnChanging / OnChange unless an update is in progress.
  virtual void Changing();
  virtual void Changed();

 private:
  struct TStringItem {
    String FString;
    TObject* FObject = nullptr;
  };
  void InsertItem(int Index, const String& S, TObject* AObject);
  void CheckIndex(int Index) const;

  std::vector<TStringItem> FList;
  TNotifyEvent FOnChange;
  TNotifyEvent FOnChanging;
  TDuplicates FDuplicates = TDuplicates::dupIgnore;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
};

// ---------------------------------------------------------- class registry

// Classes that a stored form names (a field class in a saved form) are
// found by name here. Names compare ignoring ASCII case, as the platform's
// do. A unit registers its classes at start-up and takes them out at
// shut-down; the registry itself keeps no objects.
//
// Registering a class a second time does nothing; registering another
// class under a name that is taken raises EFilerError "A class named %s
// already exists".
void RegisterClass(TClass AClass);
void UnRegisterClass(TClass AClass);
// The class of that name; nil when none is registered.
TClass GetClass(const String& AClassName);
// The class of that name; EClassNotFound "Class %s not found" when none.
TClass FindClass(const String& AClassName);

}  // namespace Sys
