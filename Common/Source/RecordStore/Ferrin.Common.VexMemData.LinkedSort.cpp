// The linked record store's order: index field names and their grammar,
// record comparison by the index columns, sorting (a stable merge over the
// item references that relinks the list), the natural order saved before
// the first sort and restored without columns, and moving one written item
// to its sort position.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Ferrin.Common.Parser.h"
#include "Ferrin.Common.VexMemData.Condition.h"
#include "Ferrin.Common.VexMemData.Linked.h"
#include "Ferrin.Common.VexMemData.Private.h"
#include "Ferrin.Common.VexMemData.h"
#include "Sys.Exceptions.h"

namespace Ferrin {

namespace Detail::VexMemLinked {

constexpr const char16_t* SInvalidIndexFieldNames = u"Invalid IndexFieldNames format!";

[[noreturn]] void InvalidFormat() { RaiseDataError(SInvalidIndexFieldNames); }

bool IsSeparator(int32_t Code, const Sys::String& Lexem) {
  return Code == LexemSymbol && (Lexem.View() == u";" || Lexem.View() == u",");
}

// Owns the columns of a text being parsed until they are installed.
struct TColumns {
  std::vector<TSortColumn*> List;
  ~TColumns() {
    for (TSortColumn* c : List) Sys::Free(c);
  }
};

}  // namespace Detail::VexMemLinked

namespace VML = Detail::VexMemLinked;

// ------------------------------------------------------ index field names

int32_t TVexMemData::IndexFieldCount() const noexcept { return FIndexFields ? FIndexFields->Count() : 0; }

TSortColumn* TVexMemData::GetIndexField(int32_t Index) const {
  return static_cast<TSortColumn*>(static_cast<Sys::TObject*>(FIndexFields->Get(Index)));
}

void TVexMemData::InitSortColumn(TSortColumn* Column) {
  Column->DescendingOrder = false;
  Column->SortType = TSortType::stCaseSensitive;
}

void TVexMemData::ClearIndexFields() {
  FSortKeys.reset();
  FreeCalcBuffers();
  if (FIndexFields) FIndexFields->Clear();
}

void TVexMemData::ParseIndexFieldNames() {
  VML::TColumns columns;
  const Sys::String text = Sys::Trim(FIndexFieldNames);
  if (!text.IsEmpty()) {
    PrepareIndexFields();
    TBoolParser* parser = Sys::Make<TBoolParser>(text);
    const std::unique_ptr<TBoolParser, void (*)(TBoolParser*)> owner(parser, [](TBoolParser* p) { Sys::Free(p); });
    Sys::String lexem;
    int32_t code = parser->GetNext(lexem);
    for (;;) {
      while (VML::IsSeparator(code, lexem)) code = parser->GetNext(lexem);
      if (code == LexemEnd) break;
      Sys::String name;
      if (code == LexemIdentifier || code == LexemNumber || code == LexemString) {
        name = lexem;
        code = parser->GetNext(lexem);
      } else if (code == blBracketOpen) {
        // Every token up to "]" with its blanks; quotes are plain characters.
        std::u16string joined;
        parser->SetOmitBlank(false);
        parser->SetOmitStringQuote(true);
        code = parser->GetNext(lexem);
        while (code != blBracketClose && code != LexemEnd) {
          joined += lexem.View();
          code = parser->GetNext(lexem);
        }
        parser->SetOmitBlank(true);
        parser->SetOmitStringQuote(false);
        if (code == blBracketClose) code = parser->GetNext(lexem);
        name = Sys::String(std::u16string_view(joined));
      } else {
        VML::InvalidFormat();
      }
      TFieldDesc* field = FindField(name);
      const std::u16string_view view = name.View();
      if (!field && view.size() > 2 && view.front() == view.back() && (view.front() == u'\'' || view.front() == u'"'))
        field = FindField(Sys::String(view.substr(1, view.size() - 2)));
      if (!field) throw Sys::Exception::CreateFmt(Detail::VexMemData::SFieldNotFound, name);
      auto* column = Sys::Make<TSortColumn>();
      columns.List.push_back(column);
      column->FieldDesc = field;
      InitSortColumn(column);
      bool order = false, type = false;
      while (code != LexemEnd && !VML::IsSeparator(code, lexem)) {
        if (code != LexemIdentifier) VML::InvalidFormat();
        const Sys::String word = Sys::UpperCase(lexem);
        if (word == u"ASC" || word == u"DESC") {
          if (order) VML::InvalidFormat();
          order = true;
          column->DescendingOrder = word == u"DESC";
        } else if (word == u"CIS" || word == u"CS" || word == u"BIN") {
          if (type) VML::InvalidFormat();
          type = true;
          column->SortType = word == u"CIS"  ? TSortType::stCaseInsensitive
                             : word == u"CS" ? TSortType::stCaseSensitive
                                             : TSortType::stBinary;
        } else {
          VML::InvalidFormat();
        }
        code = parser->GetNext(lexem);
      }
    }
  }
  // Parsed whole: only now does the new index replace the old one.
  ClearIndexFields();
  for (TSortColumn*& column : columns.List) {
    FIndexFields->Add(static_cast<Sys::TObject*>(column));
    column = nullptr;
  }
}

void TVexMemData::SetIndexFieldNames(const Sys::String& Value) {
  // A clone shows its source's order: the index columns are the source's.
  if (Value == FIndexFieldNames || Cloned()) return;
  if (!FActive && !FPrepared) {
    FIndexFieldNames = Value;
    return;
  }
  const Sys::String previous = FIndexFieldNames;
  FIndexFieldNames = Value;
  try {
    ParseIndexFieldNames();
  } catch (...) {
    FIndexFieldNames = previous;
    throw;
  }
  if (!FActive) return;
  TSharedChange change(this);
  SortItems();
  // A key range was set on the old columns and ends with them, before the
  // other views read the new order (the clones drop theirs as they take it).
  if (FilterRangeFunc) {
    FilterRangeFunc = nullptr;
    ClearRecNoCache();
    DecideTree(true);
    UpdateRecordCount();
    UpdateClonedData();
  }
}

// ------------------------------------------------------------ comparison

int TVexMemData::CompareRecords(void* Buf1, void* Buf2) {
  bool calcFilled = false;
  const int32_t count = FIndexFields->Count();
  for (int32_t i = 0; i < count; ++i) {
    const TSortColumn* column = GetIndexField(i);
    const TFieldDesc* field = column->FieldDesc;
    void* b1 = Buf1;
    void* b2 = Buf2;
    if (ComputedColumn(field)) {
      CalcBuffer(FCalcRecBuf);
      CalcBuffer(FCalcRecBuf2);
      if (!calcFilled && OnGetCachedBuffer) {
        OnGetCachedBuffer(FCalcRecBuf, Buf1);
        OnGetCachedBuffer(FCalcRecBuf2, Buf2);
      }
      calcFilled = true;
      b1 = FCalcRecBuf;
      b2 = FCalcRecBuf2;
    }
    int result = CompareFields(b1, b2, field, GetSortOptions(column), false);
    if (column->DescendingOrder) result = -result;
    if (result != 0) return result;
  }
  return 0;
}

int TVexMemData::CompareItems(TItemHeader* Item1, TItemHeader* Item2) {
  return CompareRecords(ItemRecord(Item1), ItemRecord(Item2));
}

int TVexMemData::CompareSavedOrder(const TItemHeader* Item1, const TItemHeader* Item2) noexcept {
  const int32_t a = Item1->SavedOrder, b = Item2->SavedOrder;
  if (a == b) return 0;
  if (a < b) return a > 0 ? -1 : 1;
  return b > 0 ? 1 : -1;
}

// ---------------------------------------------------------------- sorting

void TVexMemData::SortItems() {
  const bool columns = IndexFieldCount() > 0;
  // A clone shows its source's order, which the source keeps: sorting
  // there would only disturb the other views.
  if (!FirstItem || (!columns && !FOrderSaved) || Cloned()) return;
  TSharedChange change(this);
  std::vector<TItemHeader*> items = ListItems();
  if (columns) {
    // The natural order, saved before the first sort: every item's place in
    // the list, hidden ones included.
    if (!FOrderSaved) {
      for (std::size_t i = 0; i < items.size(); ++i) items[i]->SavedOrder = static_cast<int32_t>(i + 1);
      FOrderSaved = true;
    }
    const Detail::VexMemData::TSortKeys* keys = SortKeys();
    if (ComputedOrder()) {
      // Every item's computed values once, before the order is taken: the
      // comparisons read these copies of the records (shallow: their heap
      // values are the items', so the copies are only read, never released).
      const auto size = static_cast<std::size_t>(FRecordSize + FCalcRecordSize);
      std::vector<uint8_t> computed(items.size() * size);
      std::vector<std::pair<uint8_t*, TItemHeader*>> order(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        void* buf = computed.data() + i * size;
        void* record = ItemRecord(items[i]);
        if (OnGetCachedBuffer)
          OnGetCachedBuffer(buf, record);
        else
          std::memcpy(buf, record, static_cast<std::size_t>(FRecordSize));
        order[i] = {static_cast<uint8_t*>(buf), items[i]};
      }
      auto compare = [&](uint8_t* a, uint8_t* b) {
        if (keys) return keys->Compare(a, b);
        for (int32_t i = 0; i < IndexFieldCount(); ++i) {
          const TSortColumn* column = GetIndexField(i);
          int result = CompareFields(a, b, column->FieldDesc, GetSortOptions(column), false);
          if (column->DescendingOrder) result = -result;
          if (result != 0) return result;
        }
        return 0;
      };
      std::stable_sort(order.begin(), order.end(),
                       [&](const auto& a, const auto& b) { return compare(a.first, b.first) < 0; });
      for (std::size_t i = 0; i < items.size(); ++i) items[i] = order[i].second;
    } else if (keys) {
      std::stable_sort(items.begin(), items.end(), [&](TItemHeader* a, TItemHeader* b) {
        return keys->Compare(static_cast<uint8_t*>(ItemRecord(a)), static_cast<uint8_t*>(ItemRecord(b))) < 0;
      });
    } else {
      std::stable_sort(items.begin(), items.end(),
                       [this](TItemHeader* a, TItemHeader* b) { return CompareItems(a, b) < 0; });
    }
  } else {
    std::stable_sort(items.begin(), items.end(),
                     [](const TItemHeader* a, const TItemHeader* b) { return CompareSavedOrder(a, b) < 0; });
  }
  // The list is relinked only once the sort is through: a comparison that
  // raises leaves it as it was.
  TItemHeader* prev = nullptr;
  for (TItemHeader* item : items) {
    item->Prev = prev;
    item->Next = nullptr;
    if (prev) prev->Next = item;
    prev = item;
  }
  FirstItem = items.front();
  LastItem = items.back();
  if (!columns) FOrderSaved = false;
  ClearRecNoCache();
  // Every view keeps what it showed: the order changes, not the records.
  FIndex->Reorder(items);
  UpdateRecordCount();
  UpdateClonedData();
}

const Detail::VexMemData::TSortKeys* TVexMemData::SortKeys() {
  if (!DirectFieldReads()) return nullptr;
  if (!FSortKeys) FSortKeys.emplace(this);
  return &*FSortKeys;
}

bool TVexMemData::ComputedColumn(const TFieldDesc* Field) const noexcept {
  const TFieldDescKind kind = Field->FieldDescKind();
  return kind == TFieldDescKind::fdkCalculated || (kind == TFieldDescKind::fdkInternalCalc && OnGetCachedBuffer);
}

bool TVexMemData::ComputedOrder() const {
  for (int32_t i = 0; i < IndexFieldCount(); ++i)
    if (ComputedColumn(GetIndexField(i)->FieldDesc)) return true;
  return false;
}

void TVexMemData::MoveItemToSortPosition(int Direction) {
  TItemHeader* item = CurrentItem;
  if (!item || Direction == 0 || IndexFieldCount() == 0) return;
  // A computed column reads the work buffers CompareItems fills per
  // comparison.
  const Detail::VexMemData::TSortKeys* keys = ComputedOrder() ? nullptr : SortKeys();
  auto compare = [&](TItemHeader* other) {
    return keys ? keys->Compare(static_cast<uint8_t*>(ItemRecord(item)), static_cast<uint8_t*>(ItemRecord(other)))
                : CompareItems(item, other);
  };
  const int32_t pos = FIndex->Position(item);
  if (Direction < 0) {
    // Behind the last item in front of it that is not greater.
    const int32_t at = FIndex->PartitionPoint(0, pos, [&](TItemHeader* other) { return compare(other) >= 0; });
    if (at < pos) MoveBefore(item, FIndex->ItemAt(at));
  } else {
    // In front of the first item after it that is not smaller.
    const int32_t count = FIndex->Count();
    const int32_t at = FIndex->PartitionPoint(pos + 1, count, [&](TItemHeader* other) { return compare(other) > 0; });
    if (at > pos + 1) MoveBefore(item, at < count ? FIndex->ItemAt(at) : nullptr);
  }
}

}  // namespace Ferrin
