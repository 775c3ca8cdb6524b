// The connections file's folder, a process-wide setting, read by
// connections on other threads while it changes.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "Dbx.ConnectionFactory.h"

using Dbx::TDBXConnectionFactory;
using Sys::String;

// Connections on several threads ask for the file while another thread
// sets the folder again and again (each time a text of its own, which the
// next change frees): each answer is one of the folders' files, whole.
TEST(ConnectionFactoryTest, TheConnectionsFolderIsReadWhileAnotherThreadChangesIt) {
  constexpr int Readers = 4, Changes = 3000;
  const String files[] = {u"/folder/a/connections.ini", u"/folder/b/connections.ini"};
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  TDBXConnectionFactory::SetConnectionsFolder(u"/folder/a");
  std::latch start(Readers + 1);
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    start.arrive_and_wait();
    for (int i = 0; i < Changes; ++i)
      TDBXConnectionFactory::SetConnectionsFolder(String(u"/folder/") + (i % 2 ? u"b" : u"a"));
    done = true;
  });
  for (int r = 0; r < Readers; ++r)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      do {
        const String file = TDBXConnectionFactory::ConnectionsFile();
        if (file != files[0] && file != files[1]) ++wrong;
      } while (!done);
    });
  for (std::thread& t : threads) t.join();
  TDBXConnectionFactory::SetConnectionsFolder(String());
  EXPECT_EQ(wrong, 0);
}
