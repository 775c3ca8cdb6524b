// Cached items across threads: an edit made on another thread while the
// item is being saved.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "CacheTestSupport.h"

using namespace Ferrin;
using namespace CacheTest;
using Sys::String;

namespace {

// A database context whose insert runs the test's step first.
class TPausingInsertContext : public TFakeContext {
 public:
  using TFakeContext::TFakeContext;
  void InsertItem(TCachedItem* Item, TWrittenRow& Written) override {
    if (OnInsert) OnInsert();
    TFakeContext::InsertItem(Item, Written);
  }
  std::function<void()> OnInsert;
};

}  // namespace

// An edit made on another thread while the item is being saved waits for
// the save: it lands after the row is written, so the item stays modified
// with the new value and the next submit writes it. (Answered without the
// cache's lock, the edit went in during the write and the save then marked
// the item stored, losing it.)
TEST(CachedItemEditTest, AnEditDuringASaveWaitsAndLeavesTheItemModified) {
  TDeptEmpModel m;
  TPausingInsertContext db(m.Model, nullptr);
  TFakeContext ctx(m.Model, &db);
  TEntity* dept = ctx.Attach(m.Dept, 1);
  std::atomic<bool> editing{false};
  std::thread editor;
  db.OnInsert = [&] {
    editor = std::thread([&] {
      editing = true;
      dept->Attributes()->Items(1)->SetAsString(u"Edited");
    });
    while (!editing) std::this_thread::yield();
    // Time for an edit that does not wait to finish inside the write.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  dept->Save(false);
  editor.join();
  EXPECT_EQ(dept->Attributes()->Items(1)->AsString(), u"Edited");
  EXPECT_EQ(dept->EntityState(), TEntityState::esNormal);
  EXPECT_EQ(dept->UpdateState(), TUpdateState::usModified);
  dept->Save(false);
  EXPECT_EQ(db.Log, (std::vector<String>{u"INSERT Dept 1", u"UPDATE Dept 1"}));
}
