// The code pages' converters and the collator, process-wide caches made on
// first use, asked for by several threads at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Sys.CodePages.h"
#include "TestSupport.h"

using namespace Sys;
using TestSupport::S;

TEST(CodePagesTest, ConcurrentUseSharesTheCaches) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      const String text = S("日本語テキスト Ж é");
      for (int i = 0; i < 200; ++i) {
        const uint32_t cp = (i + t) % 2 ? 932 : 1251;
        const String back = AnsiToString(StringToAnsi(text, cp));
        if (back.Length() != text.Length()) ++failures[t];
        if (LocaleCompare(u"a", u"B") != -1) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}
