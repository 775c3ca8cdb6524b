// A lexeme table's length index, built on first lookup: threads that look
// up a new table at once share one index.
#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <vector>

#include "Ferrin.Common.Parser.h"
#include "ParserTestSupport.h"

using namespace Ferrin;
using ParserTestSupport::MakeTable;
using ParserTestSupport::TOwned;

TEST(ParserTablesTest, ConcurrentFirstLookupsBuildTheIndexOnce) {
  for (int round = 0; round < 20; ++round) {
    TOwned<TLexemList> t(MakeTable({{"A", 1}, {"BB", 2}, {"CC", 3}, {"DDD", 4}}));
    std::vector<Sys::TList*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = t->GetIndex(2); });
    for (auto& th : threads) th.join();
    ASSERT_NE(seen[0], nullptr);
    for (Sys::TList* s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(seen[0]->Count(), 2);
  }
}
