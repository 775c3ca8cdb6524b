// A small record store for the tests of TData: it keeps its records as
// buffers in a vector, owns their complex values (a deleted record and every
// record at Close releases them, blobs included) and builds its field list
// from a table of fields (AddTestFields, which the linked store's tests use
// too).
#pragma once

#include <cstring>
#include <vector>

#include "Ferrin.Common.VexMemData.h"

namespace TestSupport {

struct TTestField {
  const char16_t* Name;
  Ferrin::StoreDataType Type;
  uint16_t Length = 0;
  uint16_t Scale = 0;
  Ferrin::TFieldDescKind Kind = Ferrin::TFieldDescKind::fdkData;
};

// Adds a descriptor per entry of FieldList to Store's field list.
inline void AddTestFields(Ferrin::TData* Store, const std::vector<TTestField>& FieldList) {
  for (std::size_t i = 0; i < FieldList.size(); ++i) {
    Ferrin::TFieldDesc* f = Store->CreateFieldDesc();
    f->SetName(FieldList[i].Name);
    f->SetDataType(FieldList[i].Type);
    f->SetLength(FieldList[i].Length);
    f->SetScale(FieldList[i].Scale);
    f->SetFieldDescKind(FieldList[i].Kind);
    f->SetFieldNo(static_cast<uint16_t>(i + 1));
    Store->Fields()->Add(f);
  }
}

class TTestStore : public Ferrin::TData {
  SYS_CLASS(TTestStore, Ferrin::TData)
 public:
  std::vector<TTestField> FieldList;
  std::vector<void*> Records;
  int Current = -1;

  // Fields from FieldList, laid out; then open.
  void OpenWith(std::vector<TTestField> fieldList) {
    FieldList = std::move(fieldList);
    InitFields();
    Open();
  }
  Ferrin::TFieldDesc* Field(int Index) const { return Fields()->Items(Index); }

  void GetRecord(void* RecBuf) override { std::memcpy(RecBuf, Records.at(Current), RecordSize()); }
  void GetNextRecord(void* RecBuf) override {
    ++Current;
    GetRecord(RecBuf);
  }
  void GetPriorRecord(void* RecBuf) override {
    --Current;
    GetRecord(RecBuf);
  }
  void PutRecord(void* RecBuf) override { std::memcpy(Records.at(Current), RecBuf, RecordSize()); }
  void AppendRecord(void* RecBuf) override {
    void* rec = AllocRecBuf();
    std::memcpy(rec, RecBuf, RecordSize());
    Records.push_back(rec);
    Current = static_cast<int>(Records.size()) - 1;
  }
  void InsertRecord(void* RecBuf) override { AppendRecord(RecBuf); }
  void UpdateRecord(void* RecBuf) override { PutRecord(RecBuf); }
  void DeleteRecord() override {
    FreeComplexFields(Records.at(Current), true);
    FreeRecBuf(Records[Current]);
    Records.erase(Records.begin() + Current);
    if (Current >= static_cast<int>(Records.size())) --Current;
  }

 protected:
  void InternalInitFields() override { AddTestFields(this, FieldList); }
  void FreeData() override {
    for (void* rec : Records) {
      FreeComplexFields(rec, true);
      FreeRecBuf(rec);
    }
    Records.clear();
    Current = -1;
    // A clone shares its source's heap.
    if (!Cloned()) StringHeap()->Clear();
    TData::FreeData();
  }
};

// A record buffer of a store with its complex values created, released
// with them.
class TRecBuf {
 public:
  explicit TRecBuf(Ferrin::TData* Store, bool Init = true) : FStore(Store), FBuf(Store->AllocRecBuf()) {
    if (Init) {
      Store->InitRecord(FBuf);
      Store->CreateComplexFields(FBuf, true);
    }
  }
  ~TRecBuf() {
    FStore->FreeComplexFields(FBuf, true);
    FStore->FreeRecBuf(FBuf);
  }
  TRecBuf(const TRecBuf&) = delete;
  TRecBuf& operator=(const TRecBuf&) = delete;
  // The values went to the store (AppendRecord, UpdateRecord): the buffer
  // no longer owns them.
  void Forget() { std::memset(FBuf, 0, static_cast<std::size_t>(FStore->RecordSize())); }
  uint8_t* Get() const noexcept { return static_cast<uint8_t*>(FBuf); }
  operator void*() const noexcept { return FBuf; }

 private:
  Ferrin::TData* FStore;
  void* FBuf;
};

}  // namespace TestSupport
