// Event fan-out from connections, contexts, caches and collections to the
// listeners registered with them.
//
// A notifier keeps its recipients in registration order. Unregistering only
// marks a recipient inactive, so a recipient may unregister itself or others
// while a notification runs; inactive recipients are dropped by a later
// registration made outside any notification, once enough have piled up.
//
// Also the byte-array order shared by byte-array equality of the nullable
// records and by the value updaters of byte arrays.
#pragma once

#include <cstdint>
#include <vector>

#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Ferrin {

// The two pointer-sized arguments of a notification (typically the sender
// and the event code); the descendants' typed Notify packs them.
using TNotifyArg = std::uintptr_t;
// A recipient: the code to call and the object it belongs to. A recipient
// whose object is null is inactive.
using TNotifyRecipient = Sys::TMethod<void(TNotifyArg A, TNotifyArg B)>;

class TCustomNotifier : public Sys::TObject {
  SYS_CLASS(TCustomNotifier, Sys::TObject)
 public:
  TCustomNotifier() = default;
  ~TCustomNotifier() override;
  TCustomNotifier(const TCustomNotifier&) = delete;
  TCustomNotifier& operator=(const TCustomNotifier&) = delete;

  // What the notifier holds, for descendants and diagnostics: all recipient
  // slots (inactive ones included), the inactive ones, the notifications
  // running now.
  int RecipientCount() const noexcept { return static_cast<int>(FRecipients.size()); }
  int32_t InactiveCount() const noexcept { return FInactiveCount; }
  int32_t ProgressCounter() const noexcept { return FProgressCounter; }

 protected:
  // Appends a copy of Recipient (its object must not be null). Outside a
  // notification, first compacts when 8 or more recipients are inactive.
  virtual void InternalRegister(const TNotifyRecipient& Recipient);
  // Marks inactive the last registered recipient whose object is that of
  // Recipient (the code is not compared); nothing when none matches.
  virtual void InternalUnRegister(const TNotifyRecipient& Recipient);
  // Drops every recipient.
  virtual void InternalClear();
  // Calls, in registration order, the recipients registered when it starts
  // and still active when reached, with (A, B). A recipient's exception
  // ends the notification and passes on.
  virtual void InternalNotify(TNotifyArg A, TNotifyArg B);

  // Drops the inactive recipients, keeping the order of the others.
  void RemoveInactive();
  // Frees every recipient copy, last first; the list is left to the caller.
  void FreeRecipients();

  std::vector<TNotifyRecipient*> FRecipients;
  int32_t FProgressCounter = 0;
  int32_t FInactiveCount = 0;

 private:
  // Copies dropped by a clear during a notification: a recipient may still
  // be running, so they are freed when the outermost notification ends.
  std::vector<TNotifyRecipient*> FRetired;
};

// The same under one re-entrant lock held for each whole operation,
// recipient calls included: a recipient on the notifying thread may
// register or unregister without blocking; other threads wait.
class TCustomThreadNotifier : public TCustomNotifier {
  SYS_CLASS(TCustomThreadNotifier, TCustomNotifier)
 protected:
  void InternalRegister(const TNotifyRecipient& Recipient) override;
  void InternalUnRegister(const TNotifyRecipient& Recipient) override;
  void InternalClear() override;
  void InternalNotify(TNotifyArg A, TNotifyArg B) override;

 private:
  Sys::TCriticalSection FCriticalSection;
};

// ------------------------------------------------------------- byte order

// Compares the first min(LenA, LenB) bytes of A and B in units: whole
// unsigned 32-bit little-endian words first, then one 16-bit word when the
// count has bit 1 set, then one byte when it is odd. At the first unequal
// unit: 1 when A's unit is greater, -1 when smaller. Without a difference:
// LenA - LenB (not clamped). So 0 means equal content and length, and the
// order of unequal arrays is that of the word units, not of single bytes.
int32_t CompareBuffers(const void* A, int32_t LenA, const void* B, int32_t LenB) noexcept;
// CompareBuffers over the two arrays' contents and lengths.
int32_t CompareByteArrays(const Sys::TBytes& A, const Sys::TBytes& B) noexcept;

}  // namespace Ferrin
