// Misdeclared classes that must not compile, one per FERRIN_CASE (see
// tests/CMakeLists.txt): the compiler must stop with the message that says
// the fix. FERRIN_CASE 0 is the same code declared correctly and compiles.
#include "Sys.Object.h"

namespace {

class TShape;
using TShapeMeta = Sys::TMetaclass<TShape, int>;

class TShape : public Sys::TObject {
  SYS_CLASS_META(TShape, Sys::TObject, TShapeMeta)
 public:
  explicit TShape(int Sides) : FSides(Sides) {}
  int FSides;
};

#if FERRIN_CASE == 1
// A descendant without the metaclass's constructor.
class TCircle : public TShape {
  SYS_CLASS(TCircle, TShape)
 public:
  TCircle() : TShape(0) {}
};
#elif FERRIN_CASE == 2
// A class macro after an access specifier.
class TCircle : public TShape {
 public:
  SYS_CLASS(TCircle, TShape)
  using inherited::inherited;
};
#else
class TCircle : public TShape {
  SYS_CLASS(TCircle, TShape)
 public:
  using inherited::inherited;
};
#endif

}  // namespace

int main() { return TCircle::StaticClass() ? 0 : 1; }
