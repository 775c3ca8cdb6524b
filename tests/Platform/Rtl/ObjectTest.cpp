// The object model: class references, two-phase life, interfaces, sets,
// method pointers and assertions.
#include <gtest/gtest.h>

#include <vector>

#include "Sys.Exceptions.h"
#include "Sys.Object.h"
#include "TestSupport.h"

using namespace Sys;
using TestSupport::MessageOf;

namespace {

std::vector<std::string> gLog;

class TAnimal : public TObject {
  SYS_CLASS_FACTORY(TAnimal, TObject)
 public:
  ~TAnimal() override { gLog.push_back("~animal"); }
  void AfterConstruction() override { gLog.push_back("after " + Kind()); }
  void BeforeDestruction() override { gLog.push_back("before " + Kind()); }
  virtual std::string Kind() const { return "animal"; }
};

class TDog : public TAnimal {
  SYS_CLASS(TDog, TAnimal)
 public:
  explicit TDog(bool fail = false) : FFail(fail) {}
  ~TDog() override { gLog.push_back("~dog"); }
  void AfterConstruction() override {
    TAnimal::AfterConstruction();
    if (FFail) throw EAbort(u"no dog");
  }
  std::string Kind() const override { return "dog"; }

 private:
  bool FFail;
};

class IGreeter : public virtual IInterface {
 public:
  virtual String Greet() = 0;
};
class IOther : public virtual IInterface {
 public:
  virtual int Number() = 0;
};

class TGreeter : public TInterfacedObject, public IGreeter {
  SYS_CLASS(TGreeter, TInterfacedObject)
 public:
  explicit TGreeter(int* freed) : FFreed(freed) {}
  ~TGreeter() override { ++*FFreed; }
  String Greet() override { return u"hi"; }

 private:
  int* FFreed;
};

enum class TColor { Red, Green, Blue };

}  // namespace

TEST(ClassInfoTest, NamesParentsAndInheritance) {
  EXPECT_EQ(TDog::StaticClass()->ClassName(), u"TDog");
  EXPECT_EQ(TDog::StaticClass()->ClassParent(), TAnimal::StaticClass());
  EXPECT_TRUE(TDog::StaticClass()->InheritsFrom(TObject::StaticClass()));
  EXPECT_FALSE(TAnimal::StaticClass()->InheritsFrom(TDog::StaticClass()));
  TDog d;
  const TObject& o = d;
  EXPECT_EQ(o.ClassName(), u"TDog");
  EXPECT_TRUE(IsA(&o, TAnimal::StaticClass()));
}

TEST(TwoPhaseTest, MakeRunsAfterConstructionVirtuallyAndFreeRunsBeforeDestruction) {
  gLog.clear();
  TAnimal* a = Make<TDog>();
  Free(a);
  EXPECT_EQ(gLog, (std::vector<std::string>{"after dog", "before dog", "~dog", "~animal"}));
}

TEST(TwoPhaseTest, FailingAfterConstructionReleasesTheObject) {
  gLog.clear();
  EXPECT_THROW(Make<TDog>(true), EAbort);
  EXPECT_EQ(gLog, (std::vector<std::string>{"after dog", "~dog", "~animal"}));
}

TEST(TwoPhaseTest, FactoryCreatesFromClassReference) {
  gLog.clear();
  TObject* o = TAnimal::StaticClass()->CreateInstance();
  EXPECT_EQ(o->ClassName(), u"TAnimal");
  Free(o);
  EXPECT_EQ(TestSupport::MessageOf<EAbstractError>([&] { TDog::StaticClass()->CreateInstance(); }),
            u"Class TDog cannot be created from its class reference");
}

TEST(InterfaceTest, LastReleaseFreesAndQueriesFollowTheObject) {
  int freed = 0;
  {
    Ref<IGreeter> g(new TGreeter(&freed));
    Ref<IInterface> i = g;
    EXPECT_EQ(g->Greet(), u"hi");
    EXPECT_FALSE(g.Query<IOther>());
    EXPECT_EQ(TestSupport::MessageOf<EIntfCastError>([&] { g.As<IOther>(); }), u"Interface not supported");
    Ref<IGreeter> back;
    EXPECT_TRUE(Supports(i, back));
    EXPECT_EQ(freed, 0);
  }
  EXPECT_EQ(freed, 1);
}

TEST(SetTest, MembershipAndOperators) {
  using TColors = TSet<TColor>;
  TColors a{TColor::Red, TColor::Blue};
  TColors b{TColor::Blue};
  EXPECT_TRUE(a.Contains(TColor::Red));
  EXPECT_FALSE(a.Contains(TColor::Green));
  EXPECT_EQ(a * b, b);
  EXPECT_TRUE(b <= a);
  EXPECT_TRUE((a - a).IsEmpty());
  EXPECT_EQ(b + TColors{TColor::Red}, a);
}

TEST(MethodTest, BindsObjectAndRemembersOwner) {
  struct TReceiver {
    int Hits = 0;
    void OnEvent(TObject*) { ++Hits; }
  } r;
  TNotifyEvent e(&r, &TReceiver::OnEvent);
  ASSERT_TRUE(e);
  e(nullptr);
  EXPECT_EQ(r.Hits, 1);
  EXPECT_EQ(e.Data, &r);
  EXPECT_FALSE(TNotifyEvent());
}

TEST(AssertTest, MessageNamesTextSourceAndLine) {
  const String m = MessageOf<EAssertionFailed>([] { SYS_ASSERT_UNIT("KSParser", 1 + 1 == 3, u"Invalid state"); });
  EXPECT_EQ(Copy(m, 1, 25), u"Invalid state (KSParser, ");
  EXPECT_EQ(Pos(u"line ", m), 26);
  EXPECT_EQ(Pos(u"Assertion failed (ObjectTest.cpp, line ", MessageOf<EAssertionFailed>([] { SYS_ASSERT(false); })), 1);
}
