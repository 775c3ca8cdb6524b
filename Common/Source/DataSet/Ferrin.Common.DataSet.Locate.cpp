// The memory data set's searches and key ranges: Locate, LocateEx and
// Lookup over LocateRecord (a binary search over the record-number cache
// for the leading key fields that follow the index columns, then a scan),
// VariantToBuffer (a key value as a native buffer of a store code, which the
// master/detail links use too), key entry into the two key buffers and the
// range filter RecordInRange.
#include <cstring>
#include <utility>

#include "Ferrin.Common.DataSet.Private.h"
#include "Ferrin.Common.DataSet.h"
#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexMemData.Private.h"
#include "Sys.CodePages.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.Format.h"
#include "Sys.SqlTimSt.h"

namespace Ferrin {

namespace DataSetDetail = Detail::DataSet;

namespace Detail::DataSetLocate {

// The prepared key values of one search, freed with it.
class TKeyValues {
 public:
  explicit TKeyValues(std::size_t Count) : FValues(Count) {}
  ~TKeyValues() {
    for (TFiledValue& v : FValues) Marshal::FreeHGlobal(v.DataPtr);
  }
  TKeyValues(const TKeyValues&) = delete;
  TKeyValues& operator=(const TKeyValues&) = delete;
  TFiledValue& operator[](std::size_t i) { return FValues[i]; }
  std::size_t size() const noexcept { return FValues.size(); }

 private:
  std::vector<TFiledValue> FValues;
};

TLocateExOptions FromLocateOptions(Data::TLocateOptions Options) {
  TLocateExOptions r;
  if (Options.Contains(Data::TLocateOption::loCaseInsensitive)) r.Include(TLocateExOption::lxCaseInsensitive);
  if (Options.Contains(Data::TLocateOption::loPartialKey)) r.Include(TLocateExOption::lxPartialKey);
  return r;
}

TCompareOptions CompareOptionsOf(TLocateExOptions Options) {
  TCompareOptions r;
  if (Options.Contains(TLocateExOption::lxCaseInsensitive)) r.Include(TCompareOption::coCaseInsensitive);
  if (Options.Contains(TLocateExOption::lxPartialKey)) r.Include(TCompareOption::coPartialKey);
  if (Options.Contains(TLocateExOption::lxPartialCompare)) r.Include(TCompareOption::coPartialCompare);
  return r;
}

// The key value of field Index of Count key fields: a single value is the
// first one; one key field takes a whole array of several elements (or of
// bytes); otherwise element Index, Null past the array's end.
Sys::Variant KeyValueOf(const Sys::Variant& KeyValues, std::size_t Index, std::size_t Count) {
  if (!Sys::VarIsArray(KeyValues)) return Index == 0 ? KeyValues : Sys::Null();
  if (Count == 1 && (Sys::VarArrayElementType(KeyValues) == Sys::varByte || Sys::VarArrayElementCount(KeyValues) > 1))
    return KeyValues;
  const int32_t at = Sys::VarArrayLowBound(KeyValues, 1) + static_cast<int32_t>(Index);
  if (at > Sys::VarArrayHighBound(KeyValues, 1)) return Sys::Null();
  return Sys::VarArrayGet(KeyValues, {at});
}

// Codes a string key stays text for without conversion.
bool KeepsStrings(StoreDataType t) noexcept {
  switch (t) {
    case sdtString:
    case sdtHeapString:
    case sdtBoolean:
    case sdtBytes:
    case sdtVarBytes:
    case sdtHeapVarBytes:
    case sdtBlob:
    case sdtMemo:
    case sdtGuid: return true;
    default: return false;
  }
}

// A string key for a numeric or date code, parsed with the process format
// settings into the value the conversion continues with.
Sys::Variant ParseKey(const Sys::Variant& Value, StoreDataType DataType) {
  const Sys::String text = Sys::VarToStr(Value);
  switch (DataType) {
    case sdtInt64:
    case sdtLongWord:
    case sdtUInt64: return Sys::Variant(Sys::StrToInt64(text));
    case sdtSingle: return Sys::Variant(static_cast<float>(Sys::StrToFloat(text)));
    case sdtFloat:
    case sdtCurrency:
    case sdtBCD:
    case sdtFMTBCD: return Sys::Variant(static_cast<double>(Sys::StrToFloat(text)));
    case sdtDate: return Sys::Variant(Sys::StrToDate(text));
    case sdtTime: return Sys::Variant(Sys::StrToTime(text));
    case sdtDateTime: return Sys::Variant(Sys::StrToDateTime(text));
    case sdtSQLTimeStamp: return Sys::VarSQLTimeStampCreate(Sys::StrToDateTime(text));
    case sdtExtended: return Value;
    default: return Sys::Variant(Sys::StrToInt(text));
  }
}

template <class T>
void* NewValue(const T& Value) {
  void* p = Marshal::AllocHGlobal(sizeof(T));
  std::memcpy(p, &Value, sizeof(T));
  return p;
}

void* NewBytes(const void* Data, std::size_t Count, std::size_t Room) {
  void* p = Marshal::AllocHGlobal(Room > 0 ? Room : 1);
  std::memset(p, 0, Room > 0 ? Room : 1);
  if (Count > 0) std::memcpy(p, Data, Count);
  return p;
}

// A key value's length word: the byte and text keys must fit in 16 bits, or
// the comparison would use a prefix.
uint16_t KeyLength(std::size_t Length) {
  if (Length > 0xFFFF) RaiseDataError(Detail::VexMemData::SInvalidDataSize);
  return static_cast<uint16_t>(Length);
}

// The scan over plain integer key fields of a store that lets its fields
// be read straight from the records: the items are walked and compared in
// place, with what the general scan gives (a Null field below every key).
class TDirectScan {
 public:
  // Whether it serves: every key field is an integer data field whose key is
  // Null or of the field's own code.
  static bool Serves(TVexMemData* Store, const std::vector<TFieldDesc*>& Fields, TKeyValues& Keys, bool NeedCalc) {
    if (!Store || NeedCalc || !Store->DirectFieldReads()) return false;
    for (std::size_t i = 0; i < Fields.size(); ++i) {
      const TFieldDesc* f = Fields[i];
      if (f->FieldDescKind() != TFieldDescKind::fdkData || f->MapDataType() != f->DataType() ||
          !Detail::VexMemData::KeyReads::IsIntegerCode(f->DataType()) ||
          (Keys[i].DataPtr && Keys[i].DataType != f->DataType()))
        return false;
    }
    return true;
  }

  TDirectScan(TVexMemData* Store, const std::vector<TFieldDesc*>& Fields, TKeyValues& Keys) : FStore(Store) {
    for (std::size_t i = 0; i < Fields.size(); ++i) {
      const TFieldDesc* f = Fields[i];
      TKey k{f->DataOffset(), Store->DataSize() + f->FieldNo() - 1, f->DataType(), Keys[i].DataPtr == nullptr, 0};
      if (!k.Null) k.Value = Detail::VexMemData::KeyReads::ReadInteger(static_cast<const uint8_t*>(Keys[i].DataPtr), k.Type);
      FKeys.push_back(k);
    }
  }

  // From the store's cursor (examined first when Examine) forwards, or
  // backwards with Up, to the first matching record, which becomes the
  // cursor; at the end the store is at Eof (Bof) and the answer is Nearest.
  bool Run(bool Examine, bool Up, bool Nearest) {
    if (!Examine) {
      if (Up)
        FStore->GetPriorRecord(nullptr);
      else
        FStore->GetNextRecord(nullptr);
    }
    for (TItemHeader* item = FStore->Eof() || FStore->Bof() ? nullptr : FStore->GetCurrentItem(); item;
         item = Up ? TVexMemData::PriorItem(item) : TVexMemData::NextItem(item)) {
      if (FStore->OmitRecord(item)) continue;
      if (Matches(static_cast<const uint8_t*>(FStore->ItemRecord(item)), Nearest)) {
        FStore->SetToItem(item);
        return true;
      }
    }
    if (Up)
      FStore->SetToBegin();
    else
      FStore->SetToEnd();
    return Nearest;
  }

 private:
  struct TKey {
    int32_t Offset, NullOffset;
    StoreDataType Type;
    bool Null;
    int64_t Value;
  };
  bool Matches(const uint8_t* Rec, bool Nearest) const {
    for (const TKey& k : FKeys) {
      const bool recNull = Rec[k.NullOffset] == 1;
      if (recNull && k.Null) continue;
      const int c = recNull ? 1
                    : k.Null ? -1
                             : Detail::VexMemData::KeyReads::Sign(
                                   k.Value, Detail::VexMemData::KeyReads::ReadInteger(Rec + k.Offset, k.Type));
      if (c != 0) return Nearest && c < 0;
    }
    return true;
  }
  TVexMemData* FStore;
  std::vector<TKey> FKeys;
};

}  // namespace Detail::DataSetLocate

namespace Locate = Detail::DataSetLocate;

// ------------------------------------------------------------ VariantToBuffer

void TFRMemDataSet::VariantToBuffer(const Sys::Variant& Value, void*& FieldValue, bool ConvertStrings,
                                    StoreDataType DataType, StoreDataType& BufferType, uint16_t& DataLen) {
  DataLen = 0;
  BufferType = DataType;
  FieldValue = nullptr;
  if (Value.IsNull() || Value.IsEmpty()) return;
  if (Sys::VarIsStr(Value)) {
    if (!ConvertStrings) {
      if (!Locate::KeepsStrings(DataType)) BufferType = sdtWideString;
    } else if (DataType >= sdtShortInt && DataType <= sdtSQLTimeStamp && DataType != sdtExtended) {
      VariantToBuffer(Locate::ParseKey(Value, DataType), FieldValue, false, DataType, BufferType, DataLen);
      return;
    }
  }
  switch (BufferType) {
    case sdtString:
    case sdtHeapString:
    case sdtBlob:
    case sdtMemo:
    case sdtVariant:
    case sdtGuid: {
      const Sys::AnsiString text = Sys::StringToAnsi(Sys::VarToStr(Value).View());
      const bool emptyIsNull = BufferType == sdtString || BufferType == sdtHeapString;
      BufferType = sdtString;
      DataLen = Locate::KeyLength(text.Length());
      if (emptyIsNull && text.IsEmpty() && Data && Data->RequireEmptyStrToNull()) return;
      FieldValue = Locate::NewBytes(text.View().data(), text.Length(), text.Length() + 1u);
      return;
    }
    case sdtWideString:
    case sdtHeapWideString:
    case sdtWideMemo: {
      const Sys::String text = Sys::VarToStr(Value);
      const bool emptyIsNull = BufferType != sdtWideMemo;
      BufferType = sdtWideString;
      DataLen = Locate::KeyLength(text.Length());
      if (emptyIsNull && text.IsEmpty() && Data && Data->RequireEmptyStrToNull()) return;
      FieldValue = Locate::NewBytes(text.View().data(), 2u * text.Length(), 2u * text.Length() + 2u);
      return;
    }
    case sdtShortInt:
    case sdtSmallInt:
    case sdtInteger:
    case sdtByte:
    case sdtWord: FieldValue = Locate::NewValue(Value.AsInteger()); return;
    case sdtInt64: FieldValue = Locate::NewValue(Value.AsInt64()); return;
    case sdtLongWord: FieldValue = Locate::NewValue(static_cast<uint32_t>(Value.AsInt64())); return;
    case sdtUInt64: FieldValue = Locate::NewValue(Value.AsUInt64()); return;
    case sdtSingle: FieldValue = Locate::NewValue(Value.AsSingle()); return;
    case sdtFloat:
    case sdtCurrency: FieldValue = Locate::NewValue(Value.AsDouble()); return;
    case sdtExtended: {
      const Sys::Extended x = Value.AsExtended();
      FieldValue = Locate::NewBytes(&x, 10, 10);
      return;
    }
    case sdtBCD: FieldValue = Locate::NewValue(Value.AsCurrency().Raw()); return;
    case sdtFMTBCD: FieldValue = Locate::NewValue(Sys::VarToBcd(Value)); return;
    case sdtDate:
    case sdtTime:
    case sdtDateTime:
      BufferType = sdtFloat;
      FieldValue = Locate::NewValue(static_cast<double>(Value.AsDateTime()));
      return;
    case sdtSQLTimeStamp: FieldValue = Locate::NewValue(Sys::VarToSQLTimeStamp(Value)); return;
    case sdtBoolean:
      // The 16-bit form the record and the comparison use.
      FieldValue = Locate::NewValue(static_cast<uint16_t>(Value.AsBoolean() ? 1 : 0));
      return;
    case sdtBytes:
    case sdtVarBytes:
    case sdtHeapVarBytes: {
      BufferType = sdtBytes;
      if (Sys::VarIsStr(Value)) {
        const Sys::AnsiString text = Sys::StringToAnsi(Sys::VarToStr(Value).View());
        DataLen = Locate::KeyLength(text.Length());
        FieldValue = Locate::NewBytes(text.View().data(), text.Length(), text.Length());
        return;
      }
      DataSetDetail::Check(Sys::VarIsArray(Value) && Sys::VarArrayDimCount(Value) == 1 &&
                   Sys::VarArrayElementType(Value) == Sys::varByte);
      const Sys::TBytes bytes = Sys::VarArrayToBytes(Value);
      DataLen = Locate::KeyLength(static_cast<std::size_t>(bytes.Length()));
      FieldValue = Locate::NewBytes(bytes.Data(), DataLen, DataLen);
      return;
    }
    default: throw Sys::EConvertError(Detail::VexMemData::SCannotConvertType);
  }
}

// ------------------------------------------------------------- LocateRecord

bool TFRMemDataSet::LocateRecord(const std::vector<TFieldDesc*>& KeyFields, const Sys::Variant& KeyValues,
                                 bool SavePosition, TLocateExOptions Options) {
  using Opt = TLocateExOption;
  if (KeyFields.empty()) return false;
  CheckBrowseMode();
  CursorPosChanged();
  DataSetDetail::Check(Data != nullptr);
  UpdateCursorPos();
  Data::TRecordBuffer search = TempBuffer();
  TRecBookmark saved;
  Data->GetBookmark(&saved);

  // The key fields in search order: those that follow the index columns
  // first (the prefix), then the others.
  const std::size_t count = KeyFields.size();
  std::vector<TFieldDesc*> fields = KeyFields;
  std::vector<Sys::Variant> values(count);
  for (std::size_t i = 0; i < count; ++i) values[i] = Locate::KeyValueOf(KeyValues, i, count);
  auto* linked = dynamic_cast<TVexMemData*>(Data);
  std::vector<TSortColumn*> columns;
  if (linked && !Options.Contains(Opt::lxPartialKey) && !Options.Contains(Opt::lxNearest) &&
      !Options.Contains(Opt::lxPartialCompare)) {
    for (int32_t c = 0; c < linked->IndexFieldCount(); ++c) {
      TSortColumn* column = linked->GetIndexField(c);
      if ((column->SortType == TSortType::stCaseInsensitive) != Options.Contains(Opt::lxCaseInsensitive)) break;
      std::size_t at = columns.size();
      while (at < count && fields[at] != column->FieldDesc) ++at;
      if (at == count) break;
      std::swap(fields[columns.size()], fields[at]);
      std::swap(values[columns.size()], values[at]);
      columns.push_back(column);
    }
  }
  const std::size_t prefix = columns.size();
  // A record holds an internally calculated field only as its last read
  // computed it: such a key field is computed as a calculated one is.
  bool needCalc = false;
  for (TFieldDesc* f : fields)
    needCalc = needCalc || f->FieldDescKind() == TFieldDescKind::fdkCalculated ||
               f->FieldDescKind() == TFieldDescKind::fdkInternalCalc;
  auto calculate = [&] {
    GetCalcFields(search);
    CalculateInternalFields(search);
  };

  // A text key that does not parse for a typed prefix field stays text:
  // the binary search is skipped and the scan compares it as text.
  Locate::TKeyValues keys(count);
  bool prepared = true;
  for (std::size_t i = 0; i < count; ++i) {
    TFiledValue& k = keys[i];
    const StoreDataType type = fields[i]->MapDataType();
    if (i < prefix) {
      try {
        VariantToBuffer(values[i], k.DataPtr, true, type, k.DataType, k.DataLen);
        continue;
      } catch (const Sys::EConvertError&) {
      } catch (const Sys::EVariantError&) {
      }
      prepared = false;
    }
    VariantToBuffer(values[i], k.DataPtr, false, type, k.DataType, k.DataLen);
  }
  const TCompareOptions options = Locate::CompareOptionsOf(Options);

  // The current record, read into the search buffer (calculated fields
  // computed when a key field needs them).
  auto readCurrent = [&]() -> void* {
    Data->GetRecord(search);
    if (needCalc) calculate();
    return search;
  };
  // The key against the record by the prefix fields; positive when the key
  // is above.
  auto compareKey = [&](void* rec) {
    for (std::size_t i = 0; i < prefix; ++i) {
      const TFiledValue& k = keys[i];
      const bool recNull = Data->GetNull(fields[i], rec), keyNull = k.DataPtr == nullptr;
      int c;
      if (recNull || keyNull) {
        c = recNull && keyNull ? 0 : (recNull ? 1 : -1);
      } else {
        TCompareOptions o = options;
        if (columns[i]->SortType == TSortType::stBinary) o.Include(TCompareOption::coOrdinalCompare);
        c = Data->CompareFieldValue(k.DataPtr, k.DataLen, k.DataType, fields[i], rec, o, true);
      }
      if (columns[i]->DescendingOrder) c = -c;
      if (c != 0) return c;
    }
    return 0;
  };
  auto restore = [&] {
    if (!(Data->Bof() && Data->Eof())) Data->SetToBookmark(&saved);
  };

  bool found = false, scan = true;
  const bool up = Options.Contains(Opt::lxUp), next = Options.Contains(Opt::lxNext);
  bool fromStart = !next && !up;
  bool continueRun = false;
  if (prefix > 0 && prepared) {
    fromStart = false;
    int32_t lo = 1, hi = Data->RecordCount();
    if (next) {
      Data->GetNextRecord(nullptr);
      if (Data->Eof()) {
        restore();
        return false;
      }
      lo = Data->RecordNo();
    } else if (up) {
      Data->GetPriorRecord(nullptr);
      hi = Data->Bof() ? 0 : Data->RecordNo();
    }
    // A prefix implies a linked store: the search runs over its record-number
    // cache, reading the records in place, and the cursor goes to the record
    // it ends on.
    int32_t cached = 0;
    linked->PrepareRecNoCache(cached);
    if (hi > cached) hi = cached;
    auto compareAt = [&](int32_t n) {
      void* rec = linked->ItemRecord(linked->GetCachedItem(n));
      if (needCalc) {
        std::memcpy(search, rec, static_cast<std::size_t>(Data->RecordSize()));
        calculate();
        rec = search;
      }
      return compareKey(rec);
    };
    int32_t at = 0;
    if (lo <= hi) {
      int c = compareAt(lo);
      if (c <= 0) {
        at = c == 0 ? lo : 0;
      } else if ((c = compareAt(hi)) >= 0) {
        at = c == 0 ? hi : 0;
      } else {
        while (hi - lo > 1) {
          const int32_t mid = lo + (hi - lo) / 2;
          // The records of both possible next steps are on their way while
          // this one compares: on a large store every step is a cache miss.
          __builtin_prefetch(linked->ItemRecord(linked->GetCachedItem(lo + (mid - lo) / 2)));
          __builtin_prefetch(linked->ItemRecord(linked->GetCachedItem(mid + (hi - mid) / 2)));
          c = compareAt(mid);
          if (c < 0) {
            hi = mid;
          } else if (c > 0) {
            lo = mid;
          } else {
            at = mid;
            break;
          }
        }
      }
    }
    // To the edge of the run of equal keys: its first record, or its last
    // with lxUp. When the prefix is only part of the key, the scan goes on
    // from the record that ended the walk.
    if (at > 0) {
      const bool whole = prefix == count;
      const int32_t step = up ? 1 : -1;
      while (up ? at < hi : at > lo) {
        if (compareAt(at + step) != 0) {
          if (!whole) at += step;
          break;
        }
        at += step;
      }
      // The cursor was on a record (the search starts from one), so the
      // cached item only replaces it.
      DataSetDetail::Check(!Data->Bof() && !Data->Eof());
      linked->SetRecordNo(at);
      found = whole;
      continueRun = !whole;
    }
    scan = continueRun;
  }

  const bool nearest = Options.Contains(Opt::lxNearest);
  if (scan && fromStart) Data->SetToBegin();
  if (scan && Locate::TDirectScan::Serves(linked, fields, keys, needCalc)) {
    found = Locate::TDirectScan(linked, fields, keys).Run(continueRun, up, nearest);
    scan = false;
  }
  if (scan) {
    // Whether the record matches every key field; with lxNearest a record
    // above the key also ends the search.
    auto matches = [&](void* rec) {
      for (std::size_t i = 0; i < count; ++i) {
        const TFiledValue& k = keys[i];
        const bool recNull = Data->GetNull(fields[i], rec), keyNull = k.DataPtr == nullptr;
        if (recNull && keyNull) continue;
        // A Null field sorts below every key, a Null key below every value.
        int c = recNull ? 1 : (keyNull ? -1 : 0);
        if (c == 0) c = Data->CompareFieldValue(k.DataPtr, k.DataLen, k.DataType, fields[i], rec, options, true);
        if (c != 0) return nearest && c < 0;
      }
      return true;
    };
    bool examine = continueRun;
    for (;;) {
      if (!examine) {
        if (up)
          Data->GetPriorRecord(nullptr);
        else
          Data->GetNextRecord(nullptr);
        if (Data->Eof() || Data->Bof()) {
          found = nearest;
          break;
        }
      }
      examine = false;
      if (matches(readCurrent())) {
        found = true;
        break;
      }
    }
  }

  if (found && !(Data->Bof() || Data->Eof())) readCurrent();
  if (SavePosition || !found) restore();
  return found;
}

// -------------------------------------------------------- the public searches

bool TFRMemDataSet::LocateByNames(const Sys::String& KeyFields, const Sys::Variant& KeyValues, bool SavePosition,
                                  TLocateExOptions Options) {
  CheckActive();
  DataSetDetail::Check(Data != nullptr);
  std::vector<TFieldDesc*> fields;
  int pos = 1;
  Sys::String name;
  for (;;) {
    ExtractLinkFieldName(KeyFields, pos, name);
    if (name.IsEmpty()) break;
    fields.push_back(Data->FieldByName(name));
  }
  return LocateRecord(fields, KeyValues, SavePosition, Options);
}

bool TFRMemDataSet::LocateByFields(const std::vector<Data::TField*>& KeyFields, const Sys::Variant& KeyValues,
                                   bool SavePosition, TLocateExOptions Options) {
  CheckActive();
  std::vector<TFieldDesc*> fields;
  fields.reserve(KeyFields.size());
  for (Data::TField* f : KeyFields) fields.push_back(GetFieldDesc(f));
  return LocateRecord(fields, KeyValues, SavePosition, Options);
}

bool TFRMemDataSet::ScrollingLocate(const std::function<bool()>& Search) {
  DoBeforeScroll();
  const bool found = Search();
  if (found) {
    // The found record centred, or the end a nearest search stopped at.
    Resync(Data->Eof() || Data->Bof()
               ? Data::TResyncMode{}
               : Data::TResyncMode{Data::TResyncModeItem::rmExact, Data::TResyncModeItem::rmCenter});
    DoAfterScroll();
  }
  return found;
}

bool TFRMemDataSet::Locate(const Sys::String& KeyFields, const Sys::Variant& KeyValues,
                           Data::TLocateOptions Options) {
  return ScrollingLocate(
      [&] { return LocateByNames(KeyFields, KeyValues, false, Locate::FromLocateOptions(Options)); });
}

bool TFRMemDataSet::Locate(const std::vector<Data::TField*>& KeyFields, const Sys::Variant& KeyValues,
                           Data::TLocateOptions Options) {
  return ScrollingLocate(
      [&] { return LocateByFields(KeyFields, KeyValues, false, Locate::FromLocateOptions(Options)); });
}

bool TFRMemDataSet::LocateEx(const Sys::String& KeyFields, const Sys::Variant& KeyValues, TLocateExOptions Options) {
  return ScrollingLocate([&] { return LocateByNames(KeyFields, KeyValues, false, Options); });
}

bool TFRMemDataSet::LocateEx(const std::vector<Data::TField*>& KeyFields, const Sys::Variant& KeyValues,
                             TLocateExOptions Options) {
  return ScrollingLocate([&] { return LocateByFields(KeyFields, KeyValues, false, Options); });
}

Sys::Variant TFRMemDataSet::Lookup(const Sys::String& KeyFields, const Sys::Variant& KeyValues,
                                   const Sys::String& ResultFields) {
  Sys::Variant result = Sys::Null();
  if (Active() && Filtered()) {
    // A filtered data set decides its records again first. The record it
    // shows stays where it is while it is still shown, and so do Bof and
    // Eof while they still hold; only a record the filter now hides sends
    // it to the first.
    Data::TBookmark bookmark = GetBookmark();
    CheckBrowseMode();
    const bool bof = Bof(), eof = Eof();
    CursorPosChanged();
    UpdateCursorPos();
    Data->FilterUpdated();
    Resync(Data::TResyncMode{});
    if (bookmark.IsEmpty() || !BookmarkValid(bookmark))
      First();
    else if (CompareBookmarks(GetBookmark(), bookmark) == 0)
      KeepEnds(bof, eof);
    else
      GotoBookmark(bookmark);
  }
  if (!LocateByNames(KeyFields, KeyValues, true, TLocateExOptions{})) return result;
  // The found record lies in the search buffer; its fields are read there.
  Data::TRecordBuffer search = TempBuffer();
  GetCalcFields(search);
  CalculateInternalFields(search);
  SetCalcBuffer(search);
  const Data::TDataSetState save = SetTempState(Data::TDataSetState::dsCalcFields);
  DataSetDetail::TryFinally([&] { result = FieldValues(ResultFields); }, [&] { RestoreState(save); });
  return result;
}

// ------------------------------------------------------------------ key entry

void TFRMemDataSet::CheckSetKeyMode() {
  if (State() != Data::TDataSetState::dsSetKey) Data::DatabaseError(Data::Msg::SNotEditing, Name());
}

void TFRMemDataSet::ClearKeyBuffer(Data::TRecordBuffer Buffer) {
  if (Data->HasComplexFields()) Data->FreeComplexFields(Buffer, true);
  std::memset(Buffer, 0, static_cast<std::size_t>(FRecBufSize));
  TFieldDescs* descs = Data->Fields();
  for (int i = 0; i < descs->Count(); ++i) Data->SetNull(descs->Items(i), Buffer, true);
}

void TFRMemDataSet::SetKeyBuffer(Data::TRecordBuffer Buffer, bool Clear) {
  auto* linked = dynamic_cast<TVexMemData*>(Data);
  if (!linked || linked->IndexFieldCount() == 0) Data::DatabaseError(DataSetDetail::SNoIndexActive, Name());
  SetState(Data::TDataSetState::dsSetKey);
  FRangeCurrentBuffer = Buffer;
  if (Clear) ClearKeyBuffer(Buffer);
  for (TRangeColumn& column : RangeColumns())
    (Buffer == FRangeStartBuffer ? column.UseForRangeStart : column.UseForRangeEnd) = true;
}

bool TFRMemDataSet::RangeColumnsMatch() const {
  auto* linked = dynamic_cast<TVexMemData*>(Data);
  if (!linked || static_cast<std::size_t>(linked->IndexFieldCount()) != FRangeColumns.size()) return false;
  for (int32_t i = 0; i < linked->IndexFieldCount(); ++i) {
    const TFieldDesc* desc = linked->GetIndexField(i)->FieldDesc;
    const TRangeColumn& column = FRangeColumns[static_cast<std::size_t>(i)];
    if (column.DataType != desc->DataType() || column.Name != desc->Name()) return false;
  }
  return true;
}

TRangeColumns& TFRMemDataSet::RangeColumns() {
  if (RangeColumnsMatch()) return FRangeColumns;
  FRangeColumns.clear();
  if (auto* linked = dynamic_cast<TVexMemData*>(Data))
    for (int32_t i = 0; i < linked->IndexFieldCount(); ++i) {
      const TFieldDesc* desc = linked->GetIndexField(i)->FieldDesc;
      FRangeColumns.push_back({desc->DataType(), desc->Name(), false, false});
    }
  return FRangeColumns;
}

void TFRMemDataSet::SetKeyFields(Data::TRecordBuffer Buffer, const std::vector<Sys::Variant>& Values) {
  SetKeyBuffer(Buffer, true);
  auto* linked = static_cast<TVexMemData*>(Data);
  // A calculated column's field has no number of the store's: it is the
  // one its store field was made for.
  auto fieldOf = [this](const TFieldDesc* Desc) -> Data::TField* {
    if (Desc->FieldDescKind() == TFieldDescKind::fdkCalculated) {
      for (const TCalcFieldDescMapping& m : FCalcFieldsMapping)
        if (m.FieldDesc == Desc) return m.Field;
      return nullptr;
    }
    return FieldByNumber(Desc->FieldNo());
  };
  TRangeColumns& flags = RangeColumns();
  for (int32_t i = 0; i < linked->IndexFieldCount(); ++i) {
    TSortColumn* column = linked->GetIndexField(i);
    TRangeColumn& range = flags[static_cast<std::size_t>(i)];
    Data::TField* field = static_cast<std::size_t>(i) < Values.size() ? fieldOf(column->FieldDesc) : nullptr;
    if (field)
      field->SetValue(Values[static_cast<std::size_t>(i)]);
    else
      (Buffer == FRangeStartBuffer ? range.UseForRangeStart : range.UseForRangeEnd) = false;
  }
}

void TFRMemDataSet::EndKeyEntry() {
  DataEvent(Data::TDataEvent::deCheckBrowseMode, 0);
  SetState(Data::TDataSetState::dsBrowse);
  DataEvent(Data::TDataEvent::deDataSetChange, 0);
}

void TFRMemDataSet::SetRangeStart() { SetKeyBuffer(FRangeStartBuffer, true); }
void TFRMemDataSet::SetRangeEnd() { SetKeyBuffer(FRangeEndBuffer, true); }
void TFRMemDataSet::EditRangeStart() { SetKeyBuffer(FRangeStartBuffer, false); }
void TFRMemDataSet::EditRangeEnd() { SetKeyBuffer(FRangeEndBuffer, false); }

bool TFRMemDataSet::KeyExclusive() {
  CheckSetKeyMode();
  return RecInfo(FRangeCurrentBuffer)->KeyExclusive != 0;
}

void TFRMemDataSet::SetKeyExclusive(bool Value) {
  CheckSetKeyMode();
  RecInfo(FRangeCurrentBuffer)->KeyExclusive = Value ? 1 : 0;
  SetModified(true);
}

// ---------------------------------------------------------------------- ranges

void TFRMemDataSet::SetRange(const std::vector<Sys::Variant>& StartValues, const std::vector<Sys::Variant>& EndValues,
                             bool StartExclusive, bool EndExclusive) {
  CheckBrowseMode();
  SetKeyFields(FRangeStartBuffer, StartValues);
  RecInfo(FRangeStartBuffer)->KeyExclusive = StartExclusive ? 1 : 0;
  SetKeyFields(FRangeEndBuffer, EndValues);
  RecInfo(FRangeEndBuffer)->KeyExclusive = EndExclusive ? 1 : 0;
  ApplyRange();
}

void TFRMemDataSet::ApplyRange() {
  if (State() != Data::TDataSetState::dsSetKey) return;
  const bool modified = Modified();
  CheckBrowseMode();
  if (State() == Data::TDataSetState::dsSetKey) EndKeyEntry();
  if (modified) {
    Data->FilterRangeFunc = TFilterFunc(this, &TFRMemDataSet::RecordInRange);
    Data->FilterUpdated();
    Resync(Data::TResyncMode{});
    First();
  }
  FRanged = true;
  if (auto* linked = dynamic_cast<TVexMemData*>(Data)) FRangeIndex = linked->IndexFieldNames();
}

void TFRMemDataSet::CancelRange() {
  if (!FRanged) return;
  Data->FilterRangeFunc = nullptr;
  Data->FilterUpdated();
  Resync(Data::TResyncMode{});
  First();
  FRanged = false;
}

void TFRMemDataSet::ResetRange() {
  if (FRangeStartBuffer) ClearKeyBuffer(FRangeStartBuffer);
  if (FRangeEndBuffer) ClearKeyBuffer(FRangeEndBuffer);
  if (Data) Data->FilterRangeFunc = nullptr;
  FRangeColumns.clear();
  FRanged = false;
}

TRangeColumns TFRMemDataSet::SaveRangeColumns() {
  TRangeColumns columns;
  auto* linked = dynamic_cast<TVexMemData*>(Data);
  if (!FRanged || !linked || !Data->IsFullReopen() || !RangeColumnsMatch()) return columns;
  return FRangeColumns;
}

void TFRMemDataSet::RestoreRangeColumns(const TRangeColumns& Columns) {
  auto* linked = dynamic_cast<TVexMemData*>(Data);
  if (Columns.empty() || !linked) return;
  for (TRangeColumn& c : RangeColumns())
    for (const TRangeColumn& saved : Columns)
      if (saved.DataType == c.DataType && saved.Name == c.Name) {
        c.UseForRangeStart = saved.UseForRangeStart;
        c.UseForRangeEnd = saved.UseForRangeEnd;
      }
  Data->FilterUpdated();
}

bool TFRMemDataSet::RecordInRange(void* RecBuf) {
  auto* linked = static_cast<TVexMemData*>(Data);
  // Flags entered for other columns (the index changed under the range)
  // bound nothing.
  if (static_cast<std::size_t>(linked->IndexFieldCount()) != FRangeColumns.size()) return true;
  int start = 0, end = 0;
  for (int32_t i = 0; i < linked->IndexFieldCount(); ++i) {
    TSortColumn* column = linked->GetIndexField(i);
    const TRangeColumn& range = FRangeColumns[static_cast<std::size_t>(i)];
    if (!range.UseForRangeStart && !range.UseForRangeEnd) continue;
    const TCompareOptions options = Data->GetSortOptions(column);
    // A bound's value against the record's, in index order; a bound
    // without a value for this column leaves it open.
    auto compare = [&](Data::TRecordBuffer Key) {
      const int c = Data->CompareFields(Key, RecBuf, column->FieldDesc, options, true);
      return column->DescendingOrder ? -c : c;
    };
    if (start == 0 && range.UseForRangeStart) {
      start = compare(FRangeStartBuffer);
      if (start > 0 || (start == 0 && RecInfo(FRangeStartBuffer)->KeyExclusive)) return false;
    }
    if (end == 0 && range.UseForRangeEnd) {
      end = compare(FRangeEndBuffer);
      if (end < 0 || (end == 0 && RecInfo(FRangeEndBuffer)->KeyExclusive)) return false;
    }
    if (start < 0 && end > 0) return true;
  }
  return true;
}

}  // namespace Ferrin
