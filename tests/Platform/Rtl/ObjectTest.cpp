// The object model: class references, two-phase life, interfaces, sets,
// method pointers and assertions. The re-entrant lock across threads is
// ObjectConcurrencyTest's.
#include <gtest/gtest.h>

#include <vector>

#include "Sys.Exceptions.h"
#include "Sys.Object.h"
#include "TestSupport.h"

using namespace Sys;
using TestSupport::MessageOf;

namespace {

// Shared by the tests of this file. Destructors of stack objects write here too, so a test that
// checks the log clears it first.
std::vector<std::string> gLog;

class TAnimal : public TObject {
  SYS_CLASS_FACTORY(TAnimal, TObject)
 public:
  ~TAnimal() override { gLog.push_back("~animal"); }
  // Kind is virtual and the object is complete by now, so a TDog logs "after dog" although this
  // code belongs to TAnimal.
  void AfterConstruction() override { gLog.push_back("after " + Kind()); }
  void BeforeDestruction() override { gLog.push_back("before " + Kind()); }
  virtual std::string Kind() const { return "animal"; }
};

class TDog : public TAnimal {
  SYS_CLASS(TDog, TAnimal)
 public:
  // The flag delays the failure to AfterConstruction: the constructor itself succeeds, so there is
  // a whole object to release.
  explicit TDog(bool fail = false) : FFail(fail) {}
  ~TDog() override { gLog.push_back("~dog"); }
  void AfterConstruction() override {
    // Runs before the throw, so "after dog" is logged even for the object that fails.
    TAnimal::AfterConstruction();
    if (FFail) throw EAbort(u"no dog");
  }
  std::string Kind() const override { return "dog"; }

 private:
  bool FFail;
};

// The virtual base lets a class that combines several such interfaces share one IInterface part.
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
  // The counter belongs to the test and must outlive the object, whose destructor increments it.
  explicit TGreeter(int* freed) : FFreed(freed) {}
  ~TGreeter() override { ++*FFreed; }
  String Greet() override { return u"hi"; }

 private:
  int* FFreed;
};

enum class TColor { Red, Green, Blue };

// A family with a metaclass: a virtual constructor taking arguments and a
// class-virtual function (a static member that a descendant may hide).
class TShape;
class TShapeMeta : public TMetaclass<TShape, int, const String&> {
 public:
  // Static functions have no virtual dispatch, so each class's metaclass object carries a pointer
  // to the one that applies to it.
  String (*ClassKind)();
  template <class Self>
  static constexpr TShapeMeta Describe(const TClassDecl& Decl) noexcept {
    // Name lookup in Self picks the nearest ClassKind: for TTriangle, which declares none, that is
    // TPolygon's, so its kind is "polygon".
    return TShapeMeta(TMetaclass::Describe<Self>(Decl), &Self::ClassKind);
  }

 private:
  constexpr TShapeMeta(const TMetaclass& Base, String (*Kind)()) noexcept : TMetaclass(Base), ClassKind(Kind) {}
};
using TShapeClass = const TShapeMeta*;

class TShape : public TObject {
  SYS_CLASS_META(TShape, TObject, TShapeMeta)
 public:
  TShape(int Sides, const String& Name) : FSides(Sides), FName(Name) {}
  static String ClassKind() { return u"shape"; }
  // Sets the flag in the second phase, which shows that creation through a class reference runs
  // AfterConstruction too.
  void AfterConstruction() override { FMadeWhole = true; }
  int FSides;
  String FName;
  bool FMadeWhole = false;
};

class TPolygon : public TShape {
  SYS_CLASS(TPolygon, TShape)
 public:
  using inherited::inherited;
  static String ClassKind() { return u"polygon"; }
};

// Inherits both the constructor and the class-virtual function.
class TTriangle : public TPolygon {
  SYS_CLASS(TTriangle, TPolygon)
 public:
  using inherited::inherited;
};

class TCurve : public TShape {
  SYS_CLASS(TCurve, TShape)
 public:
  using inherited::inherited;
  // Stays pure, so TCurve has a class reference but no instance can be made from it.
  virtual double Length() const = 0;
};

}  // namespace

TEST(ClassInfoTest, NamesParentsAndInheritance) {
  EXPECT_EQ(TDog::StaticClass()->ClassName(), u"TDog");
  EXPECT_EQ(TDog::StaticClass()->ClassParent(), TAnimal::StaticClass());
  EXPECT_TRUE(TDog::StaticClass()->InheritsFrom(TObject::StaticClass()));
  EXPECT_FALSE(TAnimal::StaticClass()->InheritsFrom(TDog::StaticClass()));
  TDog d;
  // Seen through the base reference the object must still report its own class, not the static
  // type TObject.
  const TObject& o = d;
  EXPECT_EQ(o.ClassName(), u"TDog");
  EXPECT_TRUE(IsA(&o, TAnimal::StaticClass()));
}

TEST(TwoPhaseTest, MakeRunsAfterConstructionVirtuallyAndFreeRunsBeforeDestruction) {
  gLog.clear();
  TAnimal* a = Make<TDog>();
  // The static type is TAnimal, yet the log must show the dog's part destroyed before the
  // animal's.
  Free(a);
  EXPECT_EQ(gLog, (std::vector<std::string>{"after dog", "before dog", "~dog", "~animal"}));
}

TEST(TwoPhaseTest, FailingAfterConstructionReleasesTheObject) {
  gLog.clear();
  EXPECT_THROW(Make<TDog>(true), EAbort);
  // No "before dog" here: an object whose AfterConstruction failed is destroyed without
  // BeforeDestruction.
  EXPECT_EQ(gLog, (std::vector<std::string>{"after dog", "~dog", "~animal"}));
}

TEST(TwoPhaseTest, FactoryCreatesFromClassReference) {
  gLog.clear();
  TObject* o = TAnimal::StaticClass()->CreateInstance();
  EXPECT_EQ(o->ClassName(), u"TAnimal");
  Free(o);
  // TAnimal is declared with a factory and TDog without one. The parent's factory is not
  // inherited, as it would make an object of the wrong class.
  EXPECT_EQ(TestSupport::MessageOf<EAbstractError>([&] { TDog::StaticClass()->CreateInstance(); }),
            u"Class TDog cannot be created from its class reference");
}

TEST(MetaclassTest, ClassReferenceCreatesDescendantsWithArguments) {
  struct Case {
    TShapeClass Class;
    const char16_t* Name;
    const char16_t* Kind;
  };
  // TTriangle reports its own name but its parent's kind, which tells the inherited class function
  // apart from the class identity.
  for (const Case& c : {Case{TShape::StaticMeta(), u"TShape", u"shape"},
                        Case{TPolygon::StaticMeta(), u"TPolygon", u"polygon"},
                        Case{TTriangle::StaticMeta(), u"TTriangle", u"polygon"}}) {
    SCOPED_TRACE(String(c.Name).ToUtf8());
    TShape* shape = c.Class->Create(3, u"abc");
    EXPECT_EQ(shape->ClassName(), c.Name);
    EXPECT_EQ(shape->FSides, 3);
    EXPECT_EQ(shape->FName, u"abc");
    EXPECT_TRUE(shape->FMadeWhole);
    // ClassOf gives the family's metaclass type rather than a plain TClass, which is what makes
    // ClassKind callable on the next line.
    EXPECT_EQ(ClassOf(shape), c.Class);
    EXPECT_EQ(ClassOf(shape)->ClassKind(), c.Kind);
    shape->Free();
  }
  // The class reference of a C++-abstract class refuses as the platform does.
  EXPECT_EQ(MessageOf<EAbstractError>([] { TCurve::StaticMeta()->Create(0, u""); }), u"Abstract Error");
  // A descendant gets its parent's metaclass; only metaclasses without
  // arguments also give the class a plain factory.
  EXPECT_EQ(static_cast<TClass>(TTriangle::StaticMeta()), TTriangle::StaticClass());
  EXPECT_FALSE(TTriangle::StaticClass()->HasFactory());
}

TEST(MetaclassTest, ClassesKnowTheirUnit) {
  EXPECT_EQ(TTriangle::StaticClass()->UnitName(), u"ObjectTest");
  EXPECT_EQ(TObject::StaticClass()->UnitName(), u"Sys.Object");
  EXPECT_EQ(EAbort::StaticClass()->UnitName(), u"Sys.Exceptions");
}

TEST(InterfaceTest, LastReleaseFreesAndQueriesFollowTheObject) {
  int freed = 0;
  {
    Ref<IGreeter> g(Make<TGreeter>(&freed));
    Ref<IInterface> i = g;
    EXPECT_EQ(g->Greet(), u"hi");
    // Query answers with an empty reference when the interface is missing, while As raises.
    EXPECT_FALSE(g.Query<IOther>());
    EXPECT_EQ(TestSupport::MessageOf<EIntfCastError>([&] { g.As<IOther>(); }), u"Interface not supported");
    Ref<IGreeter> back;
    // Goes from the general IInterface back to IGreeter on the same object and fills back on
    // success.
    EXPECT_TRUE(Supports(i, back));
    EXPECT_EQ(freed, 0);
  }
  // g, i and back were all released at the end of the block, and the object was destroyed once.
  EXPECT_EQ(freed, 1);
}

// Subscribes itself to a notifier (a list of counted references) while it
// is being constructed, and takes a counted reference of its own for a
// moment, as contexts and caches do.
class TSubscriber : public TInterfacedObject, public IGreeter {
  SYS_CLASS(TSubscriber, TInterfacedObject)
 public:
  // The count of 3 is made up of the notifier's reference, self, and one held for the length of
  // the construction. The last keeps the object alive when self ends, and is given up before Make
  // returns.
  TSubscriber(std::vector<Ref<IInterface>>& Notifier, int* Freed) : FFreed(Freed) {
    Notifier.push_back(Ref<IInterface>(static_cast<IGreeter*>(this)));
    const Ref<IGreeter> self(this);
    EXPECT_EQ(RefCount(), 3);
  }
  ~TSubscriber() override { ++*FFreed; }
  String Greet() override { return u"subscribed"; }

 private:
  int* FFreed;
};

TEST(InterfaceTest, ConstructorMayHandItselfToACountedReference) {
  int freed = 0;
  std::vector<Ref<IInterface>> notifier;
  TSubscriber* s = Make<TSubscriber>(notifier, &freed);
  EXPECT_EQ(freed, 0);
  // The notifier's reference is the one left; s itself is a plain pointer and does not count.
  EXPECT_EQ(s->RefCount(), 1);
  {
    // Raises the count to 2 for this block; its end must bring it back to 1 without freeing the
    // object.
    Ref<IGreeter> user(s);
    EXPECT_EQ(user->Greet(), u"subscribed");
  }
  EXPECT_EQ(freed, 0);
  notifier.clear();
  EXPECT_EQ(freed, 1);
}

TEST(InterfaceTest, FreeingAnObjectWithCountedReferencesIsAnAssertion) {
  int freed = 0;
  Ref<IGreeter> g(Make<TGreeter>(&freed));
  const String m = MessageOf<EAssertionFailed>([&] { static_cast<TGreeter*>(g.Get())->Free(); });
  // Copy counts from 1. Comparing the first 67 characters leaves out whatever follows the fixed
  // sentence.
  EXPECT_EQ(Copy(m, 1, 67), u"An interfaced object is freed while counted references to it remain");
  EXPECT_EQ(freed, 0);
  // Dropping the last reference is the ordinary way to end the object, and it still works after
  // the refused Free.
  g = nullptr;
  EXPECT_EQ(freed, 1);
}

TEST(SetTest, MembershipAndOperators) {
  using TColors = TSet<TColor>;
  // With a = Red, Blue and b = Blue, the checks below show * as intersection, <= as subset, - as
  // difference and + as union.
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
  // A plain struct, not a TObject: the event needs just an object address and a matching member
  // function.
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
  // The prefix is 25 characters long, so "line " starts at position 26; the line number itself is
  // not compared, which lets the code move.
  EXPECT_EQ(Copy(m, 1, 25), u"Invalid state (KSParser, ");
  EXPECT_EQ(Pos(u"line ", m), 26);
  EXPECT_EQ(Pos(u"Assertion failed (ObjectTest.cpp, line ", MessageOf<EAssertionFailed>([] { SYS_ASSERT(false); })), 1);
}
