// Notifiers: registration, deferred removal and fan-out of events; and the
// byte-array order by little-endian word units.
#include "Ferrin.Utils.h"

#include <algorithm>
#include <memory>

#include "Sys.Exceptions.h"

namespace Ferrin {

namespace Detail::Utils {

// Registrations that may pile up inactive before a registration compacts.
constexpr int32_t MaxInactiveRecipients = 7;

}  // namespace Detail::Utils

TCustomNotifier::~TCustomNotifier() {
  FreeRecipients();
  for (TNotifyRecipient* r : FRetired) delete r;
}

void TCustomNotifier::InternalRegister(const TNotifyRecipient& Recipient) {
  SYS_ASSERT_UNIT("Ferrin.Utils", Recipient.Data != nullptr && Recipient.Code, u"");
  if (FProgressCounter == 0 && FInactiveCount > Detail::Utils::MaxInactiveRecipients) RemoveInactive();
  auto copy = std::make_unique<TNotifyRecipient>(Recipient);
  FRecipients.push_back(copy.get());
  copy.release();
}

void TCustomNotifier::InternalUnRegister(const TNotifyRecipient& Recipient) {
  for (auto it = FRecipients.rbegin(); it != FRecipients.rend(); ++it) {
    if ((*it)->Data != nullptr && (*it)->Data == Recipient.Data) {
      // Only the object goes: the code may be the one running right now.
      (*it)->Data = nullptr;
      ++FInactiveCount;
      return;
    }
  }
}

void TCustomNotifier::InternalClear() {
  if (FProgressCounter > 0) {
    FRetired.reserve(FRetired.size() + FRecipients.size());
    FRetired.insert(FRetired.end(), FRecipients.begin(), FRecipients.end());
  } else {
    FreeRecipients();
  }
  FRecipients.clear();
  FInactiveCount = 0;
}

void TCustomNotifier::InternalNotify(TNotifyArg A, TNotifyArg B) {
  struct TProgress {
    TCustomNotifier& N;
    explicit TProgress(TCustomNotifier& n) : N(n) { ++N.FProgressCounter; }
    ~TProgress() {
      if (--N.FProgressCounter == 0) {
        for (TNotifyRecipient* r : N.FRetired) delete r;
        N.FRetired.clear();
      }
    }
  } progress(*this);
  const std::size_t count = FRecipients.size();
  // The list may shrink under a recipient (it may clear the notifier), so
  // the bound is checked at every step.
  for (std::size_t i = 0; i < count && i < FRecipients.size(); ++i) {
    TNotifyRecipient* r = FRecipients[i];
    if (r->Data != nullptr) r->Code(A, B);
  }
}

void TCustomNotifier::RemoveInactive() {
  std::vector<TNotifyRecipient*> active;
  active.reserve(FRecipients.capacity());
  for (TNotifyRecipient* r : FRecipients) {
    if (r->Data != nullptr)
      active.push_back(r);
    else
      delete r;
  }
  FRecipients.swap(active);
  FInactiveCount = 0;
}

void TCustomNotifier::FreeRecipients() {
  for (auto it = FRecipients.rbegin(); it != FRecipients.rend(); ++it) delete *it;
}

void TCustomThreadNotifier::InternalRegister(const TNotifyRecipient& Recipient) {
  Sys::TLockGuard lock(FCriticalSection);
  TCustomNotifier::InternalRegister(Recipient);
}

void TCustomThreadNotifier::InternalUnRegister(const TNotifyRecipient& Recipient) {
  Sys::TLockGuard lock(FCriticalSection);
  TCustomNotifier::InternalUnRegister(Recipient);
}

void TCustomThreadNotifier::InternalClear() {
  Sys::TLockGuard lock(FCriticalSection);
  TCustomNotifier::InternalClear();
}

void TCustomThreadNotifier::InternalNotify(TNotifyArg A, TNotifyArg B) {
  Sys::TLockGuard lock(FCriticalSection);
  TCustomNotifier::InternalNotify(A, B);
}

// ------------------------------------------------------------- byte order

namespace Detail::Utils {

// Little-endian units assembled from bytes: the same order on every host.
inline uint32_t ReadLE32(const uint8_t* p) noexcept {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint32_t ReadLE16(const uint8_t* p) noexcept { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

}  // namespace Detail::Utils

int32_t CompareBuffers(const void* A, int32_t LenA, const void* B, int32_t LenB) noexcept {
  using Detail::Utils::ReadLE16;
  using Detail::Utils::ReadLE32;
  const auto* a = static_cast<const uint8_t*>(A);
  const auto* b = static_cast<const uint8_t*>(B);
  const int32_t n = std::max(0, std::min(LenA, LenB));
  const int32_t words = n & ~3;
  int32_t i = 0;
  for (; i < words; i += 4) {
    const uint32_t x = ReadLE32(a + i), y = ReadLE32(b + i);
    if (x != y) return x > y ? 1 : -1;
  }
  if (n & 2) {
    const uint32_t x = ReadLE16(a + i), y = ReadLE16(b + i);
    if (x != y) return x > y ? 1 : -1;
    i += 2;
  }
  if (n & 1) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  // Both lengths are counts of real bytes, so the difference fits.
  return static_cast<int32_t>(static_cast<int64_t>(LenA) - LenB);
}

int32_t CompareByteArrays(const Sys::TBytes& A, const Sys::TBytes& B) noexcept {
  return CompareBuffers(A.Data(), A.Length(), B.Data(), B.Length());
}

}  // namespace Ferrin
