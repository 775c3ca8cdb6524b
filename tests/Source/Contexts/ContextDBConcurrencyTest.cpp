// The database context's row writes across threads: an edit on another
// thread while a submit goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "ContextDBTestSupport.h"

using namespace Ferrin;
using namespace ContextDBTestSupport;

namespace {

// The write tests' fixture, on the databases below.
class DBContextWriteConcurrencyTest : public DBContextWriteTest {};

// An edit made on another thread to an item whose row the database
// context has written, while the submit goes on, waits until the item is
// stored: it stays modified with the new value, and the next submit writes
// it. (Landing between the row written and the item marked unchanged, the
// edit was lost.)
TEST_P(DBContextWriteConcurrencyTest, AnEditDuringASubmitWaitsAndLeavesTheItemModified) {
  if (!Conn) return;
  // Runs the test's step before each insert.
  class TPausingDB : public TDBContext {
   public:
    using TDBContext::TDBContext;
    void InsertItem(TCachedItem* Item, TWrittenRow& Written) override {
      if (OnInsert) OnInsert(Item);
      TDBContext::InsertItem(Item, Written);
    }
    std::function<void(TCachedItem*)> OnInsert;
  };
  auto* db = Sys::Make<TPausingDB>(DB->GetModel(), Conn);
  {
    TSession session(db);
    TEntity* first = session.New(Dept);
    Name(first)->SetAsString(u"SALES");
    TEntity* second = session.New(Dept);
    Name(second)->SetAsString(u"LAB");
    std::atomic<bool> editing{false};
    std::thread editor;
    db->OnInsert = [&](TCachedItem* Item) {
      if (Item != ItemOf(second)) return;
      editor = std::thread([&] {
        editing = true;
        Name(first)->SetAsString(u"EDITED");
      });
      while (!editing) std::this_thread::yield();
      // Time for an edit that does not wait to land inside the submit.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    TListHolder list(session.Manager->GetSubmitList());
    ASSERT_EQ(list->Count(), 2);
    db->SubmitItems(list.get());
    editor.join();
    db->OnInsert = nullptr;
    EXPECT_EQ(ItemOf(first)->EntityState(), TEntityState::esNormal);
    EXPECT_EQ(ItemOf(first)->UpdateState(), TUpdateState::usModified);
    const std::string a = std::to_string(No(first)->AsInteger()), b = std::to_string(No(second)->AsInteger());
    EXPECT_EQ(Rows(), a + ":SALES " + b + ":LAB ");
    list.reset(session.Manager->GetSubmitList());
    db->SubmitItems(list.get());
    EXPECT_EQ(Rows(), a + ":EDITED " + b + ":LAB ");
  }
  Sys::Free(db);
}

// In test_concurrency, the ThreadSanitizer build's binary, SQLite alone
// (FERRIN_TEST_SQLITE_ONLY, tests/CMakeLists.txt): that build reaches no
// other database engine.
#ifdef FERRIN_TEST_SQLITE_ONLY
INSTANTIATE_TEST_SUITE_P(Servers, DBContextWriteConcurrencyTest, ::testing::Values("SQLite"),
                         [](const auto& Info) { return std::string(Info.param); });
#else
INSTANTIATE_TEST_SUITE_P(Servers, DBContextWriteConcurrencyTest, ::testing::Values("SQLite", "PostgreSQL", "MariaDB"),
                         [](const auto& Info) { return std::string(Info.param); });
#endif

}  // namespace
