// The thread-safe notifier: a recipient registers on the notifying thread
// without blocking, and threads register, notify and unregister at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Ferrin.Utils.h"
#include "UtilsTestSupport.h"

using namespace Ferrin;
using UtilsTestSupport::TTestThreadNotifier;

TEST(ThreadNotifierTest, RecipientMayRegisterOnTheNotifyingThreadAndOthersWait) {
  TTestThreadNotifier n;
  std::atomic<int> calls{0};
  int owners[64] = {};
  // The recipient registers another one while the lock is held.
  n.InternalRegister(TNotifyRecipient(
      [&](TNotifyArg, TNotifyArg) {
        ++calls;
        if (n.RecipientCount() < 2)
          n.InternalRegister(TNotifyRecipient([&](TNotifyArg, TNotifyArg) { ++calls; }, &owners[0]));
      },
      &owners[1]));
  n.InternalNotify(0, 0);
  EXPECT_EQ(calls.load(), 1);
  n.InternalNotify(0, 0);
  EXPECT_EQ(calls.load(), 3);

  // Threads registering, notifying and unregistering at once.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&n, &owners, t] {
      for (int i = 0; i < 50; ++i) {
        int* owner = &owners[2 + t * 10 + i % 10];
        n.InternalRegister(TNotifyRecipient([](TNotifyArg, TNotifyArg) {}, owner));
        n.InternalNotify(static_cast<TNotifyArg>(t), static_cast<TNotifyArg>(i));
        n.InternalUnRegister(TNotifyRecipient([](TNotifyArg, TNotifyArg) {}, owner));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(n.ProgressCounter(), 0);
  calls = 0;
  n.InternalNotify(0, 0);
  EXPECT_EQ(calls.load(), 2);
}
