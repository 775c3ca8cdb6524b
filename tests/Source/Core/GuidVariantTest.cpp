// The GUID custom Variant type: registration, casts both ways, equality,
// VariantToGUID and copies that own their block.
#include <gtest/gtest.h>

#include "Ferrin.Types.h"
#include "Sys.Guid.h"
#include "Sys.Variants.h"

using namespace Sys;
using namespace Ferrin;

namespace {

// Checks a custom Variant type that carries a GUID. GuidVariantOf makes such a value by casting
// text to the type code registered at start-up, and the tests cast it back to text, compare it,
// read it with VariantToGUID and copy it. Casts that make no sense must raise errors of distinct
// classes.
const char16_t* const GuidVariantText = u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";

Variant GuidVariantOf(const char16_t* text) { return VarAsType(Variant(text), GUIDVarType()); }

}  // namespace

TEST(GuidVariantTest, RegisteredAtStartUp) {
  ASSERT_NE(GUIDVariantType(), nullptr);
  // The code is handed out at registration, so only its lower bound can be checked.
  EXPECT_GE(GUIDVarType(), varFirstCustom);
  EXPECT_FALSE(IsGUIDVariant(Variant()));
}

TEST(GuidVariantTest, VariantToGUIDCases) {
  // Starts as a real GUID so that the clearing done by a Null Variant is visible.
  TGUID g = StringToGUID(GuidVariantText);
  VariantToGUID(Variant::Null(), g);
  EXPECT_TRUE(g.IsEmpty());
  VariantToGUID(Variant(GuidVariantText), g);
  EXPECT_EQ(GUIDToString(g), GuidVariantText);
  VariantToGUID(Variant(WideString(u"{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}")), g);
  EXPECT_EQ(GUIDToString(g), GuidVariantText);
  VariantToGUID(GuidVariantOf(GuidVariantText), g);
  EXPECT_EQ(GUIDToString(g), GuidVariantText);
  // The same digits without braces are not accepted as a GUID.
  EXPECT_THROW(VariantToGUID(Variant(u"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"), g), EConvertError);
  try {
    VariantToGUID(Variant(int32_t(1)), g);
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), u"Invalid variant type conversion");
  }
}

TEST(GuidVariantTest, CastsBothWays) {
  const Variant v = GuidVariantOf(u"{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");
  EXPECT_TRUE(IsGUIDVariant(v));
  EXPECT_EQ(VarToStr(v), GuidVariantText);  // upper-case braced text
  EXPECT_EQ(VarAsType(v, varOleStr).VType(), varOleStr);
  EXPECT_EQ(VarAsType(v, varString).AsAnsiString(), AnsiString("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"));
  EXPECT_THROW(VarAsType(v, varInteger), EVariantTypeCastError);
  EXPECT_THROW(GuidVariantOf(u"{nonsense}"), EConvertError);
  EXPECT_THROW(VarAsType(Variant::Null(), GUIDVarType()), EVariantTypeCastError);
  // A GUID of all zeros counts as a clear Variant, although it has the custom type.
  EXPECT_TRUE(VarIsClear(GuidVariantOf(u"{00000000-0000-0000-0000-000000000000}")));
  EXPECT_FALSE(VarIsClear(v));
}

TEST(GuidVariantTest, EqualityOnlyComparisons) {
  const Variant a = GuidVariantOf(GuidVariantText), b = GuidVariantOf(GuidVariantText);
  const Variant c = GuidVariantOf(u"{00000000-0000-0000-0000-000000000001}");
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a != c);
  EXPECT_THROW((void)(a < c), EVariantInvalidOpError);
  // Neither side is converted: a GUID and its own text are not comparable.
  EXPECT_THROW((void)(a == Variant(GuidVariantText)), EVariantInvalidOpError);
  EXPECT_THROW(a + b, EVariantInvalidOpError);
}

TEST(GuidVariantTest, ByReferenceAndCopies) {
  Variant a = GuidVariantOf(GuidVariantText);
  const Variant ref = Variant::RefTo(a);
  EXPECT_TRUE(IsGUIDVariant(ref));
  TGUID g;
  VariantToGUID(ref, g);
  EXPECT_EQ(GUIDToString(g), GuidVariantText);
  Variant copy = a;  // a block of its own
  EXPECT_NE(copy.Data().VPointer, a.Data().VPointer);
  // Gives up the block of a; the copy must still read the GUID from its own.
  a.Clear();
  VariantToGUID(copy, g);
  EXPECT_EQ(GUIDToString(g), GuidVariantText);
}
