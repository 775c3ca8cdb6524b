// The pointer list, the persistent base and the string lists of the runtime
// layer.
#include "Sys.Classes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "Sys.CodePages.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.Streams.h"

namespace Sys {

namespace Detail::Classes {

// Largest count and capacity of a pointer list.
constexpr int MaxListSize = INT_MAX / 16;

// Index, count and capacity faults of TList raise EListError; TStringList reports its own through
// the two helpers below as EStringListError.
[[noreturn]] void ListError(const char16_t* msg, int data) { throw EListError(Format(msg, data)); }
[[noreturn]] void StringListIndexError(int index) { throw EStringListError(Format(Msg::SListIndexError, index)); }
[[noreturn]] void SortedListError() { throw EStringListError(Msg::SSortedListError); }

// The order that sorts n items by Cmp(i, j) (negative, 0 or positive for
// the items at positions i and j): a stable bottom-up merge sort of the
// positions. The items themselves are not touched, so Cmp may look at the
// container, and any comparison function, consistent or not, stays within
// bounds.
template <class Cmp>
std::vector<int> SortedOrder(int n, Cmp&& cmp) {
  std::vector<int> a(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i)] = i;
  std::vector<int> tmp(a.size());
  const std::size_t size = a.size();
  // The width of the sorted runs doubles with each pass. For three items, the first pass merges
  // positions 0 and 1 and copies 2 across, and the second merges that pair with 2. The min calls
  // clamp a short or absent right half, so a run without a partner is just copied.
  for (std::size_t width = 1; width < size; width *= 2) {
    for (std::size_t lo = 0; lo < size; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, size), hi = std::min(lo + 2 * width, size);
      std::size_t i = lo, j = mid, k = lo;
      // Taking from the right half only when strictly smaller keeps equal
      // items in their order.
      while (i < mid && j < hi) tmp[k++] = cmp(a[j], a[i]) < 0 ? a[j++] : a[i++];
      while (i < mid) tmp[k++] = a[i++];
      while (j < hi) tmp[k++] = a[j++];
    }
    // After the swap a holds the latest pass and tmp is scratch space again, which is why a is the
    // result whatever the number of passes.
    a.swap(tmp);
  }
  return a;
}

// Runs Body between BeginUpdate and EndUpdate; EndUpdate runs also when
// Body raises.
template <class Body>
void WithUpdate(TStrings& list, Body&& body) {
  // This stands outside the try: if BeginUpdate raises, its count was not yet raised and EndUpdate
  // must not run.
  list.BeginUpdate();
  try {
    body();
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

// #0 is not a blank. SplitDelimited reads #0 past the end of its text, so its blank-skipping loops
// would never stop if this returned true for it.
bool IsBlankChar(char16_t c) noexcept { return c >= 1 && c <= u' '; }

String JoinDelimited(const TStrings& list, char16_t delimiter, char16_t quote, bool strict) {
  const int n = list.Count();
  // A list of one empty string is written as two quote characters, because an empty result already
  // stands for an empty list. In longer lists the delimiters show the empty strings, so they need
  // no quotes.
  if (n == 1 && list.Strings(0).IsEmpty()) return String(2, quote);
  String result;
  for (int i = 0; i < n; ++i) {
    const String s = list.Strings(i);
    bool needsQuotes = false;
    for (char16_t c : s.View()) {
      // The strings "a b" and "c" joined with a comma give "a b",c with the first one quoted,
      // since a blank would split it on reading. In strict mode blanks do not separate, and the
      // result is a b,c without quotes.
      if (c == quote || c == delimiter || (!strict && IsBlankChar(c))) {
        needsQuotes = true;
        break;
      }
    }
    result += needsQuotes ? QuotedStr(s, quote) : s;
    if (i < n - 1) result += delimiter;
  }
  return result;
}

// Replaces the list's strings by the items of value. Without strict, blanks separate items just as
// the delimiter does, so a b,c gives three items; with strict it gives "a b" and "c". A #0 inside
// value ends the reading there.
void SplitDelimited(TStrings& list, const String& value, char16_t delimiter, char16_t quote, bool strict) {
  const std::u16string_view v = value.View();
  // #0 stands for the end, as in the platform's text grammar.
  auto at = [&v](std::size_t i) -> char16_t { return i < v.size() ? v[i] : u'\0'; };
  WithUpdate(list, [&] {
    list.Clear();
    std::size_t p = 0;
    if (!strict)
      while (IsBlankChar(at(p))) ++p;
    while (at(p) != u'\0') {
      String item;
      if (at(p) == quote) {
        ++p;
        // The text is collected character by character rather than cut out of value, because a
        // doubled quote has to shrink to one. If the closing quote is missing, the item runs to
        // the end.
        std::u16string text;
        while (at(p) != u'\0') {
          if (at(p) == quote) {
            ++p;
            if (at(p) != quote) break;  // closing quote; a doubled one is kept once
          }
          text += at(p);
          ++p;
        }
        item = String(std::u16string_view(text));
      } else {
        // An unquoted item may be empty: at a delimiter the loop below does not move, so a,,b
        // yields an empty string in the middle.
        const std::size_t start = p;
        while (((!strict && at(p) > u' ') || (strict && at(p) != u'\0')) && at(p) != delimiter) ++p;
        item = String(v.substr(start, p - start));
      }
      list.Add(item);
      if (!strict)
        while (IsBlankChar(at(p))) ++p;
      if (at(p) == delimiter) {
        // A delimiter as the very last character has an empty item after it. The outer loop would
        // stop at the end without adding it, so it is added here: a, gives "a" and an empty
        // string.
        if (at(p + 1) == u'\0') list.Add(String());
        do {
          ++p;
        } while (!strict && IsBlankChar(at(p)));
      }
    }
  });
}

// Byte-order marks of the text file encodings.
constexpr uint8_t Utf8Bom[] = {0xEF, 0xBB, 0xBF};
constexpr uint8_t Utf16LeBom[] = {0xFF, 0xFE};

}  // namespace Detail::Classes

// -------------------------------------------------------------------- TList

TList::~TList() { std::free(FList); }

void TList::BeforeDestruction() {
  // Clearing here, before the destructors run, lets a derived class's Notify still hear of the
  // removed items. In ~TList a virtual call would no longer reach the override, so that destructor
  // just releases the memory.
  Clear();
  inherited::BeforeDestruction();
}

void TList::Notify(void*, TListNotification) {}

// From empty the capacity goes 4, 8, 12, 28, 44, 60, 76, 114: small fixed steps first, then half
// as much again. Near MaxListSize it grows by one, and at the limit SetCapacity raises EListError.
void TList::Grow() {
  int delta = 4;
  if (FCapacity > 64)
    delta = FCapacity / 2;
  else if (FCapacity > 8)
    delta = 16;
  const int newCapacity = FCapacity > Detail::Classes::MaxListSize - delta ? FCapacity + 1 : FCapacity + delta;
  SetCapacity(newCapacity);
}

int TList::Add(void* Item) {
  const int index = FCount;
  if (FCount == FCapacity) Grow();
  FList[FCount++] = Item;
  // Null entries are stored but not announced, here and in the other methods that call Notify. The
  // item is already in the list when Notify runs.
  if (Item) Notify(Item, TListNotification::lnAdded);
  return index;
}

void TList::Insert(int Index, void* Item) {
  if (Index < 0 || Index > FCount) Detail::Classes::ListError(Msg::SListIndexError, Index);
  if (FCount == FCapacity) Grow();
  std::memmove(FList + Index + 1, FList + Index, static_cast<std::size_t>(FCount - Index) * sizeof(void*));
  FList[Index] = Item;
  ++FCount;
  if (Item) Notify(Item, TListNotification::lnAdded);
}

// The item leaves the list before Notify hears of it, so an override may release it without the
// list still holding the pointer. Get checks the index first.
void TList::Delete(int Index) {
  void* item = Get(Index);
  --FCount;
  std::memmove(FList + Index, FList + Index + 1, static_cast<std::size_t>(FCount - Index) * sizeof(void*));
  if (item) Notify(item, TListNotification::lnDeleted);
}

int TList::Remove(void* Item) {
  const int index = IndexOf(Item);
  if (index >= 0) Delete(index);
  return index;
}

// Takes the item out like Remove but reports lnExtracted instead of lnDeleted, so that an override
// which frees deleted items can leave this one to the caller. An item not found gives null and no
// notification.
void* TList::Extract(void* Item) {
  const int index = IndexOf(Item);
  if (index < 0) return nullptr;
  --FCount;
  std::memmove(FList + index, FList + index + 1, static_cast<std::size_t>(FCount - index) * sizeof(void*));
  if (Item) Notify(Item, TListNotification::lnExtracted);
  return Item;
}

int TList::IndexOf(void* Item) const {
  for (int i = 0; i < FCount; ++i)
    if (FList[i] == Item) return i;
  return -1;
}

void TList::Clear() {
  // The count must drop first: SetCapacity refuses a capacity below the count. Dropping it also
  // sends the lnDeleted notifications.
  SetCount(0);
  SetCapacity(0);
}

void TList::Exchange(int Index1, int Index2) {
  if (Index1 < 0 || Index1 >= FCount) Detail::Classes::ListError(Msg::SListIndexError, Index1);
  if (Index2 < 0 || Index2 >= FCount) Detail::Classes::ListError(Msg::SListIndexError, Index2);
  std::swap(FList[Index1], FList[Index2]);
}

void TList::Move(int CurIndex, int NewIndex) {
  // Equal positions return before the range checks, so they raise nothing even when out of range.
  if (CurIndex == NewIndex) return;
  if (NewIndex < 0 || NewIndex >= FCount) Detail::Classes::ListError(Msg::SListIndexError, NewIndex);
  // The item is saved before the shift overwrites its slot. Move(1, 3) shifts the items at 2 and 3
  // down by one and puts the saved one at 3. Nothing is notified, as the list's contents stay the
  // same.
  void* item = Get(CurIndex);
  if (CurIndex < NewIndex)
    std::memmove(FList + CurIndex, FList + CurIndex + 1, static_cast<std::size_t>(NewIndex - CurIndex) * sizeof(void*));
  else
    std::memmove(FList + NewIndex + 1, FList + NewIndex, static_cast<std::size_t>(CurIndex - NewIndex) * sizeof(void*));
  FList[NewIndex] = item;
}

void* TList::First() const { return Get(0); }

// On an empty list this asks for position -1 and so raises EListError instead of returning null.
void* TList::Last() const { return Get(FCount - 1); }

void* TList::Get(int Index) const {
  if (Index < 0 || Index >= FCount) Detail::Classes::ListError(Msg::SListIndexError, Index);
  return FList[Index];
}

void TList::Put(int Index, void* Item) {
  void* old = Get(Index);
  // Storing the same pointer again must not report it as deleted, or an override that frees
  // deleted items would free the one still in the list.
  if (old == Item) return;
  FList[Index] = Item;
  if (old) Notify(old, TListNotification::lnDeleted);
  if (Item) Notify(Item, TListNotification::lnAdded);
}

void TList::SetCount(int NewCount) {
  if (NewCount < 0 || NewCount > Detail::Classes::MaxListSize)
    Detail::Classes::ListError(Msg::SListCountError, NewCount);
  if (NewCount > FCapacity) SetCapacity(NewCount);
  if (NewCount > FCount) {
    // New slots are set to null and not announced. When shrinking, items go through Delete from
    // the end, so that each non-null one is notified and no others have to be shifted.
    std::memset(FList + FCount, 0, static_cast<std::size_t>(NewCount - FCount) * sizeof(void*));
    FCount = NewCount;
  } else {
    while (FCount > NewCount) Delete(FCount - 1);
  }
}

void TList::SetCapacity(int NewCapacity) {
  if (NewCapacity < FCount || NewCapacity > Detail::Classes::MaxListSize)
    throw EListError(Msg::SListCapacityError);
  if (NewCapacity == FCapacity) return;
  if (NewCapacity == 0) {
    std::free(FList);
    FList = nullptr;
  } else {
    // The result goes to a local first: when realloc fails, the old block stays valid and FList
    // must still point to it.
    void* p = std::realloc(FList, static_cast<std::size_t>(NewCapacity) * sizeof(void*));
    if (!p) RaiseOutOfMemory();
    FList = static_cast<void**>(p);
  }
  FCapacity = NewCapacity;
}

void TList::Sort(const TListSortCompare& Compare) {
  // The order is worked out on positions while FList stays as it was, and the pointers are then
  // rearranged through a second buffer. Equal items keep their order, and no notifications are
  // sent.
  const std::vector<int> order =
      Detail::Classes::SortedOrder(FCount, [this, &Compare](int i, int j) { return Compare(FList[i], FList[j]); });
  std::vector<void*> sorted(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) sorted[k] = FList[order[k]];
  if (!sorted.empty()) std::memcpy(FList, sorted.data(), sorted.size() * sizeof(void*));
}

void TList::Pack() {
  int kept = 0;
  for (int i = 0; i < FCount; ++i)
    if (FList[i]) FList[kept++] = FList[i];
  FCount = kept;
}

void TList::Assign(const TList* Source) {
  if (Source == this) return;
  // Clear comes first so that the old items are notified and SetCapacity, which may not go below
  // the count, accepts the source's capacity. Add then announces the copied items to this list.
  Clear();
  SetCapacity(Source->FCapacity);
  for (int i = 0; i < Source->FCount; ++i) Add(Source->FList[i]);
}

// -------------------------------------------------------------- TPersistent

void TPersistent::Assign(TPersistent* Source) {
  // The source is asked to copy itself into this object, which lets a class support targets that
  // do not know it. If AssignTo is not overridden, it ends in the target's AssignError, whose
  // message names both classes; a null source is reported as nil.
  if (Source)
    Source->AssignTo(this);
  else
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest) { Dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* Source) const {
  throw EConvertError(Format(Msg::SAssignError, Source ? Source->ClassName() : String(u"nil"), ClassName()));
}

// ----------------------------------------------------------------- TStrings

int TStrings::Add(const String& S) { return AddObject(S, nullptr); }

int TStrings::AddObject(const String& S, TObject* AObject) {
  const int index = GetCount();
  InsertObject(index, S, AObject);
  return index;
}

// TStringList needs its own InsertObject: its Insert forwards to InsertObject, so this version
// would call back and forth without end.
void TStrings::InsertObject(int Index, const String& S, TObject* AObject) {
  Insert(Index, S);
  PutObject(Index, AObject);
}

void TStrings::Put(int Index, const String& S) {
  // The object is fetched before Delete removes its entry, so the new string keeps it. TStringList
  // writes in place instead, as its Delete would free an owned object.
  TObject* object = GetObject(Index);
  Delete(Index);
  InsertObject(Index, S, object);
}

// A list that stores no objects can leave this and PutObject as they are: reads give null and
// writes are dropped.
TObject* TStrings::GetObject(int) const { return nullptr; }

void TStrings::PutObject(int, TObject*) {}

void TStrings::SetUpdateState(bool) {}

int TStrings::CompareStrings(const String& S1, const String& S2) const { return CompareText(S1, S2); }

void TStrings::AddStrings(const TStrings* Strings) {
  Detail::Classes::WithUpdate(*this, [&] {
    // The count is read once before adding, so an unsorted list given itself appends its own
    // strings once rather than growing without end.
    const int n = Strings->Count();
    for (int i = 0; i < n; ++i) AddObject(Strings->Strings(i), Strings->Objects(i));
  });
}

void TStrings::Assign(TPersistent* Source) {
  auto* source = dynamic_cast<TStrings*>(Source);
  // Null or a source that is not a string list goes to the inherited Assign, which asks the
  // source's AssignTo or raises.
  if (!source) {
    inherited::Assign(Source);
    return;
  }
  // Without this check, Clear would empty the source before it is copied.
  if (source == this) return;
  Detail::Classes::WithUpdate(*this, [&] {
    Clear();
    FNameValueSeparator = source->FNameValueSeparator;
    FQuoteChar = source->FQuoteChar;
    FDelimiter = source->FDelimiter;
    FLineBreak = source->FLineBreak;
    FStrictDelimiter = source->FStrictDelimiter;
    FWriteBOM = source->FWriteBOM;
    AddStrings(source);
  });
}

int TStrings::IndexOf(const String& S) const {
  const int n = GetCount();
  for (int i = 0; i < n; ++i)
    if (CompareStrings(Get(i), S) == 0) return i;
  return -1;
}

int TStrings::IndexOfName(const String& Name) const {
  const int n = GetCount();
  for (int i = 0; i < n; ++i) {
    const String s = Get(i);
    const std::size_t p = s.View().find(FNameValueSeparator);
    // The name ends at the first separator: with '=' as separator, a=b=c has the name a. A line
    // without a separator has no name and is skipped, even when an empty name is sought.
    if (p != std::u16string_view::npos && CompareStrings(String(s.View().substr(0, p)), Name) == 0) return i;
  }
  return -1;
}

String TStrings::Names(int Index) const {
  const String s = Get(Index);
  const std::size_t p = s.View().find(FNameValueSeparator);
  return p == std::u16string_view::npos ? String() : String(s.View().substr(0, p));
}

// An absent name and a name with an empty value both give an empty string; IndexOfName tells them
// apart.
String TStrings::Values(const String& Name) const {
  const int index = IndexOfName(Name);
  return index >= 0 ? ValueFromIndex(index) : String();
}

void TStrings::SetValues(const String& Name, const String& Value) {
  const int index = IndexOfName(Name);
  // Setting an empty value removes the pair, or does nothing when the name is absent.
  if (Value.IsEmpty()) {
    if (index >= 0) Delete(index);
    return;
  }
  const String line = Name + FNameValueSeparator + Value;
  // A new pair is added in one step, so that a sorted list places it and an
  // unsorted one appends it.
  if (index < 0)
    Add(line);
  else
    Put(index, line);
}

String TStrings::ValueFromIndex(int Index) const {
  // A negative index, such as IndexOfName returns for an absent name, gives an empty string
  // instead of an error. For a=b=c the value is b=c, as the first separator is the one that
  // counts.
  if (Index < 0) return String();
  const String s = Get(Index);
  const std::size_t p = s.View().find(FNameValueSeparator);
  return p == std::u16string_view::npos ? String() : String(s.View().substr(p + 1));
}

String TStrings::Text() const {
  std::u16string text;
  const int n = GetCount();
  for (int i = 0; i < n; ++i) {
    text += Get(i).View();
    // The last line gets a break too. SetText counts a break as the end of a line, not the start
    // of another, so "a" and "b" written here read back as two strings.
    text += FLineBreak.View();
  }
  return String(std::u16string_view(text));
}

void TStrings::SetText(const String& Value) {
  const std::u16string_view v = Value.View();
  // A custom line break splits at itself; the standard one at CR, LF or
  // CR LF, so that text from any system reads back line by line.
  const bool custom = !FLineBreak.IsEmpty() && FLineBreak != sLineBreak;
  Detail::Classes::WithUpdate(*this, [&] {
    Clear();
    std::size_t p = 0;
    while (p < v.size()) {
      std::size_t end, next;
      if (custom) {
        end = v.find(FLineBreak.View(), p);
        if (end == std::u16string_view::npos) end = v.size();
        next = std::min(end + FLineBreak.size(), v.size());
      } else {
        end = p;
        while (end < v.size() && v[end] != u'\r' && v[end] != u'\n') ++end;
        // CR followed by LF is consumed as one break, but LF followed by CR is two and yields an
        // empty line between. When the end of the text was reached, next equals end and the loop
        // stops.
        next = end;
        if (next < v.size() && v[next] == u'\r') ++next;
        if (next < v.size() && v[next] == u'\n') ++next;
      }
      Add(String(v.substr(p, end - p)));
      p = next;
    }
  });
}

// The comma, the double quote and non-strict splitting are fixed here; FDelimiter, FQuoteChar and
// FStrictDelimiter have no effect.
String TStrings::CommaText() const { return Detail::Classes::JoinDelimited(*this, u',', u'"', false); }

void TStrings::SetCommaText(const String& Value) { Detail::Classes::SplitDelimited(*this, Value, u',', u'"', false); }

String TStrings::DelimitedText() const {
  return Detail::Classes::JoinDelimited(*this, FDelimiter, FQuoteChar, FStrictDelimiter);
}

void TStrings::SetDelimitedText(const String& Value) {
  Detail::Classes::SplitDelimited(*this, Value, FDelimiter, FQuoteChar, FStrictDelimiter);
}

void TStrings::BeginUpdate() {
  // The hook runs while the count is still 0, because TStringList's Changing stays silent during
  // an update. EndUpdate lowers the count first for the same reason, so the outermost pair fires
  // each event once and nested pairs fire none.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  SYS_ASSERT_MSG(FUpdateCount > 0, u"EndUpdate without BeginUpdate");
  --FUpdateCount;
  if (FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::LoadFromStream(TStream* Stream) {
  // Reading starts at the stream's current position; the max below turns a position past the end
  // into an empty text.
  const int64_t size = Stream->Size() - Stream->Position();
  std::string bytes(static_cast<std::size_t>(std::max<int64_t>(size, 0)), '\0');
  Stream->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  using Detail::Classes::Utf16LeBom;
  using Detail::Classes::Utf8Bom;
  // The length is tested before the bytes, so an empty or one-byte stream is not read past its
  // end. Text without a UTF-16 mark is taken as UTF-8, whether or not it has the UTF-8 mark, and
  // the mark does not become part of the text.
  if (n >= sizeof Utf16LeBom && std::memcmp(b, Utf16LeBom, sizeof Utf16LeBom) == 0) {
    SetText(CodePageToString(CP_UTF16, bytes.data() + sizeof Utf16LeBom, n - sizeof Utf16LeBom));
    return;
  }
  std::string_view utf8(bytes);
  if (n >= sizeof Utf8Bom && std::memcmp(b, Utf8Bom, sizeof Utf8Bom) == 0) utf8.remove_prefix(sizeof Utf8Bom);
  SetText(Utf8ToString(utf8));
}

void TStrings::SaveToStream(TStream* Stream, TTextEncoding Encoding) const {
  const String text = Text();
  if (Encoding == TTextEncoding::teUTF16LE) {
    if (FWriteBOM) Stream->WriteBuffer(Detail::Classes::Utf16LeBom, sizeof Detail::Classes::Utf16LeBom);
    const AnsiString bytes = StringToAnsi(text.View(), CP_UTF16);
    Stream->WriteBuffer(bytes.c_str(), bytes.Length());
    return;
  }
  // Encodings other than teUTF16LE are written as UTF-8, but the mark goes out for teUTF8 alone.
  if (Encoding == TTextEncoding::teUTF8 && FWriteBOM)
    Stream->WriteBuffer(Detail::Classes::Utf8Bom, sizeof Detail::Classes::Utf8Bom);
  const std::string utf8 = text.ToUtf8();
  Stream->WriteBuffer(utf8.data(), static_cast<int64_t>(utf8.size()));
}

void TStrings::LoadFromFile(const String& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

void TStrings::SaveToFile(const String& FileName, TTextEncoding Encoding) const {
  TFileStream file(FileName, fmCreate);
  SaveToStream(&file, Encoding);
}

// -------------------------------------------------------------- TStringList

TStringList::~TStringList() {
  // The handlers are dropped first, so that an owned object's destructor that touches this list
  // cannot call them during the teardown. The exchange below empties the slot before freeing, so
  // that such a destructor finds no dying object there.
  FOnChange = nullptr;
  FOnChanging = nullptr;
  if (FOwnsObjects)
    for (TStringItem& item : FList) Sys::Free(std::exchange(item.FObject, nullptr));
}

void TStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(FList.size())) Detail::Classes::StringListIndexError(Index);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && FOnChanging) FOnChanging(this);
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && FOnChange) FOnChange(this);
}

void TStringList::SetUpdateState(bool Updating) {
  if (Updating)
    Changing();
  else
    Changed();
}

int TStringList::CompareStrings(const String& S1, const String& S2) const {
  return FCaseSensitive ? CompareStr(S1, S2) : CompareText(S1, S2);
}

String TStringList::Get(int Index) const {
  CheckIndex(Index);
  return FList[static_cast<std::size_t>(Index)].FString;
}

int TStringList::GetCount() const { return static_cast<int>(FList.size()); }

TObject* TStringList::GetObject(int Index) const {
  CheckIndex(Index);
  return FList[static_cast<std::size_t>(Index)].FObject;
}

// The shared end of AddObject and InsertObject. It does not check the sort order: on a sorted list
// the index must come from Find.
void TStringList::InsertItem(int Index, const String& S, TObject* AObject) {
  Changing();
  // A handler of OnChanging may have changed the list.
  if (Index > static_cast<int>(FList.size())) Detail::Classes::StringListIndexError(Index);
  FList.insert(FList.begin() + Index, TStringItem{S, AObject});
  Changed();
}

int TStringList::AddObject(const String& S, TObject* AObject) {
  int index = static_cast<int>(FList.size());
  // Duplicates matter on a sorted list alone. Find sets index to the equal string or, if there is
  // none, to the place that keeps the order. With dupIgnore the existing position is returned and
  // AObject is not stored; with dupAccept the new string goes before its equals.
  if (FSorted && Find(S, index)) {
    if (FDuplicates == TDuplicates::dupIgnore) return index;
    if (FDuplicates == TDuplicates::dupError) throw EStringListError(Msg::SDuplicateString);
  }
  InsertItem(index, S, AObject);
  return index;
}

void TStringList::Insert(int Index, const String& S) { InsertObject(Index, S, nullptr); }

void TStringList::InsertObject(int Index, const String& S, TObject* AObject) {
  if (FSorted) Detail::Classes::SortedListError();
  if (Index < 0 || Index > static_cast<int>(FList.size())) Detail::Classes::StringListIndexError(Index);
  InsertItem(Index, S, AObject);
}

void TStringList::Delete(int Index) {
  // Checking before Changing keeps a bad index from firing OnChanging.
  CheckIndex(Index);
  Changing();
  CheckIndex(Index);  // a handler of OnChanging may have changed the list
  TObject* object = FList[static_cast<std::size_t>(Index)].FObject;
  FList.erase(FList.begin() + Index);
  // The object is freed after its entry is gone, so its destructor sees a list that no longer
  // holds it.
  if (FOwnsObjects) Sys::Free(object);
  Changed();
}

void TStringList::Clear() {
  if (FList.empty()) return;
  Changing();
  std::vector<TStringItem> items;
  // The items move to a local vector first. Destructors of owned objects then find the list
  // already empty, and changes they make to it do not disturb this loop.
  items.swap(FList);
  if (FOwnsObjects)
    for (TStringItem& item : items) Sys::Free(std::exchange(item.FObject, nullptr));
  Changed();
}

void TStringList::Put(int Index, const String& S) {
  // A new string could break the order that Find relies on, so a sorted list refuses it. PutObject
  // has no such check, as objects play no part in the order.
  if (FSorted) Detail::Classes::SortedListError();
  CheckIndex(Index);
  Changing();
  CheckIndex(Index);
  FList[static_cast<std::size_t>(Index)].FString = S;
  Changed();
}

void TStringList::PutObject(int Index, TObject* AObject) {
  CheckIndex(Index);
  Changing();
  CheckIndex(Index);
  // The previous object is replaced without being freed, also when FOwnsObjects is set; it stays
  // the caller's concern.
  FList[static_cast<std::size_t>(Index)].FObject = AObject;
  Changed();
}

int TStringList::IndexOf(const String& S) const {
  if (!FSorted) return TStrings::IndexOf(S);
  int index;
  return Find(S, index) ? index : -1;
}

// Binary search, valid just while the list is ordered by CompareStrings. In a, c, e a search for d
// ends with Index 2, the place to insert it.
bool TStringList::Find(const String& S, int& Index) const {
  bool found = false;
  int lo = 0, hi = static_cast<int>(FList.size()) - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = CompareStrings(FList[static_cast<std::size_t>(mid)].FString, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        // Setting lo to mid, with hi already at mid - 1, ends the loop with Index on the match.
        // Under dupAccept lo stays and the search continues to the left.
        found = true;
        // Under dupAccept the search goes on to the first of equal strings.
        if (FDuplicates != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

void TStringList::Sort() {
  CustomSort([](TStringList* list, int i, int j) {
    return list->CompareStrings(list->FList[static_cast<std::size_t>(i)].FString,
                                list->FList[static_cast<std::size_t>(j)].FString);
  });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  // A sorted list is left alone, since another order would break Find. Callers that need a new
  // sort must therefore clear FSorted first.
  if (FSorted || FList.size() < 2) return;
  Changing();
  const std::vector<int> order = Detail::Classes::SortedOrder(
      static_cast<int>(FList.size()), [this, &Compare](int i, int j) { return Compare(this, i, j); });
  // The comparison may have run handlers that changed the list; an order
  // for another count cannot apply.
  if (order.size() == FList.size()) {
    std::vector<TStringItem> sorted;
    sorted.reserve(order.size());
    for (int k : order) sorted.push_back(std::move(FList[static_cast<std::size_t>(k)]));
    FList.swap(sorted);
  }
  Changed();
}

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  // Sorting has to happen before FSorted is set, because CustomSort does nothing once it is.
  // Turning the flag off leaves the strings in their present order, and turning it on does not
  // remove duplicates.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  if (FSorted) {
    // The new case rule changes what CompareStrings returns, so the old order no longer suits
    // Find. Clearing the flag makes SetSorted sort again instead of returning at once.
    FSorted = false;
    SetSorted(true);
  }
}

}  // namespace Sys

// ---------------------------------------------------------- class registry

namespace Sys {

namespace Detail::Classes {

// The registered classes in registration order. Constant-initialised and
// empty until a unit registers; every unit that registers takes its
// classes out again at shut-down.
std::vector<TClass> GRegisteredClasses;
std::mutex GRegisteredClassesLock;

// The caller must hold GRegisteredClassesLock. Names match without regard to case, and null means
// not found.
TClass FindRegistered(const String& AClassName) {
  for (TClass c : GRegisteredClasses)
    if (SameText(c->ClassName(), AClassName)) return c;
  return nullptr;
}

}  // namespace Detail::Classes

void RegisterClass(TClass AClass) {
  namespace D = Detail::Classes;
  std::lock_guard<std::mutex> guard(D::GRegisteredClassesLock);
  TClass existing = D::FindRegistered(AClass->ClassName());
  // Registering the same class again is harmless, while a different class under an equal name
  // raises EFilerError. The search and the insertion share one lock, so two threads cannot both
  // add the same name.
  if (existing == AClass) return;
  if (existing) throw EFilerError(Format(Msg::SDuplicateClass, AClass->ClassName()));
  D::GRegisteredClasses.push_back(AClass);
}

void UnRegisterClass(TClass AClass) {
  namespace D = Detail::Classes;
  std::lock_guard<std::mutex> guard(D::GRegisteredClassesLock);
  // A class that was not registered is ignored.
  std::erase(D::GRegisteredClasses, AClass);
}

TClass GetClass(const String& AClassName) {
  namespace D = Detail::Classes;
  std::lock_guard<std::mutex> guard(D::GRegisteredClassesLock);
  return D::FindRegistered(AClassName);
}

TClass FindClass(const String& AClassName) {
  // The lock is taken and released inside GetClass; holding it here as well would lock a
  // non-recursive mutex twice.
  TClass c = GetClass(AClassName);
  if (!c) throw EClassNotFound(Format(Msg::SClassNotFound, AClassName));
  return c;
}

}  // namespace Sys
