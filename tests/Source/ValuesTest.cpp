// The conversion status check: success passes, every other status raises
// EDataMappingError with its message filled with the value's text and no
// class header.
#include <gtest/gtest.h>

#include "Ferrin.Common.DataTypeMap.h"
#include "Ferrin.Values.h"

using namespace Ferrin;

namespace {

// Checks CheckConvertStatus on its own: success returns without looking at the text, and five
// failing statuses each raise EDataMappingError, whose complete message is compared.
TEST(ValuesTest, CheckConvertStatusPassesSuccessWhateverTheText) {
  EXPECT_NO_THROW(CheckConvertStatus(TConvertStatus::csSuccess, u"anything %s"));
  EXPECT_NO_THROW(CheckConvertStatus(TConvertStatus::csSuccess, Sys::String()));
}

TEST(ValuesTest, CheckConvertStatusRaisesTheStatusMessageWithTheValue) {
  struct Case {
    TConvertStatus Status;
    const char16_t* Text;
    const char16_t* Message;
  };
  for (const Case& c : {Case{TConvertStatus::csValueOutOfRange, u"300", u"Value is out of range: 300"},
                        Case{TConvertStatus::csFractionTruncated, u"3.5", u"Fractional part was truncated: 3.5"},
                        Case{TConvertStatus::csInvalidIntegerValue, u"abc", u"abc is an invalid integer value"},
                        Case{TConvertStatus::csInvalidBooleanValue, u"yes", u"yes is an invalid boolean value"},
                        Case{TConvertStatus::csValueOverflow, u"%s", u"Value is too long: %s"}}) {
    try {
      CheckConvertStatus(c.Status, c.Text);
      // Reached only when nothing was raised; without it such a case would pass unnoticed.
      ADD_FAILURE() << "nothing was raised for " << Sys::String(c.Text);
    } catch (const EDataMappingError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

}  // namespace
