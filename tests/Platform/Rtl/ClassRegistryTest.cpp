// The registry of classes found by name: a registered class is found
// ignoring case, a name nobody registered is refused, and a second class
// under a taken name is refused without replacing the first.
#include <gtest/gtest.h>

#include "Sys.Classes.h"
#include "Sys.Exceptions.h"
#include "TestSupport.h"

using namespace Sys;
using TestSupport::MessageOf;

namespace ClassRegistryTestSupport {

class TFirstWidget : public TObject {
  SYS_CLASS(TFirstWidget, TObject)
};

namespace Other {
// Another class of the same name.
class TFirstWidget : public TObject {
  SYS_CLASS(TFirstWidget, TObject)
};
}  // namespace Other

}  // namespace ClassRegistryTestSupport

using namespace ClassRegistryTestSupport;

TEST(ClassRegistryTest, RegisteredClassIsFoundByNameUntilUnregistered) {
  EXPECT_EQ(GetClass(u"TFirstWidget"), nullptr);
  RegisterClass(TFirstWidget::StaticClass());
  RegisterClass(TFirstWidget::StaticClass());  // a second time changes nothing
  EXPECT_EQ(FindClass(u"tfirstwidget"), TFirstWidget::StaticClass());
  EXPECT_EQ(GetClass(u"TFirstWidget"), TFirstWidget::StaticClass());

  EXPECT_EQ(MessageOf<EFilerError>([] { RegisterClass(Other::TFirstWidget::StaticClass()); }),
            u"A class named TFirstWidget already exists");
  EXPECT_EQ(FindClass(u"TFirstWidget"), TFirstWidget::StaticClass());

  UnRegisterClass(TFirstWidget::StaticClass());
  EXPECT_EQ(GetClass(u"TFirstWidget"), nullptr);
  EXPECT_EQ(MessageOf<EClassNotFound>([] { FindClass(u"TFirstWidget"); }), u"Class TFirstWidget not found");
}
