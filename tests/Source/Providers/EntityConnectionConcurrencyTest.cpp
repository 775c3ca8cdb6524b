// The entity connection used from several threads, over the recording
// provider: each operation runs whole under the connection's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "EntityConnectionTestSupport.h"
#include "Ferrin.EntityConnection.h"

using namespace Ferrin;
using namespace EntityConnectionTestSupport;

// Two threads using one connection: each connect runs whole before the
// other thread's next operation on the connection starts.
TEST_F(EntityConnectionTest, OperationsFromSeveralThreadsAreSerialised) {
  Ready();
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  Conn->SetBeforeConnect(Sys::TNotifyEvent(
      [&](Sys::TObject*) {
        if (inside.fetch_add(1) != 0) ++overlaps;
        std::this_thread::yield();
      },
      this));
  Conn->SetAfterConnect(Sys::TNotifyEvent([&](Sys::TObject*) { inside.fetch_sub(1); }, this));
  auto work = [&] {
    for (int i = 0; i < 40; ++i) {
      Conn->ExecuteSQL(u"update t set n = 1", nullptr);
      Conn->SetConnectionString(i % 2 ? u"Data Provider=Fake;SQL Dialect=Test;Host=a"
                                      : u"Data Provider=Fake;SQL Dialect=Test;Host=b");
    }
  };
  std::thread other(work);
  work();
  other.join();
  EXPECT_EQ(overlaps.load(), 0);
  for (const std::string& line : Take()) EXPECT_EQ(line.find("unlocked"), std::string::npos) << line;
}
