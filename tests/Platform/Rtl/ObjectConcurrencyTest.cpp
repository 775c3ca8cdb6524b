// The object model's re-entrant lock across threads: the owner enters again
// without waiting, other threads wait until its last Leave.
#include <gtest/gtest.h>

#include <thread>

#include "Sys.Object.h"

using namespace Sys;

TEST(CriticalSectionTest, OwnerReentersOthersWaitUntilTheLastLeave) {
  TCriticalSection cs;
  cs.Enter();
  cs.Enter();  // the owner enters again without waiting
  EXPECT_TRUE(cs.TryEnter());
  bool other = true;
  std::thread([&] { other = cs.TryEnter(); }).join();
  EXPECT_FALSE(other);
  cs.Leave();
  cs.Leave();
  std::thread([&] { other = cs.TryEnter(); }).join();
  EXPECT_FALSE(other) << "held until its last Leave";
  cs.Leave();
  // Free now: another thread takes it, and this one waits for it.
  long counter = 0;
  auto add = [&] {
    for (int i = 0; i < 20000; ++i) {
      TLockGuard outer(cs);
      TLockGuard inner(cs);
      ++counter;
    }
  };
  std::thread t(add);
  add();
  t.join();
  EXPECT_EQ(counter, 40000);
  std::thread([&] {
    other = cs.TryEnter();
    if (other) cs.Leave();
  }).join();
  EXPECT_TRUE(other);
}

