// Notifiers: registration order, unregistering during a notification,
// compaction and exceptions. The thread-safe variant across threads is
// UtilsConcurrencyTest's.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Ferrin.Utils.h"
#include "Sys.Exceptions.h"
#include "UtilsTestSupport.h"

using namespace Ferrin;

namespace UtilsTestSupport {

// A listener object with two methods; calls are logged by name.
struct TListener {
  std::string Name;
  std::vector<std::string>* Log;
  std::function<void()> OnCall;  // extra action during the call
  void Handle(TNotifyArg A, TNotifyArg B) {
    std::ostringstream line;
    line << Name << ':' << A << ',' << B;
    Log->push_back(line.str());
    if (OnCall) OnCall();
  }
  void Other(TNotifyArg, TNotifyArg) {
    std::ostringstream line;
    line << Name << ":other";
    Log->push_back(line.str());
  }
  TNotifyRecipient Method() { return TNotifyRecipient(this, &TListener::Handle); }
  TNotifyRecipient OtherMethod() { return TNotifyRecipient(this, &TListener::Other); }
};

}  // namespace UtilsTestSupport

using UtilsTestSupport::TListener;
using UtilsTestSupport::TTestNotifier;

struct NotifierTest : testing::Test {
  TTestNotifier N;
  std::vector<std::string> Log;
  std::vector<std::unique_ptr<TListener>> Listeners;
  TListener& Add(const std::string& name, bool doRegister = true) {
    Listeners.push_back(std::make_unique<TListener>(TListener{name, &Log, nullptr}));
    if (doRegister) N.InternalRegister(Listeners.back()->Method());
    return *Listeners.back();
  }
};

TEST_F(NotifierTest, CallsRecipientsInRegistrationOrderAndRepeatsDuplicates) {
  N.InternalNotify(1, 2);  // no recipients: nothing happens
  EXPECT_TRUE(Log.empty());
  TListener& a = Add("a");
  Add("b");
  N.InternalRegister(a.Method());
  N.InternalNotify(7, 9);
  EXPECT_EQ(Log, (std::vector<std::string>{"a:7,9", "b:7,9", "a:7,9"}));
  EXPECT_EQ(N.ProgressCounter(), 0);
}

TEST_F(NotifierTest, ChangesDuringANotification) {
  TListener& a = Add("a");
  TListener& b = Add("b");
  TListener& c = Add("c");
  TListener& late = Add("late", false);
  // a unregisters itself and c, and registers late, while running.
  a.OnCall = [&] {
    N.InternalUnRegister(a.Method());
    N.InternalUnRegister(c.Method());
    N.InternalRegister(late.Method());
  };
  N.InternalNotify(1, 0);
  EXPECT_EQ(Log, (std::vector<std::string>{"a:1,0", "b:1,0"}));
  Log.clear();
  N.InternalNotify(2, 0);
  EXPECT_EQ(Log, (std::vector<std::string>{"b:2,0", "late:2,0"}));
  EXPECT_EQ(N.InactiveCount(), 2);
  (void)b;
}

TEST_F(NotifierTest, UnRegisterMatchesTheObjectAndHitsTheLatestRegistration) {
  TListener& a = Add("a");
  N.InternalRegister(a.OtherMethod());
  N.InternalUnRegister(a.Method());  // either method marks the later one
  N.InternalNotify(0, 0);
  EXPECT_EQ(Log, (std::vector<std::string>{"a:0,0"}));
  TListener stranger{"x", &Log, nullptr};
  N.InternalUnRegister(stranger.Method());
  EXPECT_EQ(N.InactiveCount(), 1);
}

TEST_F(NotifierTest, EightInactiveRecipientsAreCompactedAtTheNextRegistration) {
  for (char i = '0'; i <= '9'; ++i) Add(std::string{'r', i});
  for (int i = 0; i < 7; ++i) N.InternalUnRegister(Listeners[static_cast<std::size_t>(i)]->Method());
  Add("x");  // 7 inactive: no compaction yet
  EXPECT_EQ(N.RecipientCount(), 11);
  N.InternalUnRegister(Listeners[7]->Method());
  // A registration during a notification never compacts.
  Listeners[8]->OnCall = [&] {
    if (N.RecipientCount() < 13) Add("during");
  };
  N.InternalNotify(0, 0);
  EXPECT_EQ(N.RecipientCount(), 12);
  EXPECT_EQ(N.InactiveCount(), 8);
  Listeners[8]->OnCall = nullptr;
  Add("after");
  EXPECT_EQ(N.InactiveCount(), 0);
  EXPECT_EQ(N.RecipientCount(), 5);  // r8, r9, x, during, after
  Log.clear();
  N.InternalNotify(3, 4);
  EXPECT_EQ(Log, (std::vector<std::string>{"r8:3,4", "r9:3,4", "x:3,4", "during:3,4", "after:3,4"}));
}

TEST_F(NotifierTest, ExceptionStopsTheNotificationAndRestoresTheCounter) {
  TListener& a = Add("a");
  Add("b");
  a.OnCall = [] { throw std::runtime_error("boom"); };
  EXPECT_THROW(N.InternalNotify(0, 0), std::runtime_error);
  EXPECT_EQ(Log, (std::vector<std::string>{"a:0,0"}));
  EXPECT_EQ(N.ProgressCounter(), 0);
}

TEST_F(NotifierTest, ClearDuringANotificationEndsItSafely) {
  TListener& a = Add("a");
  Add("b");
  Add("c");
  // The running recipient's own copy is freed by the clear; it must stay
  // valid until the call returns, and the loop must not run past the list.
  a.OnCall = [&] { N.InternalClear(); };
  N.InternalNotify(0, 0);
  EXPECT_EQ(Log, (std::vector<std::string>{"a:0,0"}));
  EXPECT_EQ(N.RecipientCount(), 0);
  // Clear and register again: the new recipient is within the old count.
  Log.clear();
  TListener& d = Add("d", false);
  N.InternalRegister(a.Method());
  a.OnCall = [&] {
    N.InternalClear();
    N.InternalRegister(d.Method());
  };
  N.InternalNotify(1, 1);
  EXPECT_EQ(Log, (std::vector<std::string>{"a:1,1"}));
  Log.clear();
  N.InternalNotify(2, 2);
  EXPECT_EQ(Log, (std::vector<std::string>{"d:2,2"}));
}

TEST_F(NotifierTest, NestedNotificationsCountTheirDepth) {
  TListener& a = Add("a");
  std::vector<int32_t> depths;
  a.OnCall = [&] {
    depths.push_back(N.ProgressCounter());
    if (depths.size() == 1) N.InternalNotify(5, 5);
  };
  N.InternalNotify(4, 4);
  EXPECT_EQ(depths, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(N.ProgressCounter(), 0);
}

TEST(NotifierAssertTest, RecipientWithoutObjectIsRefused) {
  TTestNotifier n;
  EXPECT_THROW(n.InternalRegister(TNotifyRecipient([](TNotifyArg, TNotifyArg) {}, nullptr)), Sys::EAssertionFailed);
  EXPECT_EQ(n.RecipientCount(), 0);
}
