// The plain-object member records (Reference<T>, Collection<T>) and the
// many-to-many collection updater. The records talk to the far end of their
// association only through the RTTI registry ("Notify", "SetValue",
// "GetValue"), as the cache does; the guard of an assignment in progress
// and the membership tests of a collection end each exchange after one
// pass.
#include "Ferrin.ObjectContext.Members.h"

#include <memory>

#include "Ferrin.Cache.h"
#include "Ferrin.Context.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.ObjectLoader.h"
#include "Ferrin.RttiUtils.h"
#include "Ferrin.SQLDialect.h"
#include "Sys.Format.h"
#include "Sys.Rtti.h"

namespace Ferrin {

namespace {

// Gives a key back through Sys::Free, so a key in a TKeyHolder is freed on each way out of a
// method, a throw included. A method that hands its key on must call release(), as NewOwnerKey and
// the collection's Load do.
struct TKeyFree {
  void operator()(TCustomKey* Key) const { Sys::Free(Key); }
};
using TKeyHolder = std::unique_ptr<TLinkKey, TKeyFree>;

// A link whose meta type is not a mapped one, and a mapped type without an entity, both end in the
// same exception, so callers use the result without a null test.
TMetaEntity* MetaEntityOfLink(const TMetaLink* Link) {
  auto* type = dynamic_cast<TMappedMetaType*>(Link->MetaType());
  TMetaEntity* entity = type ? type->MetaEntity() : nullptr;
  if (!entity)
    throw CreateFmt<EMetaEntityException>(nullptr, MetaDataMsg::SNoMetaEntity, Link->MetaType()->Name());
  return entity;
}

// The parameter fixes the type of the TValue: a nullptr passed here still travels as an object
// pointer, which the called record method expects.
Sys::TValue ObjectValue(Sys::TObject* Value) { return Sys::TValue(Value); }

// Raises a flag for the length of a scope and lowers it on a throw as well. It does not remember
// the earlier state, so it must not be nested on one flag: the inner guard would lower the flag
// while the outer scope still runs. Assign therefore tests the flag before it makes a guard.
class TFlagGuard {
 public:
  explicit TFlagGuard(bool& AFlag) : FFlag(AFlag) { FFlag = true; }
  ~TFlagGuard() { FFlag = false; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& FFlag;
};

}  // namespace

// ------------------------------------------------------------ both records

bool TObjectMemberRecord::Wired() const noexcept { return FOwner && FAssociation && FContext && FMetaLink; }

// The manager wires the object that the context handed it: a data context
// (the object context, or its cache's ContextObject), asked of its class.
TDataContext* TObjectMemberRecord::Context() const { return Sys::ClassAs<TDataContext>(FContext); }

// Reads through FMetaLink without a test, so a caller must know that the record is wired, or hold
// an updater, which Load makes only for a wired record.
bool TObjectMemberRecord::IsManyToMany() const {
  return FMetaLink->MetaAssociation()->AssociationKind() == TAssociationKind::akManyToMany;
}

// Builds the key on the opposite link, whose members are the owner's, and fills it from the owner.
// Invert() then turns it to the far end. For an order with the customer number 5, the key reads 5
// from the order, and inverted it asks for customer 5. The caller owns the result.
TLinkKey* TObjectMemberRecord::NewOwnerKey() const {
  TKeyHolder key(Sys::Make<TLinkKey>(FMetaLink->OppositeLink()));
  TObjectLoader::EntityToKey(FAssociation->MetaEntity(), FOwner, key.get());
  return key.release();
}

// Tells the member at the other end of the association. Operation 1 means "take Value" and 0 means
// "let go of Value". An association mapped on one side only has no opposite member, and then
// nobody is told.
void TObjectMemberRecord::NotifyFarMember(Sys::TObject* Target, Sys::TObject* Value, int32_t Operation) const {
  TAssociationProperties* opposite = FAssociation->OppositeAssociation();
  if (!Target || !opposite) return;
  TRttiUtils::InvokeInstancePropertyMethod(Target, opposite->RttiMember(),
                                           {ObjectValue(Value), Sys::TValue(Operation)}, u"Notify");
}

// --------------------------------------------------------------- reference

Sys::TObject* TReferenceRecord::GetValue() {
  SYS_ASSERT_UNIT(ObjectMembersMsg::SAssertSource, FOwner != nullptr, ObjectMembersMsg::SReferenceOwner);
  // A read is what resolves the reference: the first one may go to the context for the target,
  // later ones return the stored pointer.
  Load();
  return FValue;
}

void TReferenceRecord::SetValue(Sys::TObject* Value) {
  if (!Wired()) {
    // Without wiring there are no key members or far end to update yet. The value just waits here,
    // and Load carries it out once the record is wired.
    FValue = Value;
    return;
  }
  // Loading first makes the old target known; Assign needs it to tell that object that the owner
  // has left.
  Load();
  Assign(Value, false);
}

// Called from the far end. A released record ignores the call, so a late message cannot put a
// pointer back into it; other calls bring the record to life, even when the operation is neither 0
// nor 1.
void TReferenceRecord::Notify(Sys::TObject* Value, int32_t Operation) {
  if (FFlag == MemberReleased) return;
  FFlag = MemberLive;
  if (Operation != 0 && Operation != 1) return;
  Sys::TObject* target = Operation == 1 ? Value : nullptr;
  if (!Wired()) {
    FValue = target;
    return;
  }
  // The old target must be known to hear that it lost the owner.
  Load();
  // This assignment tells the far ends in turn. The exchange stops there, because the record that
  // started it still has FInSetValue raised and a collection finds the object already listed or
  // already gone.
  Assign(target, false);
}

void TReferenceRecord::FieldChanged(bool LinkFieldChanged) {
  FFlag = MemberLive;
  if (!Wired()) return;
  // Only a loaded reference has to follow its key member at once. One not loaded yet looks the new
  // key up on its next read.
  if (LinkFieldChanged && FLoadState == TLoadState::lsLoaded) Assign(LookUp(), true);
  TCachedItem* item = Context()->ToCachedItem(FOwner);
  // A deleted owner keeps its state: it has nothing more to store.
  if (item && item->EntityState() != TEntityState::esDeleted) item->SetUpdateState(TUpdateState::usModified);
}

// Brings a loaded reference back in line with its owner's key members after these were read again.
// A reference that is not loaded needs nothing, since its next read starts from the new values.
void TReferenceRecord::Reloaded() {
  if (FFlag == MemberReleased || !Wired() || FLoadState != TLoadState::lsLoaded) return;
  // Only the side holding the foreign key can be moved by its own row; a
  // junction's ends are its key.
  if (IsManyToMany() || FMetaLink->MetaAssociation()->ChildLink() == FMetaLink) return;
  TKeyHolder key(NewOwnerKey());
  key->Invert();
  // Nothing to do when both are empty or the present target still has the key. With target 5 and a
  // key reread as 5 the method ends here; with a key of 7 it goes on to look up 7.
  if (key->IsNull() ? FValue == nullptr
                    : FValue && TObjectLoader::Compare(MetaEntityOfLink(FMetaLink), FValue, key.get()) == 0)
    return;
  // The members already hold the new target's key, so the assignment
  // writes nothing; it only moves the far ends.
  if (Sys::TObject* target = key->IsNull() ? nullptr : LookUp(); target || key->IsNull()) {
    // Here target is either the object found or, for a null key, nullptr. In both cases the stored
    // members agree with it, so the far ends hear of the move without a change to the row.
    Assign(target, false);
    return;
  }
  // No such target: assigning nothing would clear the foreign key just
  // read. The old target lets go, and the next read looks the key up.
  Sys::TObject* old = FValue;
  {
    // The old target answers the notice by telling this record to let go. With the flag raised
    // that answer ends in Assign at once and leaves the reread foreign key as it is.
    TFlagGuard guard(FInSetValue);
    FValue = nullptr;
    NotifyFarMember(old, FOwner, 0);
  }
  FLoadState = TLoadState::lsNone;
}

// Not just a way to forget the pointer: on a wired record this is an assignment of nothing, which
// also empties the foreign key and tells the old target. Release is the one that drops the pointer
// silently.
void TReferenceRecord::Clear() {
  if (FValue) {
    if (Wired())
      Assign(nullptr, false);
    else
      FValue = nullptr;
  }
  FLoadState = TLoadState::lsNone;
}

// Drops the pointer without touching keys or telling the far end. After it, Notify and Reloaded do
// nothing until a read or an assignment makes the record live again. A record that was never used
// keeps its first state.
void TReferenceRecord::Release() {
  if (FFlag != MemberLive) return;
  FFlag = MemberReleased;
  FValue = nullptr;
  FLoadState = TLoadState::lsNone;
}

void TReferenceRecord::Load() {
  FFlag = MemberLive;
  if (FLoadState == TLoadState::lsLoaded || !Wired()) return;
  if (FValue) {
    // Set before the record was wired: that choice now reaches the
    // foreign-key members and the far end.
    Sys::TObject* pending = FValue;
    // Emptied first because Assign takes an equal value for no change and would skip the key and
    // the far end.
    FValue = nullptr;
    Assign(pending, true);
  } else {
    // When the key names a row that cannot be found, LookUp gives nullptr, which equals the empty
    // FValue. Assign then returns at once, so a mere read does not clear the foreign key.
    Assign(LookUp(), false);
  }
  FLoadState = TLoadState::lsLoaded;
}

Sys::TObject* TReferenceRecord::LookUp() {
  TKeyHolder key(NewOwnerKey());
  // A null key refers to no object, so the context is not asked at all.
  if (key->IsNull()) return nullptr;
  key->Invert();
  TDataContext* context = Context();
  if (Sys::TClass target = TargetClass()) {
    TMetaType* type = context->GetClassMetaType(target);
    // The declared target class and the link must lead to the same meta type. Without this test
    // the reference could return an object of another class than its declaration promises.
    if (type && type != key->MetaType())
      throw CreateFmt<EDataContextException>(context->ClassType(), EntityContextMsg::SInconsistentMetaTypes,
                                             target->ClassName(), type->Name(), key->MetaType()->Name());
  }
  return context->GetEntity(key.get());
}

// Writes the key into Object's members only if they differ. Because of this test, loading a
// reference whose key already matches its target does not mark the owner as modified.
void TReferenceRecord::WriteKey(TCustomKey* Key, TMetaEntity* Entity, Sys::TObject* Object) {
  if (TObjectLoader::Compare(Entity, Object, Key) == 0) return;
  TObjectLoader::KeyToEntity(Key, Entity, Object);
  // The object's row changes with its foreign key: it has a change to
  // store (or to cancel), whoever asks.
  TCachedItem* item = Context()->ToCachedItem(Object);
  if (item && item->EntityState() != TEntityState::esDeleted) item->SetUpdateState(TUpdateState::usModified);
}

// The one place where a reference changes its target. It sets the pointer, then writes the foreign
// key on whichever side holds it, and last tells the old and the new target. The order matters:
// the far ends may read this record or its key while they answer, and must find the new state.
void TReferenceRecord::Assign(Sys::TObject* Value, bool NotifyTarget) {
  // A call that comes back from a far end during an assignment stops here; without this the two
  // ends would go on telling each other.
  if (FInSetValue) return;
  if (Value == FValue) {
    // FieldChanged and a value set before wiring ask for this: the pointer may be right already
    // while the target has not heard of the owner.
    if (NotifyTarget && Value && !IsManyToMany()) NotifyFarMember(Value, FOwner, 1);
    return;
  }
  TFlagGuard guard(FInSetValue);
  Sys::TObject* old = FValue;
  TKeyHolder key(Sys::Make<TLinkKey>(FMetaLink));
  FValue = Value;
  TMetaAssociation* association = FMetaLink->MetaAssociation();
  if (!Value) {
    key->ClearValues();
    key->Invert();
    // If the far end holds the foreign key, nothing is written here. The old target empties its
    // own key when it is told below.
    if (association->ChildLink() != FMetaLink) WriteKey(key.get(), FAssociation->MetaEntity(), FOwner);
  } else if (association->ChildLink() == FMetaLink) {
    // The side without the foreign key: the target takes the owner's key.
    key->Invert();
    // The key is turned to the owner to be read and back to the target to be written. An owner
    // with the number 5 thus puts 5 into the target's foreign key.
    TObjectLoader::EntityToKey(FAssociation->MetaEntity(), FOwner, key.get());
    key->Invert();
    WriteKey(key.get(), MetaEntityOfLink(FMetaLink), Value);
  } else {
    // The side with the foreign key: the owner takes the target's key.
    TObjectLoader::EntityToKey(MetaEntityOfLink(FMetaLink), Value, key.get());
    key->Invert();
    WriteKey(key.get(), FAssociation->MetaEntity(), FOwner);
  }
  // Moving an order from customer 1 to customer 2 sends 0 to the first, whose collection drops the
  // order, and 1 to the second, whose collection adds it. A junction's references do not announce
  // a new target here; AttachJunction does that for them.
  if (old) NotifyFarMember(old, FOwner, 0);
  if (FValue && !IsManyToMany()) NotifyFarMember(FValue, FOwner, 1);
}

// -------------------------------------------------------------- collection

void TCollectionRecord::Load(bool Force) {
  FFlag = MemberLive;
  if (!Wired()) return;
  if (FLoadState == TLoadState::lsLoaded && !Force) return;
  TKeyHolder key(NewOwnerKey());
  // With a null owner key there is nothing to select by. A first load then leaves the collection
  // without an updater but marked as loaded: GetCount gives 0 and Add throws, until a Clear or a
  // forced load tries again.
  if (!key->IsNull()) {
    key->Invert();
    Clear();
    TDataContext* context = Context();
    // Released from the holder just before it goes to the updater, since two owners would free it
    // twice.
    TLinkKey* owned = key.release();
    // The updater owns the key from its construction on.
    Sys::Ref<ICollectionUpdater> updater =
        IsManyToMany() ? Sys::Ref<ICollectionUpdater>(
                             Sys::Make<TManyToManyCollectionUpdater>(FOwner, FMetaLink, context, owned))
                       : Sys::Ref<ICollectionUpdater>(Sys::Make<TKeyCollectionUpdater>(owned, context, nullptr));
    FValue = context->CreateCollection(updater).As<IObjectCollection<Sys::TObject>>();
    FUpdater = updater;
  }
  FLoadState = TLoadState::lsLoaded;
}

void TCollectionRecord::Clear() {
  FValue = nullptr;
  FUpdater = nullptr;
  FLoadState = TLoadState::lsNone;
}

void TCollectionRecord::Release() {
  if (FFlag != MemberLive) return;
  FFlag = MemberReleased;
  Clear();
}

// Compares by address, not by key. In a many-to-many collection GetItem gives the far end, so
// Value is looked for among the far objects and not among the junctions.
int TCollectionRecord::IndexOf(Sys::TObject* Value) {
  if (!FUpdater) return -1;
  const int count = FUpdater->GetCount();
  for (int i = 0; i < count; ++i)
    if (FUpdater->GetItem(i) == Value) return i;
  return -1;
}

// A copy for callers that save or delete while they walk, because those calls can take items out
// of the list itself.
std::vector<Sys::TObject*> TCollectionRecord::Snapshot() {
  Load(false);
  std::vector<Sys::TObject*> items;
  if (!FUpdater) return items;
  const int count = FUpdater->GetCount();
  for (int i = 0; i < count; ++i) items.push_back(FUpdater->GetItem(i));
  return items;
}

ICollectionUpdater* TCollectionRecord::CheckUpdater() {
  if (!FUpdater)
    throw EMetaEntityException(FOwner ? FOwner->ClassType() : nullptr, ObjectMembersMsg::SNoCollection);
  return FUpdater.Get();
}

// Unlike a reference, a collection that is not loaded ignores the message: its list is built when
// it is first needed. The index tests make a repeated message harmless, so an object is neither
// listed twice nor removed twice.
void TCollectionRecord::Notify(Sys::TObject* Value, int32_t Operation) {
  if (FFlag != MemberLive || !FUpdater) return;
  if (IsManyToMany()) {
    // The far members of a many-to-many collection are junction
    // references: they tell of junctions, which the list holds as they are.
    auto* updater = dynamic_cast<TManyToManyCollectionUpdater*>(FUpdater.Get());
    const int index = updater->IndexOfJunction(Value);
    // The qualified call takes the entry out of the list only; the junction itself is not deleted
    // here.
    if (Operation == 0 && index >= 0) updater->TObjectCollectionUpdater::Delete(index);
    if (Operation == 1 && index < 0) updater->Add(Value);
    return;
  }
  const int index = IndexOf(Value);
  if (Operation == 0 && index >= 0) FUpdater->Delete(index);
  if (Operation == 1 && index < 0) FUpdater->Add(Value);
}

// Stores the children along with their owner. For a deleted owner the delete rule decides what
// becomes of them; otherwise the deleted children are stored first and the remaining ones after.
void TCollectionRecord::SaveCascade(TMetaCollection* MetaCollection) {
  // Forced, so the walk starts from a list made with the owner's present key and not from one left
  // by an earlier read.
  Load(true);
  if (!FUpdater) return;
  TDataContext* context = Context();
  TCachedItem* owner = context->ToCachedItem(FOwner);
  const auto isDeleted = [&](Sys::TObject* Item) {
    TCachedItem* item = context->ToCachedItem(Item);
    return item && item->EntityState() == TEntityState::esDeleted;
  };
  std::vector<Sys::TObject*> items = Snapshot();
  if (owner && owner->EntityState() == TEntityState::esDeleted) {
    // The caller may name the collection whose rule counts; without one the record's own link
    // decides.
    const TMetaLink* link = MetaCollection ? static_cast<TMetaLink*>(MetaCollection) : FMetaLink;
    const TDeleteRule rule = link->MetaAssociation()->DeleteRule();
    TAssociationProperties* opposite = FAssociation->OppositeAssociation();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      // With drSetNull each child loses its reference first and is then saved, so the emptied
      // foreign key is what gets stored. With drCascade the child is deleted and saved. Other
      // rules leave the children alone.
      if (rule == TDeleteRule::drSetNull) {
        if (opposite)
          TRttiUtils::InvokeInstancePropertyMethod(*it, opposite->RttiMember(), {ObjectValue(nullptr)}, u"SetValue");
        context->SaveEntity(*it, false);
      } else if (rule == TDeleteRule::drCascade) {
        context->DeleteAndSave(*it, true);
      }
    }
    return;
  }
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (isDeleted(*it)) context->SaveEntity(*it, true);
  // A stored deletion left the list through the context's events.
  for (Sys::TObject* item : Snapshot()) {
    TCachedItem* cached = context->ToCachedItem(item);
    // Deleted, and with no change waiting: there is nothing left to store for this child.
    if (cached && cached->EntityState() == TEntityState::esDeleted && cached->UpdateState() != TUpdateState::usModified)
      continue;
    context->SaveEntity(item, true);
  }
}

void TCollectionRecord::SaveManyToMany() {
  Load(false);
  if (FUpdater) FUpdater->Save();
}

// Marks the children as deleted in the context from last to first, without saving them.
void TCollectionRecord::DeleteCascade() {
  std::vector<Sys::TObject*> items = Snapshot();
  TDataContext* context = Wired() ? Context() : nullptr;
  if (!context) return;
  for (auto it = items.rbegin(); it != items.rend(); ++it) context->Delete(*it);
}

int TCollectionRecord::GetCount() {
  Load(false);
  return FUpdater ? FUpdater->GetCount() : 0;
}

Sys::TObject* TCollectionRecord::GetItem(int Index) {
  const int count = GetCount();
  if (Index > count - 1 || !FUpdater)
    throw EMetaEntityException(FOwner ? FOwner->ClassType() : nullptr, ObjectMembersMsg::SIndexOutOfRange);
  Sys::TObject* item = FUpdater->GetItem(Index);
  // Makes sure the item's reference names this owner. If it does already, its Assign ends at once;
  // if not, it answers with operation 1, and Notify finds the item listed and adds nothing.
  if (item && !IsManyToMany()) NotifyFarMember(item, FOwner, 1);
  return item;
}

bool TCollectionRecord::Contains(Sys::TObject* Value) {
  Load(false);
  return IndexOf(Value) >= 0;
}

// A negative Index means append. The far end is told only after the updater has taken the value,
// so a throw there leaves the reference of Value unchanged.
void TCollectionRecord::AddOrInsert(int Index, Sys::TObject* Value) {
  Load(false);
  ICollectionUpdater* updater = CheckUpdater();
  if (IndexOf(Value) >= 0)
    throw EMetaEntityException(FOwner->ClassType(), ObjectMembersMsg::SDuplicatesNotAllowed);
  if (Index < 0)
    updater->Add(Value);
  else
    updater->Insert(Index, Value);
  if (!IsManyToMany()) NotifyFarMember(Value, FOwner, 1);
}

void TCollectionRecord::Add(Sys::TObject* Value) { AddOrInsert(-1, Value); }

void TCollectionRecord::Insert(int Index, Sys::TObject* Value) {
  // Refused here because AddOrInsert would take a negative index for an append.
  if (Index < 0) throw EMetaEntityException(FOwner ? FOwner->ClassType() : nullptr, ObjectMembersMsg::SIndexOutOfRange);
  AddOrInsert(Index, Value);
}

void TCollectionRecord::Remove(Sys::TObject* Value) {
  Load(false);
  if (!Wired()) return;
  if (IsManyToMany()) {
    if (!FUpdater) return;
    auto* updater = dynamic_cast<TManyToManyCollectionUpdater*>(FUpdater.Get());
    const int index = updater->IndexOfFarEnd(Value);
    if (index < 0) return;
    // The junction goes: marking it deleted takes it out of the lists at
    // both ends.
    Sys::TObject* junction = updater->Junction(index);
    Context()->Delete(junction);
    // The context's events may have removed the entry already, so its position is looked up again;
    // the index found before the delete could now belong to another junction.
    if (const int left = updater->IndexOfJunction(junction); left >= 0) updater->TObjectCollectionUpdater::Delete(left);
    return;
  }
  if (FUpdater) FUpdater->Remove(Value);
  // Operation 1 with no object sets the far reference to nothing, and that side then empties its
  // foreign key.
  NotifyFarMember(Value, nullptr, 1);
}

void TCollectionRecord::Delete(int Index) { Remove(GetItem(Index)); }

// -------------------------------------------------------- many-to-many

namespace {

// The junction object's reference member for Link (a junction reference).
const Sys::TRttiMember* JunctionMember(const TMetaLink* Link) {
  // Link leads from the junction to one end, so its opposite link leads to the junction class,
  // where the member for Link is found.
  TMetaEntity* junction = MetaEntityOfLink(Link->OppositeLink());
  TAssociationProperties* record = TCustomMetaEntityManager::FindLinkRecord(junction, Link);
  SYS_ASSERT_UNIT(ObjectMembersMsg::SAssertSource, record != nullptr, u"The junction class has no member for the link");
  return record->RttiMember();
}

Sys::TObject* JunctionEnd(Sys::TObject* Junction, const TMetaLink* Link) {
  return TRttiUtils::InvokeInstancePropertyMethod(Junction, JunctionMember(Link), {}, u"GetValue")
      .AsType<Sys::TObject*>();
}

}  // namespace

TManyToManyCollectionUpdater::TManyToManyCollectionUpdater(Sys::TObject* AOwner, TMetaLink* AMetaLink,
                                                           TDataContext* AContext, TCustomKey* AKey)
    : TKeyCollectionUpdater(AKey, AContext, nullptr), FOwner(AOwner), FMetaLink(AMetaLink) {}

// Reports the type of the far objects, which are what the collection shows, although the list
// beneath holds junctions.
TMetaType* TManyToManyCollectionUpdater::GetMetaType() { return FMetaLink->JunctionLink()->MetaType(); }

TMetaCollection* TManyToManyCollectionUpdater::GetMetaCollection() const {
  return dynamic_cast<TMetaCollection*>(FMetaLink);
}

Sys::TObject* TManyToManyCollectionUpdater::Junction(int Index) { return TObjectCollectionUpdater::GetItem(Index); }

// The list stores junctions; callers see the object at the junction's other end. Code that needs
// the stored entry must use Junction or GetObjectList.
Sys::TObject* TManyToManyCollectionUpdater::GetItem(int Index) {
  return JunctionEnd(Junction(Index), FMetaLink->JunctionLink());
}

int TManyToManyCollectionUpdater::IndexOfJunction(Sys::TObject* AJunction) {
  const std::vector<Sys::TObject*>& list = GetObjectList();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == AJunction) return static_cast<int>(i);
  return -1;
}

int TManyToManyCollectionUpdater::IndexOfFarEnd(Sys::TObject* Value) {
  const int count = GetCount();
  for (int i = 0; i < count; ++i)
    if (GetItem(i) == Value) return i;
  return -1;
}

// Tells the two kinds of argument of Add and Insert apart: a junction is listed as it is, while a
// far object first needs a junction.
bool TManyToManyCollectionUpdater::IsJunction(Sys::TObject* Entity) const {
  auto* junction = dynamic_cast<TMappedMetaType*>(FMetaLink->MetaType());
  return Entity && junction && junction->EntityClass() && Entity->InheritsFrom(junction->EntityClass());
}

// Creates the junction and sets its two references through Notify, which writes both foreign keys
// into it. The unique_ptr frees it if either call throws; on return the caller owns it.
Sys::TObject* TManyToManyCollectionUpdater::NewJunction(Sys::TObject* Entity) {
  TDataContext* context = CheckContext();
  auto* type = dynamic_cast<TMappedMetaType*>(FMetaLink->MetaType());
  std::unique_ptr<Sys::TObject> junction(TCustomMetaEntityManager::CreateObject(type, context));
  const auto notify = [&](const TMetaLink* link, Sys::TObject* value) {
    TRttiUtils::InvokeInstancePropertyMethod(junction.get(), JunctionMember(link),
                                             {ObjectValue(value), Sys::TValue(int32_t{1})}, u"Notify");
  };
  // Both ends first: the junction's key is whole when the cache files it.
  notify(FMetaLink->OppositeLink(), FOwner);
  notify(FMetaLink->JunctionLink(), Entity);
  return junction.release();
}

// Expects Junction to be in the list. If attaching fails, it takes the entry out, frees the
// junction and throws on, so the caller must not free it again.
void TManyToManyCollectionUpdater::AttachJunction(Sys::TObject* Junction, Sys::TObject* Entity) {
  // Listed before it is attached, so the attach event finds it here.
  try {
    CheckContext()->Attach(Junction);
  } catch (...) {
    if (const int index = IndexOfJunction(Junction); index >= 0) TObjectCollectionUpdater::Delete(index);
    Sys::Free(Junction);
    throw;
  }
  // The far end's collection (when loaded) takes the junction at once, so
  // both ends agree before the junction is stored.
  TMetaEntity* junctionEntity = MetaEntityOfLink(FMetaLink);
  if (TAssociationProperties* record =
          TCustomMetaEntityManager::FindLinkRecord(junctionEntity, FMetaLink->JunctionLink()))
    if (TAssociationProperties* farCollection = record->OppositeAssociation())
      TRttiUtils::InvokeInstancePropertyMethod(Entity, farCollection->RttiMember(),
                                               {ObjectValue(Junction), Sys::TValue(int32_t{1})}, u"Notify");
}

// Looks among the junctions of this owner that are marked deleted for one that leads to Entity.
// The second updater gets its own copy of the key, as each updater owns the one it is given.
Sys::TObject* TManyToManyCollectionUpdater::DeletedJunctionTo(Sys::TObject* Entity) {
  TCustomKey* key = CopyKey();
  Sys::Ref<ICollectionUpdater> deleted(Sys::Make<TDeleteCollectionUpdater>(key, CheckContext(), nullptr));
  for (int i = 0; i < deleted->GetCount(); ++i)
    if (Sys::TObject* junction = deleted->GetItem(i); JunctionEnd(junction, FMetaLink->JunctionLink()) == Entity)
      return junction;
  return nullptr;
}

int TManyToManyCollectionUpdater::Revive(Sys::TObject* Junction) {
  // Live again with its stored key: its references take it back at both
  // ends (this list included, when it is loaded).
  CheckContext()->CancelEntity(Junction, false);
  const int index = IndexOfJunction(Junction);
  // Cancelling may have put the junction back already, and adding it again would list it twice.
  return index >= 0 ? index : TKeyCollectionUpdater::Add(Junction);
}

int TManyToManyCollectionUpdater::Add(Sys::TObject* Entity) {
  if (IsJunction(Entity)) return TKeyCollectionUpdater::Add(Entity);
  // Removing a far object and adding it again before a save must not make a second junction: it
  // would carry the same two keys as the deleted one. The old junction is taken back instead.
  if (Sys::TObject* removed = DeletedJunctionTo(Entity)) return Revive(removed);
  Sys::TObject* junction = NewJunction(Entity);
  int index;
  try {
    // Until the list has the junction, a failure is cleaned up here. From AttachJunction on, that
    // method takes care of it.
    index = TKeyCollectionUpdater::Add(junction);
  } catch (...) {
    Sys::Free(junction);
    throw;
  }
  AttachJunction(junction, Entity);
  return index;
}

void TManyToManyCollectionUpdater::Insert(int Index, Sys::TObject* Entity) {
  if (IsJunction(Entity)) return TKeyCollectionUpdater::Insert(Index, Entity);
  if (Sys::TObject* removed = DeletedJunctionTo(Entity)) {
    // Revive may leave the junction at another place than the one asked for. Then the entry is
    // taken out and put in again at Index.
    if (const int index = Revive(removed); index != Index) {
      TObjectCollectionUpdater::Delete(index);
      TKeyCollectionUpdater::Insert(Index, removed);
    }
    return;
  }
  Sys::TObject* junction = NewJunction(Entity);
  try {
    TKeyCollectionUpdater::Insert(Index, junction);
  } catch (...) {
    Sys::Free(junction);
    throw;
  }
  AttachJunction(junction, Entity);
}

// Brings the junction rows in line with their ends: a new junction is stored once both ends are,
// and an existing one is deleted when an end is gone.
void TManyToManyCollectionUpdater::Save() {
  TDataContext* context = CheckContext();
  auto* junctionType = dynamic_cast<TMappedMetaType*>(FMetaLink->MetaType());
  TMetaEntity* junctionEntity = junctionType ? junctionType->MetaEntity() : nullptr;
  if (!junctionEntity) return;
  // A stored or deleted junction may leave the list through the context's
  // events: walk a copy.
  const std::vector<Sys::TObject*> junctions = GetObjectList();
  for (Sys::TObject* junction : junctions) {
    bool deletedEnd = false, newEnd = false;
    TStrKeyDictionary* references = junctionEntity->References();
    for (int i = 0; i < references->Count(); ++i) {
      auto* record = static_cast<TAssociationProperties*>(references->GetValue(i));
      auto* end = TRttiUtils::InvokeInstancePropertyMethod(junction, record->RttiMember(), {}, u"GetValue")
                      .AsType<Sys::TObject*>();
      TCachedItem* item = end ? context->ToCachedItem(end) : nullptr;
      // An empty reference and an end unknown to the cache count as deleted too, since no junction
      // row could point to them.
      if (!item || item->EntityState() == TEntityState::esDeleted) deletedEnd = true;
      // A new end whose row the save under way has written counts as
      // stored: its junction joins the same save.
      if (item && item->EntityState() == TEntityState::esNew && item->UpdateState() != TUpdateState::usStored)
        newEnd = true;
    }
    TCachedItem* own = context->ToCachedItem(junction);
    if (!own) continue;
    if (own->EntityState() == TEntityState::esNew) {
      // With a new end that is not stored yet the junction stays unsaved, as its row would refer
      // to a missing one. A later save tries again.
      if (!deletedEnd && !newEnd) context->SaveEntity(junction, false);
    } else if (deletedEnd && own->EntityState() != TEntityState::esDeleted) {
      context->DeleteAndSave(junction, false);
    }
  }
}

// ------------------------------------------------------------ registration

void InitObjectContextMembersUnit() {
  // The names are the contract with the code that calls by name: Assign, NewJunction and the
  // cascades reach a record through "Notify", "GetValue" and "SetValue". Renaming a string here
  // breaks them at run time, not when compiling.
  Sys::Rtti::Register<TReferenceRecord>()
      .Field(u"FOwner", &TReferenceRecord::FOwner)
      .Field(u"FAssociation", &TReferenceRecord::FAssociation)
      .Field(u"FContext", &TReferenceRecord::FContext)
      .Field(u"FMetaLink", &TReferenceRecord::FMetaLink)
      .Method(u"GetValue", &TReferenceRecord::GetValue)
      .Method(u"SetValue", &TReferenceRecord::SetValue)
      .Method(u"Notify", &TReferenceRecord::Notify)
      .Method(u"FieldChanged", &TReferenceRecord::FieldChanged)
      .Method(u"Reloaded", &TReferenceRecord::Reloaded)
      .Method(u"Release", &TReferenceRecord::Release);
  // A collection has "Notify" under the same name and with the same parameters as a reference, so
  // a sender need not know which kind of member sits at the far end.
  Sys::Rtti::Register<TCollectionRecord>()
      .Field(u"FOwner", &TCollectionRecord::FOwner)
      .Field(u"FAssociation", &TCollectionRecord::FAssociation)
      .Field(u"FContext", &TCollectionRecord::FContext)
      .Field(u"FMetaLink", &TCollectionRecord::FMetaLink)
      .Method(u"Notify", &TCollectionRecord::Notify)
      .Method(u"SaveCascade", &TCollectionRecord::SaveCascade)
      .Method(u"SaveManyToMany", &TCollectionRecord::SaveManyToMany)
      .Method(u"CancelManyToMany", &TCollectionRecord::CancelManyToMany)
      .Method(u"Release", &TCollectionRecord::Release);
}

}  // namespace Ferrin
