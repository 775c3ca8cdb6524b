// A recording provider for the tests of the provider framework: every hook
// of its connection and role objects writes a line into the connection's
// log, marked "!" when the connection lock was not held by the caller, and
// the role objects log their making and freeing. Queries keep database-layer
// parameters built from the ":name" markers of their text and answer the
// in-memory test data set as their result.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Data.DB.Fields.h"
#include "Data.Params.h"
#include "Ferrin.DataProvider.h"
#include "Ferrin.Params.h"
#include "Platform/Db/TestDataSet.h"

namespace FakeProvider {

using namespace Ferrin;

// True when the calling thread holds Lock: another thread cannot take it.
inline bool HeldHere(Sys::TCriticalSection& Lock) {
  bool taken = false;
  std::thread probe([&] {
    taken = Lock.TryEnter();
    if (taken) Lock.Leave();
  });
  probe.join();
  return !taken;
}

class TFakeConnection;

// The shared state of one fake connection: the log and the test's hooks.
struct TFakeState {
  std::vector<std::string> Log;
  TSQLDialectClass ImpliedDialect = nullptr;
  // Fills the result of an opened (or executed) query.
  std::function<void(TestDb::TTestDataSet*)> Rows;
  // Sets output values on the command's parameters after a run.
  std::function<void(Data::TParams*)> Outputs;
  // A log outside the connection, which outlives it.
  std::vector<std::string>* Mirror = nullptr;
  // What an executed query answers as the rows it affected.
  int RowsAffected = 1;
};

inline std::string Utf8(const Sys::String& s) { return s.ToUtf8(); }

// The state lives in the provider, which outlives its connections, so the
// role objects can still log while the connection's base frees them.
inline TFakeState& StateOf(TConnectionProvider* c);
// Logs Line, marked "!" when the connection's lock is not held here.
inline void Put(TConnectionProvider* c, const std::string& Line) {
  TFakeState& s = StateOf(c);
  s.Log.push_back(Line + (HeldHere(c->Lock()) ? "" : "!"));
  if (s.Mirror) s.Mirror->push_back(s.Log.back());
}

class TFakeConnection : public TConnectionProvider {
  SYS_CLASS(TFakeConnection, TConnectionProvider)
 public:
  explicit TFakeConnection(TDataProvider* AProvider) : TConnectionProvider(AProvider) {}
  ~TFakeConnection() override { Put(this, "~Connection"); }
  bool Open = false;

 protected:
  TSQLDialectClass GetDialectClass() override { return StateOf(this).ImpliedDialect; }
  void SetPlatformConnectionString(const Sys::String& Value) override { Put(this, "String " + Utf8(Value)); }
  void SetPlatformLoginPrompt(bool Value) override { Put(this, Value ? "LoginPrompt 1" : "LoginPrompt 0"); }
  void DoConnect() override {
    TConnectionProvider::DoConnect();
    Open = true;
    Put(this, "Open");
  }
  void DoDisconnect() override {
    Open = false;
    Put(this, "Close");
  }
  bool GetConnected() override { return Open; }
};

// The result rows; counts the record moves made without the lock while
// Watch is on.
class TFakeRows : public TestDb::TTestDataSet {
  SYS_CLASS(TFakeRows, TestDb::TTestDataSet)
 public:
  explicit TFakeRows(TConnectionProvider* AConn) : TTestDataSet(u"Result"), Conn(AConn) {}
  explicit TFakeRows(Sys::TComponent* AOwner) : TTestDataSet(AOwner) {}
  TConnectionProvider* Conn = nullptr;
  bool Watch = false;
  int Moves = 0;
  int UnlockedMoves = 0;

 protected:
  Data::TGetResult GetRecord(Data::TRecordBuffer Buffer, Data::TGetMode GetMode, bool DoCheck) override {
    if (Watch) {
      ++Moves;
      if (!HeldHere(Conn->Lock())) ++UnlockedMoves;
    }
    return TTestDataSet::GetRecord(Buffer, GetMode, DoCheck);
  }
};

inline TFakeConnection* Fake(TConnectionProvider* c) { return static_cast<TFakeConnection*>(c); }

class TFakeTransaction : public TTransactionProvider {
  SYS_CLASS(TFakeTransaction, TTransactionProvider)
 public:
  explicit TFakeTransaction(TConnectionProvider* C) : TTransactionProvider(C) { Put(C, "+Transaction"); }
  ~TFakeTransaction() override { Put(Connection(), "-Transaction"); }
  bool InTx = false;

 protected:
  void DoStart() override { InTx = true; Put(Connection(), "Start"); }
  void DoCommit() override { InTx = false; Put(Connection(), "Commit"); }
  void DoRollback() override { InTx = false; Put(Connection(), "Rollback"); }
  bool GetInTransaction() override {
    Put(Connection(), "InTransaction");
    return InTx;
  }
};

class TFakeParameters : public TParameterProvider {
  SYS_CLASS(TFakeParameters, TParameterProvider)
 public:
  explicit TFakeParameters(TConnectionProvider* C) : TParameterProvider(C) { Put(C, "+Parameters"); }
  ~TFakeParameters() override { Put(Connection(), "-Parameters"); }
};

class TFakeFields : public TFieldProvider {
  SYS_CLASS(TFakeFields, TFieldProvider)
 public:
  explicit TFakeFields(TConnectionProvider* C) : TFieldProvider(C) { Put(C, "+Fields"); }
  ~TFakeFields() override { Put(Connection(), "-Fields"); }
};

class TFakeQuery : public TQueryProvider {
  SYS_CLASS(TFakeQuery, TQueryProvider)
 public:
  explicit TFakeQuery(TConnectionProvider* C) : TQueryProvider(C), FRows(Sys::Make<TFakeRows>(C)) {
    Put(C, "+Query");
  }
  ~TFakeQuery() override {
    FRows->Free();
    Put(Connection(), "-Query");
  }
  Sys::String SQL;
  Data::TParams Params;
  bool CountSupported = true;

  Sys::TObject* FindParam(TFRParam* Param) override;
  void SetSQL(const Sys::String& Value) override {
    SQL = Value;
    Params.ParseSQL(Value, true);
    Put(Connection(), "SetSQL " + Utf8(Value));
  }
  int DoExecute() override {
    Run("Execute");
    return StateOf(Connection()).RowsAffected;
  }
  void DoOpen() override { Run("Open"); }
  Data::TDataSet* GetDataSet() override { return FRows; }
  bool IsRecordCountSupported() override { return CountSupported; }

 private:
  void Run(const std::string& What) {
    Put(Connection(), What);
    TFakeState& s = StateOf(Connection());
    if (s.Rows) {
      FRows->Free();
      FRows = Sys::Make<TFakeRows>(Connection());
      s.Rows(FRows);
      FRows->First();
    } else {
      FRows->Close();
    }
    if (s.Outputs) s.Outputs(&Params);
  }
  TFakeRows* FRows;
};

inline Sys::TObject* TFakeQuery::FindParam(TFRParam* Param) {
  Data::TParam* p = Params.FindParam(Param->Name());
  Put(Connection(), "FindParam " + Utf8(Param->Name()) + (p ? "" : " (none)"));
  return p;
}

class TFakeStoredProc : public TStoredProcProvider {
  SYS_CLASS(TFakeStoredProc, TStoredProcProvider)
 public:
  explicit TFakeStoredProc(TConnectionProvider* C) : TStoredProcProvider(C) { Put(C, "+StoredProc"); }
  ~TFakeStoredProc() override { Put(Connection(), "-StoredProc"); }
  Data::TParams Params;
  Sys::TObject* FindParam(TFRParam* Param) override { return Params.FindParam(Param->Name()); }
  void SetName(const Sys::String& Value) override {
    TStoredProcProvider::SetName(Value);
    Put(Connection(), "SetName " + Utf8(Value));
  }
  void DoExecute() override {
    Put(Connection(), "ExecProc " + Utf8(Name()));
    if (StateOf(Connection()).Outputs) StateOf(Connection()).Outputs(&Params);
  }
};

class TFakeScript : public TScriptProvider {
  SYS_CLASS(TFakeScript, TScriptProvider)
 public:
  explicit TFakeScript(TConnectionProvider* C) : TScriptProvider(C) { Put(C, "+Script"); }
  ~TFakeScript() override { Put(Connection(), "-Script"); }
  Sys::TObject* FindParam(TFRParam*) override { return nullptr; }
  void SetSQL(const Sys::String& Value) override { Put(Connection(), "Script " + Utf8(Value)); }
  void DoExecute() override { Put(Connection(), "RunScript"); }
};

class TFakeProvider : public TDataProvider {
  SYS_CLASS(TFakeProvider, TDataProvider)
 public:
  using inherited::inherited;
  static TConnectionProviderClass GetConnectionProviderClass() { return TFakeConnection::StaticMeta(); }
  static TTransactionProviderClass GetTransactionProviderClass() { return TFakeTransaction::StaticMeta(); }
  static TParameterProviderClass GetParameterProviderClass() { return TFakeParameters::StaticMeta(); }
  static TFieldProviderClass GetFieldProviderClass() { return TFakeFields::StaticMeta(); }
  static TQueryProviderClass GetQueryProviderClass() { return TFakeQuery::StaticMeta(); }
  static TStoredProcProviderClass GetStoredProcProviderClass() { return TFakeStoredProc::StaticMeta(); }
  static TScriptProviderClass GetScriptProviderClass() { return TFakeScript::StaticMeta(); }
  static Sys::String ProviderName() { return u"Fake"; }
  static bool MultiDialect() { return true; }
  TFakeState State;
};

inline TFakeState& StateOf(TConnectionProvider* c) { return static_cast<TFakeProvider*>(c->DataProvider())->State; }

}  // namespace FakeProvider
