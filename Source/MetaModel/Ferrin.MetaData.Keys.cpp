// The key generators of Ferrin.MetaData: what each kind computes, through
// the installed statements (IKeyGeneratorStatements) run in its context
// (IKeyGeneratorContext), which gives them the dialect and the connection. A generator is shared by every
// context of its model and every connection, so its state (a table
// generator's high-water mark, a high/low generator's block) changes only
// under the generator's own lock.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Values.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.Guid.h"
#include "Sys.Variants.h"

namespace Ferrin {

// ----------------------------------------------------------- TMetaKeyGenerator

TMetaKeyGenerator::TMetaKeyGenerator(TMetaModel* AMetaModel, TMetaKeyGenerator* AParent, const Sys::String& AName,
                                     TMetaAttribute* AMetaAttribute, TGeneratorType AGeneratorType,
                                     TGeneratorFires AGeneratorFires)
    : TMetaData(AName),
      FMetaModel(AMetaModel),
      FParent(AParent),
      FMetaAttribute(AMetaAttribute),
      FGeneratorType(AGeneratorType),
      FGeneratorFires(AGeneratorFires) {}

TMappedMetaType* TMetaKeyGenerator::RegisteredIn() const {
  if (FParent || !FMetaAttribute) return nullptr;
  return dynamic_cast<TMappedMetaType*>(FMetaAttribute->MetaType());
}

void TMetaKeyGenerator::Initialize() {
  inherited::Initialize();
  if (TMappedMetaType* t = RegisteredIn()) t->KeyGenerators()->Add(this);
}

TMetaKeyGenerator::~TMetaKeyGenerator() {
  if (TMappedMetaType* t = RegisteredIn())
    if (t->KeyGenerators()) t->KeyGenerators()->Remove(this);
}

bool TMetaKeyGenerator::Generate(IKeyGeneratorContext* Context, TFRValue*& Value) {
  Sys::TLockGuard guard(FLock);
  return InternalGenerate(Context, Value);
}

bool TMetaKeyGenerator::InternalGenerate(IKeyGeneratorContext*, TFRValue*&) { return false; }

void TMetaKeyGenerator::CreateValue(TFRValue*& Value) const {
  if (Value) return;
  DataTypeCode type = FMetaAttribute ? FMetaAttribute->DataType() : DataTypes::Int64;
  if (FGeneratorType == TGeneratorType::gtGuid) type = DataTypes::Guid;
  Value = TFRValue::CreateValue(type, false);
}

namespace Detail::MetaDataKeys {
std::atomic<IKeyGeneratorStatements*> GStatements{nullptr};
}

void SetKeyGeneratorStatements(IKeyGeneratorStatements* Statements) noexcept {
  Detail::MetaDataKeys::GStatements.store(Statements, std::memory_order_release);
}

IKeyGeneratorStatements* KeyGeneratorStatements() noexcept {
  return Detail::MetaDataKeys::GStatements.load(std::memory_order_acquire);
}

IKeyGeneratorStatements& TMetaKeyGenerator::Statements() const {
  IKeyGeneratorStatements* statements = KeyGeneratorStatements();
  if (!statements) throw EMetaDataException(ClassType(), MetaDataMsg::SKeyGeneratorStatementsNotInstalled);
  return *statements;
}

// ------------------------------------------------------------------ the kinds

TIdentityMetaKeyGenerator::TIdentityMetaKeyGenerator(TMetaModel* AMetaModel, const Sys::String& AName,
                                                     TMetaAttribute* AMetaAttribute)
    : TMetaKeyGenerator(AMetaModel, nullptr, AName, AMetaAttribute, TGeneratorType::gtIdentity,
                        TGeneratorFires::gfOnInsert) {}

TTableMetaKeyGenerator::TTableMetaKeyGenerator(TMetaModel* AMetaModel, const Sys::String& AName,
                                               TMetaAttribute* AMetaAttribute, TGeneratorFires AGeneratorFires)
    : TMetaKeyGenerator(AMetaModel, nullptr, AName, AMetaAttribute, TGeneratorType::gtTable, AGeneratorFires) {}

bool TTableMetaKeyGenerator::InternalGenerate(IKeyGeneratorContext* Context, TFRValue*& Value) {
  auto* type = dynamic_cast<TMappedMetaType*>(MetaAttribute()->MetaType());
  if (!type) return false;
  const std::optional<int64_t> max = Statements().MaxValue(Context, type, MetaAttribute());
  int64_t next = max ? *max + 1 : 1;
  // A value issued before stays taken while its row is not saved yet.
  if (FLast && next <= *FLast) next = *FLast + 1;
  CreateValue(Value);
  Value->SetAsInt64(next);
  FLast = next;
  return true;
}

TSequenceMetaKeyGenerator::TSequenceMetaKeyGenerator(TMetaModel* AMetaModel, const Sys::String& AName,
                                                     const Sys::String& ASequenceName, TMetaAttribute* AMetaAttribute,
                                                     TGeneratorFires AGeneratorFires)
    : TSequenceMetaKeyGenerator(AMetaModel, nullptr, AName, ASequenceName, AMetaAttribute, AGeneratorFires) {}

TSequenceMetaKeyGenerator::TSequenceMetaKeyGenerator(TMetaModel* AMetaModel, TMetaKeyGenerator* AParent,
                                                     const Sys::String& AName, const Sys::String& ASequenceName,
                                                     TMetaAttribute* AMetaAttribute, TGeneratorFires AGeneratorFires)
    : TMetaKeyGenerator(AMetaModel, AParent, AName, AMetaAttribute, TGeneratorType::gtSequence, AGeneratorFires),
      FSequenceName(ASequenceName) {}

bool TSequenceMetaKeyGenerator::InternalGenerate(IKeyGeneratorContext* Context, TFRValue*& Value) {
  std::optional<int64_t> next;
  // A dialect without sequences gives no value.
  if (!Statements().SequenceValue(Context, FSequenceName, next)) return false;
  CreateValue(Value);
  Value->SetAsInt64(next ? *next : 1);
  return true;
}

THiMetaKeyGenerator::THiMetaKeyGenerator(TMetaModel* AMetaModel, TMetaKeyGenerator* AParent,
                                         const Sys::String& ATable, const Sys::String& AColumn,
                                         const Sys::String& AKeyField, const Sys::String& AKeyFieldValue,
                                         TMetaAttribute* AMetaAttribute, TGeneratorFires AGeneratorFires)
    : TMetaKeyGenerator(AMetaModel, AParent, u"", AMetaAttribute, TGeneratorType::gtTable, AGeneratorFires),
      FTable(ATable),
      FColumn(AColumn),
      FKeyField(AKeyField),
      FKeyFieldValue(AKeyFieldValue) {}

bool THiMetaKeyGenerator::Generate(IKeyGeneratorContext* Context, TFRValue*& Value) {
  return InternalGenerate(Context, Value);
}

namespace {

// Runs Work in a short transaction of the generator's own, or, when Own is
// false, inside the transaction already open on the connection (the
// generator neither commits nor rolls back another's work).
template <class F>
void InCounterTransaction(IKeyGeneratorContext* Context, bool Own, const F& Work) {
  if (!Own) {
    Work();
    return;
  }
  Context->StartTransaction();
  try {
    Work();
    Context->CommitTransaction();
  } catch (...) {
    try {
      Context->RollbackTransaction();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
}

// How often a counter row's draw is tried while the database reports
// that it met a concurrent update, and the longest pause, in microseconds,
// between two tries.
constexpr int CounterDrawTries = 50;
constexpr int CounterLongestPause = 4000;

// The pause before the next try. The second try follows at once: the
// update conflicted when the other session committed, so the row is free
// now, and a session that waited would lose it again to one drawing on.
// Later pauses are random (sessions that keep meeting fall out of step)
// and double with each try, from 50 microseconds up to the longest.
void PauseBeforeNextTry(int Tries) {
  if (Tries < 2) return;
  thread_local std::minstd_rand random(
      static_cast<std::minstd_rand::result_type>(std::hash<std::thread::id>()(std::this_thread::get_id())));
  const int longest = std::min(50 << std::min(Tries - 2, 7), CounterLongestPause);
  std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, longest)(random)));
}

}  // namespace

bool THiMetaKeyGenerator::InternalGenerate(IKeyGeneratorContext* Context, TFRValue*& Value) {
  IKeyGeneratorStatements& statements = Statements();
  const bool own = Context->OpenTransaction() == 0;
  // The update adds the step on the database and keeps the rows it wrote
  // locked until the transaction ends; the read then sees this
  // transaction's own value. The value counts only when this update wrote
  // every counter row: Firebird's read-committed update passes over, without
  // an error, a row that another session changed and committed after the
  // update had read it, and the read would then answer that session's value.
  // Such a draw is undone and tried again, as is one that the database
  // refused because it met a concurrent update (instead of waiting for it):
  // after a pause, a bounded number of times, its own transaction begun anew
  // each time. A missing row is made with 0 and, in a transaction of its
  // own, committed before the update, so every later update sees it. Two
  // sessions that both make it leave two rows; each update raises them all
  // by one, so their maximum still moves by one per update. But each update
  // then locks both rows in the order its scan meets them, which on
  // PostgreSQL follows where the rows' latest versions lie and so changes
  // from one update to the next: two draws can each hold the row the other
  // waits for, and the server ends one of them as a deadlock. It rolled
  // that draw's whole transaction back, so a draw in a transaction of its
  // own is tried again like a conflict (it then waits for the other's
  // commit, unless it takes its first row back before the woken session
  // does: the two then meet again, and the server ends the draw again).
  // Inside the caller's transaction it is not: that transaction, with the
  // caller's work in it, is gone, and the server's error goes to the
  // caller, who alone can run that work again.
  std::optional<int64_t> next;
  for (int tries = 1;; ++tries) {
    bool passedOver = false;
    try {
      if (!statements.CounterValue(Context, *this))
        InCounterTransaction(Context, own, [&] { statements.InsertCounter(Context, *this); });
      InCounterTransaction(Context, own, [&] {
        next = statements.DrawCounter(Context, *this);
        if (!next) {
          passedOver = true;
          throw EMetaDataException(ClassType(), MetaDataMsg::SCounterPassedOver);
        }
      });
      break;
    } catch (const Sys::Exception& Error) {
      if (!passedOver && !statements.IsUpdateConflict(Context, Error) &&
          !(own && statements.IsDeadlock(Context, Error)))
        throw;
      if (tries == CounterDrawTries)
        throw CreateFmt<EMetaDataException>(ClassType(), MetaDataMsg::SCounterConflict, FTable, FColumn,
                                            CounterDrawTries, Error.Message());
      PauseBeforeNextTry(tries);
    }
  }
  CreateValue(Value);
  Value->SetAsInt64(*next);
  return true;
}

THiLoGenerator::THiLoGenerator(TMetaModel* AMetaModel, const Sys::String& AName, TMetaAttribute* AMetaAttribute,
                               int64_t AMaxLo, TGeneratorType AGeneratorType, TGeneratorFires AGeneratorFires)
    : TMetaKeyGenerator(AMetaModel, nullptr, AName, AMetaAttribute, AGeneratorType, AGeneratorFires),
      FLo(AMaxLo + 1),
      FMaxLo(AMaxLo) {}

THiLoGenerator::~THiLoGenerator() { Sys::FreeAndNil(FGenerator); }

bool THiLoGenerator::Generate(IKeyGeneratorContext* Context, TFRValue*& Value) {
  CreateValue(Value);
  const uint64_t transaction = Context ? Context->OpenTransaction() : 0;
  {
    Sys::TLockGuard guard(FLock);
    if (FBlockTransaction != 0 && FBlockTransaction != transaction) FLo = FMaxLo;
    if (FLo < FMaxLo) {
      ++FLo;
      Value->SetAsInt64((FHi - 1) * FMaxLo + FLo);
      return true;
    }
  }
  // The block changes only once a new high value is in hand: a failed
  // fetch leaves the generator asking again next time. Two sessions that
  // fetch at once each get a high value of their own; the later block
  // replaces the earlier one's rest.
  const int64_t hi = FGenerator->Generate(Context, Value) ? Value->AsInt64() : 0;
  Sys::TLockGuard guard(FLock);
  FHi = hi;
  FLo = 1;
  FBlockTransaction = transaction;
  Value->SetAsInt64((FHi - 1) * FMaxLo + FLo);
  return true;
}

TSequenceHiLoMetaKeyGenerator::TSequenceHiLoMetaKeyGenerator(TMetaModel* AMetaModel, const Sys::String& AName,
                                                             const Sys::String& ASequenceName, int64_t AMaxLo,
                                                             TMetaAttribute* AMetaAttribute,
                                                             TGeneratorFires AGeneratorFires)
    : THiLoGenerator(AMetaModel, AName, AMetaAttribute, AMaxLo, TGeneratorType::gtSequenceHiLo, AGeneratorFires) {
  FGenerator = Sys::Make<TSequenceMetaKeyGenerator>(AMetaModel, this, AName, ASequenceName, AMetaAttribute,
                                                    TGeneratorFires::gfOnCreate);
}

const Sys::String& TSequenceHiLoMetaKeyGenerator::SequenceName() const {
  return static_cast<TSequenceMetaKeyGenerator*>(FGenerator)->SequenceName();
}

TTableHiLoMetaKeyGenerator::TTableHiLoMetaKeyGenerator(TMetaModel* AMetaModel, const Sys::String& AName,
                                                       const Sys::String& ATable, const Sys::String& AColumn,
                                                       const Sys::String& AKeyField, const Sys::String& AKeyFieldValue,
                                                       int64_t AMaxLo, TMetaAttribute* AMetaAttribute,
                                                       TGeneratorFires AGeneratorFires)
    : THiLoGenerator(AMetaModel, AName, AMetaAttribute, AMaxLo, TGeneratorType::gtTableHiLo, AGeneratorFires),
      FTable(ATable),
      FColumn(AColumn),
      FKeyFieldName(AKeyField),
      FKeyFieldValue(new Sys::Variant(AKeyFieldValue)) {
  FGenerator = Sys::Make<THiMetaKeyGenerator>(AMetaModel, this, ATable, AColumn, AKeyField, AKeyFieldValue, nullptr,
                                              TGeneratorFires::gfOnCreate);
}

TTableHiLoMetaKeyGenerator::~TTableHiLoMetaKeyGenerator() { delete FKeyFieldValue; }

TGuidMetaKeyGenerator::TGuidMetaKeyGenerator(TMetaModel* AMetaModel, const Sys::String& AName,
                                             TMetaAttribute* AMetaAttribute, const Sys::String& AStringFormat,
                                             TGeneratorFires AGeneratorFires)
    : TMetaKeyGenerator(AMetaModel, nullptr, AName, AMetaAttribute, TGeneratorType::gtGuid, AGeneratorFires),
      FStringFormat(AStringFormat) {}

bool TGuidMetaKeyGenerator::InternalGenerate(IKeyGeneratorContext*, TFRValue*& Value) {
  Sys::TGUID g;
  try {
    g = Sys::CreateGUID();
  } catch (const Sys::Exception&) {
    throw Sys::Exception(MetaDataMsg::SGUIDNotGenerated);
  }
  CreateValue(Value);
  Value->SetAsGUID(g);
  return true;
}

TCustomMetaKeyGenerator::TCustomMetaKeyGenerator(TMetaModel* AMetaModel, const Sys::String& AName,
                                                 TMetaAttribute* AMetaAttribute, TGeneratorFires AGeneratorFires)
    : TMetaKeyGenerator(AMetaModel, nullptr, AName, AMetaAttribute, TGeneratorType::gtCustom, AGeneratorFires) {}

}  // namespace Ferrin
