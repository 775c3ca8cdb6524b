// The owning list and the key-value string lists: ownership, key search,
// sorting, duplicate keys and the OnUpdate notifications.
#include <gtest/gtest.h>

#include <memory>

#include "Ferrin.Common.Types.h"
#include "Sys.Exceptions.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::TCounted;

namespace {

// Counts the OnUpdate notifications of a list.
struct TUpdateCounter {
  int Count = 0;
  void Attach(TStrValueStringList& l) {
    l.SetOnUpdate(Sys::TNotifyEvent([this](Sys::TObject*) { ++Count; }, this));
  }
};

// Records every change hook call.
class THookedList : public TIntValueStringList {
 public:
  int Changes = 0;

 protected:
  void ListChanged() override { ++Changes; }
};

template <class L>
std::vector<std::string> KeysOf(const L& l) {
  std::vector<std::string> r;
  for (int i = 0; i < l.Count(); ++i) r.push_back(l.GetKey(i).ToUtf8());
  return r;
}

}  // namespace

TEST(KSObjectListTest, FreesWhatLeavesAsDeletedButNotWhatIsExtracted) {
  int freed = 0;
  auto* list = Sys::Make<TKSObjectList>();
  auto* a = new TCounted(&freed);
  auto* b = new TCounted(&freed);
  list->Add(a);
  list->Add(b);
  list->Add(nullptr);  // stored like any pointer
  list->Add(new TCounted(&freed));
  list->Add(new TCounted(&freed));
  EXPECT_EQ(list->Extract(b), b);
  EXPECT_EQ(freed, 0);
  list->Delete(0);  // a
  EXPECT_EQ(freed, 1);
  list->Put(1, new TCounted(&freed));  // replaces the third object
  EXPECT_EQ(freed, 2);
  list->Remove(list->Get(1));
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(list->Count(), 2);  // nil and the last object
  list->Free();
  EXPECT_EQ(freed, 4);
  delete b;
  {
    TKSObjectList scoped;  // ended by its scope, not by Free()
    scoped.Add(new TCounted(&freed));
    scoped.Clear();
    EXPECT_EQ(freed, 6);
    scoped.Add(new TCounted(&freed));
  }
  EXPECT_EQ(freed, 7);
}

TEST(IntValueStringListTest, UnsortedListKeepsDuplicatesAndFindsTheFirst) {
  TIntValueStringList l;
  EXPECT_EQ(l.Add(u"b", 1), 0);
  EXPECT_EQ(l.Add(u"a", 2), 1);
  EXPECT_EQ(l.Add(u"B", 3), 2);
  int index = 0;
  EXPECT_TRUE(l.Find(u"b", index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(l.Find(u"z", index));
  EXPECT_EQ(index, -1);
  int32_t v = -1;
  EXPECT_TRUE(l.TryGetValue(u"B", v));
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(l.TryGetValue(u"z", v));
  EXPECT_EQ(v, 0);
  l.SetValue(2, 30);
  EXPECT_EQ(l.GetValue(2), 30);
  EXPECT_THROW(l.GetKey(3), Sys::EListError);
  EXPECT_THROW(l.Delete(-1), Sys::EListError);
  EXPECT_THROW(l.Insert(5, u"x", 0), Sys::EListError);
  EXPECT_EQ(l.Count(), 3);
}

TEST(IntValueStringListTest, SortedListSearchesInOrderAndRefusesDuplicates) {
  THookedList l;
  l.Add(u"c", 3);
  l.Add(u"a", 1);
  l.Sort();
  EXPECT_EQ(l.Changes, 3);  // two inserts and the sort
  int index = -1;
  EXPECT_FALSE(l.Find(u"b", index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(l.IndexOf(u"b"), -1);
  EXPECT_EQ(l.Add(u"b", 2), 1);
  EXPECT_EQ(KeysOf(l), (std::vector<std::string>{"a", "b", "c"}));
  try {
    l.Add(u"B", 9);  // ASCII case does not make another key
    FAIL() << "no exception";
  } catch (const Sys::Exception& e) {
    EXPECT_EQ(e.ClassType(), Sys::Exception::StaticClass());
    EXPECT_EQ(e.Message(), u"String \"B\" is already in the list");
  }
  // An accented letter in the other case is another key.
  l.Add(TestSupport::S("é"), 4);
  EXPECT_NO_THROW(l.Add(TestSupport::S("É"), 5));
  l.SetValue(0, 10);
  const int before = l.Changes;
  l.SetValue(0, 11);  // no hook
  EXPECT_EQ(l.Changes, before);
  l.Clear();
  EXPECT_EQ(l.Changes, before + 1);
  EXPECT_TRUE(l.Sorted());
}

TEST(IntValueStringListTest, AssignCopiesIntoTheTargetsOrder) {
  TIntValueStringList src;
  src.Add(u"b", 2);
  src.Add(u"a", 1);
  src.Add(u"A", 3);
  TIntValueStringList plain;
  plain.Add(u"old", 0);
  plain.Assign(&src);
  EXPECT_EQ(KeysOf(plain), (std::vector<std::string>{"b", "a", "A"}));
  TIntValueStringList sorted;
  sorted.Sort();
  EXPECT_THROW(sorted.Assign(&src), Sys::Exception);  // a and A are one key
  EXPECT_EQ(KeysOf(sorted), (std::vector<std::string>{"a", "b"}));
  plain.Assign(&plain);  // itself: nothing lost
  EXPECT_EQ(plain.Count(), 3);
}

TEST(StrValueStringListTest, EachChangeNotifiesOnceOutsideUpdates) {
  TStrValueStringList l;
  TUpdateCounter n;
  n.Attach(l);
  l.Add(u"Server", u"db1");  // Insert
  l.Add(u"Port", u"5432");
  EXPECT_EQ(n.Count, 2);
  l.SetValue(0, u"db2");
  EXPECT_EQ(n.Count, 3);
  l.SetNames(u"server", u"db3");  // present: replaced
  EXPECT_EQ(n.Count, 4);
  EXPECT_EQ(l.Names(u"SERVER"), u"db3");
  l.SetNames(u"User", u"me");  // absent: appended
  EXPECT_EQ(n.Count, 5);
  EXPECT_EQ(l.GetKey(2), u"User");
  l.Sort();  // silent
  EXPECT_EQ(n.Count, 5);
  EXPECT_EQ(KeysOf(l), (std::vector<std::string>{"Port", "Server", "User"}));
  l.Remove(u"nothing");
  EXPECT_EQ(n.Count, 5);
  l.Remove(u"port");
  EXPECT_EQ(n.Count, 6);
  l.BeginUpdate();
  l.BeginUpdate();
  l.Delete(0);
  l.Add(u"A", u"1");
  l.EndUpdate();  // still inside the outer update
  EXPECT_EQ(n.Count, 6);
  l.EndUpdate();
  EXPECT_EQ(n.Count, 7);
  l.Clear();
  EXPECT_EQ(n.Count, 8);
  String v = u"x";
  EXPECT_FALSE(l.TryGetValue(u"A", v));
  EXPECT_EQ(v, String());
  EXPECT_EQ(l.Names(u"A"), String());
}

TEST(StrValueStringListTest, DestructionSendsNothing) {
  int count = 0;
  {
    TStrValueStringList l;
    l.Add(u"a", u"1");
    l.SetOnUpdate(Sys::TNotifyEvent([&count](Sys::TObject*) { ++count; }, &count));
  }
  EXPECT_EQ(count, 0);
}

TEST(StrValueStringListTest, AddStringsSplitsLinesAtTheFirstEqualSignWithOneNotification) {
  Sys::TStringList lines;
  lines.Add(u"Data Source=a=b");
  lines.Add(u"NoEqualSign");
  lines.Add(u"Key=");
  TStrValueStringList l;
  TUpdateCounter n;
  n.Attach(l);
  l.AddStrings(&lines);
  EXPECT_EQ(n.Count, 1);
  ASSERT_EQ(l.Count(), 3);
  EXPECT_EQ(l.GetKey(0), u"Data Source");
  EXPECT_EQ(l.GetValue(0), u"a=b");
  EXPECT_EQ(l.GetKey(1), String());
  EXPECT_EQ(l.GetValue(1), String());
  EXPECT_EQ(l.GetKey(2), u"Key");

  // Into a sorted list a duplicate stops the copy; what came before stays
  // and the update still ends with one notification.
  TStrValueStringList sorted;
  TUpdateCounter m;
  m.Attach(sorted);
  sorted.Sort();
  TStrValueStringList src;
  src.Add(u"b", u"1");
  src.Add(u"a", u"2");
  src.Add(u"B", u"3");
  EXPECT_THROW(sorted.AddStrings(&src), Sys::Exception);
  EXPECT_EQ(KeysOf(sorted), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m.Count, 1);
  EXPECT_EQ(sorted.UpdateCount(), 0);
}

TEST(StrValueStringListTest, AssignGoesThroughAssignToWithOneNotification) {
  TStrValueStringList src;
  src.Add(u"a", u"1");
  src.Add(u"b", u"2");
  TStrValueStringList dest;
  dest.Add(u"old", u"0");
  TUpdateCounter n;
  n.Attach(dest);
  dest.Assign(&src);
  EXPECT_EQ(n.Count, 1);
  EXPECT_EQ(KeysOf(dest), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(dest.GetValue(1), u"2");
  dest.Assign(&dest);  // itself: nothing lost
  EXPECT_EQ(dest.Count(), 2);
  // Another kind of target refuses.
  Sys::TStringList other;
  EXPECT_THROW(other.Assign(&src), Sys::EConvertError);
}
