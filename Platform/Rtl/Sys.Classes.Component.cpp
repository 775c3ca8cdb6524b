// The component base of the runtime layer: names, ownership, free
// notification, the loading and destroying states.
#include <algorithm>

#include "Sys.Classes.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Sys {

namespace Detail::Component {

// A letter or '_' first, then letters, digits and '_' (ASCII).
bool IsValidIdent(const String& Name) {
  const std::u16string_view s = Name.View();
  if (s.empty()) return false;
  auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; };
  if (!letter(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), [&](char16_t c) { return letter(c) || (c >= u'0' && c <= u'9'); });
}

void Erase(std::vector<TComponent*>& List, TComponent* Item) {
  const auto it = std::find(List.begin(), List.end(), Item);
  if (it != List.end()) List.erase(it);
}

}  // namespace Detail::Component

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->Insert(this);
}

TComponent::~TComponent() { Teardown(); }

void TComponent::AfterConstruction() {
  inherited::AfterConstruction();
  if (FOwner) FOwner->Notification(this, TOperation::opInsert);
}

void TComponent::BeforeDestruction() {
  inherited::BeforeDestruction();
  Teardown();
}

// The platform's destructor body; a second run finds nothing left to do.
void TComponent::Teardown() {
  Destroying();
  RemoveFreeNotifications();
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::SetName(const String& NewName) {
  if (FName == NewName) return;
  if (!NewName.IsEmpty() && !Detail::Component::IsValidIdent(NewName)) throw EComponentError(Format(Msg::SInvalidName, NewName));
  if (FOwner)
    FOwner->ValidateRename(this, FName, NewName);
  else
    ValidateRename(nullptr, FName, NewName);
  FName = NewName;
}

void TComponent::ValidateRename(TComponent* AComponent, const String& CurName, const String& NewName) {
  if (!AComponent || NewName.IsEmpty() || SameText(CurName, NewName)) return;
  const TComponent* found = FindComponent(NewName);
  if (found && found != AComponent) throw EComponentError(Format(Msg::SDuplicateName, NewName));
}

TComponent* TComponent::Components(int Index) const {
  if (Index < 0 || Index >= ComponentCount()) throw EListError(Format(Msg::SListIndexError, Index));
  return FComponents[static_cast<size_t>(Index)];
}

int TComponent::ComponentIndex() const noexcept {
  if (!FOwner) return -1;
  const auto& list = FOwner->FComponents;
  const auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

TComponent* TComponent::FindComponent(const String& AName) const {
  if (AName.IsEmpty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameText(c->FName, AName)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (AComponent->FOwner == this) return;
  ValidateRename(AComponent, String(), AComponent->FName);
  // A component has one owner: the previous one lets it go first.
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  Insert(AComponent);
  Notification(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (AComponent->FOwner != this) return;
  Notification(AComponent, TOperation::opRemove);
  Remove(AComponent);
}

void TComponent::Insert(TComponent* AComponent) {
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
}

void TComponent::Remove(TComponent* AComponent) {
  AComponent->FOwner = nullptr;
  Detail::Component::Erase(FComponents, AComponent);
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* instance = FComponents.back();
    // Only a watched component is announced to the owner's other components;
    // the others are simply let go.
    if (instance->FComponentState.Contains(TComponentStateItem::csFreeNotification))
      RemoveComponent(instance);
    else
      Remove(instance);
    instance->Free();
  }
}

void TComponent::Destroying() {
  if (FComponentState.Contains(TComponentStateItem::csDestroying)) return;
  FComponentState.Include(TComponentStateItem::csDestroying);
  for (TComponent* c : FComponents) c->Destroying();
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!FOwner || AComponent->FOwner != FOwner) {
    // Never take a reference to a component that is going away.
    SYS_ASSERT(!FComponentState.Contains(TComponentStateItem::csDestroying) && !AComponent->FComponentState.Contains(TComponentStateItem::csDestroying));
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
      FFreeNotifies.push_back(AComponent);
      AComponent->FreeNotification(this);
    }
  }
  FComponentState.Include(TComponentStateItem::csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  RemoveNotification(AComponent);
  AComponent->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* AComponent) {
  if (FFreeNotifies.empty()) return;
  Detail::Component::Erase(FFreeNotifies, AComponent);
  if (FFreeNotifies.empty()) FComponentState.Exclude(TComponentStateItem::csFreeNotification);
}

// The watchers hear of the end last-registered first. The link is dropped
// before each call, so a Notification override that skips the inherited
// step cannot keep the loop going.
void TComponent::RemoveFreeNotifications() {
  while (!FFreeNotifies.empty()) {
    TComponent* watcher = FFreeNotifies.back();
    RemoveFreeNotification(watcher);
    watcher->Notification(this, TOperation::opRemove);
  }
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == TOperation::opRemove && AComponent) RemoveFreeNotification(AComponent);
  // A receiver may free components of this list: the position is
  // re-clamped after each call.
  for (size_t i = FComponents.size(); i > 0;) {
    --i;
    FComponents[i]->Notification(AComponent, Operation);
    if (i > FComponents.size()) i = FComponents.size();
  }
}

void TComponent::Loaded() { FComponentState.Exclude(TComponentStateItem::csLoading); }

void TComponent::BeginLoading() {
  FComponentState.Include(TComponentStateItem::csLoading);
  for (TComponent* c : FComponents) c->BeginLoading();
}

void TComponent::CollectLoaded(std::vector<TComponent*>& List) {
  List.push_back(this);
  for (TComponent* c : FComponents) c->CollectLoaded(List);
}

void TComponent::EndLoading() {
  std::vector<TComponent*> list;
  CollectLoaded(list);
  for (TComponent* c : list) c->Loaded();
}

void TComponent::SetDesigning(bool Value, bool SetChildren) {
  if (Value)
    FComponentState.Include(TComponentStateItem::csDesigning);
  else
    FComponentState.Exclude(TComponentStateItem::csDesigning);
  if (SetChildren)
    for (TComponent* c : FComponents) c->SetDesigning(Value, true);
}

}  // namespace Sys
