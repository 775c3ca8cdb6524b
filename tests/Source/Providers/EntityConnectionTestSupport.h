// What the entity connection's tests over the recording provider share: a
// second provider and a test dialect to switch to, a context that logs the
// connection's notifications, and the fixture that logs the connection's
// events and its provider's hooks, each with whether the connection's lock
// was held.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeDataProvider.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.DataProvider.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.SQLDialect.h"

namespace EntityConnectionTestSupport {

using namespace Ferrin;
using namespace FakeProvider;
using Sys::String;

using TLog = std::vector<std::string>;

// A second provider, to switch providers by name.
class TOtherFakeProvider : public TFakeProvider {
  SYS_CLASS(TOtherFakeProvider, TFakeProvider)
 public:
  using inherited::inherited;
  static Sys::String ProviderName() { return u"Fake2"; }
};

class TTestDialect : public TSQLDialect {
  SYS_CLASS(TTestDialect, TSQLDialect)
 public:
  static String DBName() { return u"Test"; }
};

// Knows "Test" and the registered dialects.
class TTestDialectLookup : public ISQLDialectLookup {
 public:
  TTestDialectLookup() : Dialect(Sys::Make<TTestDialect>()) {}
  ~TTestDialectLookup() { Dialect->Free(); }
  TSQLDialect* FindSQLDialectByClass(TSQLDialectClass) const override { return nullptr; }
  TSQLDialect* GetSQLDialectByName(const String& Name) const override {
    if (Sys::SameText(Name, u"Test")) return Dialect;
    return DialectManagerLookup()->GetSQLDialectByName(Name);
  }
  TSQLDialect* Dialect;
};

// What a context does with the connection: registers a handler and logs
// what arrives, and whether the connection's lock was held.
struct TFakeContext {
  TLog* Log;
  TEntityConnection* Connection;
  void HandleConnectionEvent(Sys::TObject* Sender, TConnectionEvent Event) {
    static const char* const names[] = {"connected", "disconnected", "destroyed", "model changed"};
    std::string line = std::string("ctx ") + names[static_cast<int>(Event)];
    if (Sender != Connection) line += " (other sender)";
    if (!HeldHere(Connection->Lock())) line += " (unlocked)";
    Log->push_back(line);
  }
  TConnectionEventProc Method() { return TConnectionEventProc(this, &TFakeContext::HandleConnectionEvent); }
};

class EntityConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SavedLookup = SQLDialectLookup();
    SetSQLDialectLookup(&Lookup);
    DataProviderManager()->RegisterDataProvider(TFakeProvider::StaticMeta());
    DataProviderManager()->RegisterDataProvider(TOtherFakeProvider::StaticMeta());
    Fake = static_cast<TFakeProvider*>(DataProviderManager()->FindDataProviderByName(u"Fake"));
    Fake2 = static_cast<TFakeProvider*>(DataProviderManager()->FindDataProviderByName(u"Fake2"));
    Fake->State.Mirror = &Log;
    Fake2->State.Mirror = &Log;
    Conn = Sys::Make<TEntityConnection>(nullptr);
    Context.Connection = Conn;
    Conn->Notifier()->Register(Context.Method());
    auto logEvent = [this](const char* name) {
      return Sys::TNotifyEvent(
          [this, name](Sys::TObject* Sender) {
            Log.push_back(std::string(name) + (Sender == Conn ? "" : " (other sender)") +
                          (HeldHere(Conn->Lock()) ? "" : " (unlocked)"));
          },
          this);
    };
    Conn->SetBeforeConnect(logEvent("BeforeConnect"));
    Conn->SetAfterConnect(logEvent("AfterConnect"));
    Conn->SetBeforeDisconnect(logEvent("BeforeDisconnect"));
    Conn->SetAfterDisconnect(logEvent("AfterDisconnect"));
  }
  void TearDown() override {
    Sys::Free(Conn);
    DataProviderManager()->UnRegisterDataProvider(TOtherFakeProvider::StaticMeta());
    DataProviderManager()->UnRegisterDataProvider(TFakeProvider::StaticMeta());
    SetSQLDialectLookup(SavedLookup);
  }
  // The log so far, without the provider's bookkeeping: the role objects
  // made with a provider connection, transaction probes, the provider's own
  // lock marks, and the closes a provider connection makes of itself while
  // it takes a new text or dialect (only the close of a disconnect stays).
  TLog Take() {
    TLog l;
    for (std::string line : Log) {
      if (line.ends_with("!")) line.pop_back();
      if (line == "+Parameters" || line == "+Fields" || line == "-Parameters" || line == "-Fields" ||
          line == "InTransaction")
        continue;
      if (line == "Close" && (l.empty() || l.back() != "BeforeDisconnect")) continue;
      l.push_back(line);
    }
    Log.clear();
    return l;
  }
  // The connection set up on the fake provider and the test dialect.
  void Ready() {
    Conn->SetConnectionString(u"Data Provider=Fake;SQL Dialect=Test;Host=h");
    Take();
  }

  TLog Log;
  TTestDialectLookup Lookup;
  const ISQLDialectLookup* SavedLookup = nullptr;
  TFakeProvider* Fake = nullptr;
  TFakeProvider* Fake2 = nullptr;
  TEntityConnection* Conn = nullptr;
  TFakeContext Context{&Log, nullptr};
};

}  // namespace EntityConnectionTestSupport
