// The encodings' code-page cache, process-wide, asked on many threads at
// once.
#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <thread>
#include <vector>

#include "Ferrin.Common.VexClasses.h"

using namespace Ferrin;

// Threads that start together and ask for the same new code pages each get
// the one cached encoding of a page.
TEST(EncodingTest, CodePageCacheGivesOneEncodingPerPageAcrossThreads) {
  constexpr int Threads = 8, Pages = 64;
  constexpr uint32_t First = 41000;  // pages no other test asks for
  std::vector<std::vector<Encoding*>> got(Threads, std::vector<Encoding*>(Pages));
  std::latch start(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int p = 0; p < Pages; ++p) got[t][p] = Encoding::GetEncoding(First + static_cast<uint32_t>(p));
    });
  for (std::thread& t : threads) t.join();
  for (int p = 0; p < Pages; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(static_cast<CodePageEncoding*>(got[0][p])->CodePage(), First + static_cast<uint32_t>(p));
    for (int t = 1; t < Threads; ++t) EXPECT_EQ(got[t][p], got[0][p]);
    EXPECT_EQ(Encoding::GetEncoding(First + static_cast<uint32_t>(p)), got[0][p]);
  }
}
