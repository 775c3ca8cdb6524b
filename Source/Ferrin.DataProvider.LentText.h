// A text handle held by someone else (a data set's cell), seen as a text for
// the length of one call without a count of its own: whoever keeps the text
// takes its count from it, so moving a cell's text into a storage is one
// count change. Shared by the field provider's and the cursor's cell reads.
#pragma once

namespace Ferrin::Detail {

template <class S>
class TLentText {
 public:
  explicit TLentText(void* AHandle) noexcept : FText(S::AttachHandle(AHandle)) {}
  ~TLentText() { FText.DetachHandle(); }
  TLentText(const TLentText&) = delete;
  TLentText& operator=(const TLentText&) = delete;
  const S& operator*() const noexcept { return FText; }
  const S* operator->() const noexcept { return &FText; }

 private:
  S FText;
};

}  // namespace Ferrin::Detail
