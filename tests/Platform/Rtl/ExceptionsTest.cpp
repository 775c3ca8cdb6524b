// The application's exception display: what reaches the installed handler,
// what is dropped, and that nothing escapes HandleApplicationException.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "Sys.Exceptions.h"

using Sys::String;

namespace {

class ApplicationExceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler is shared by the whole program, so the one in place is kept for TearDown. The
    // lambda holds this fixture's address and must not stay installed after it.
    FPrevious = Sys::SetApplicationExceptionHandler([this](Sys::TObject* Sender, const std::exception& E) {
      Shown.push_back(Sys::ExceptionMessage(E));
      Senders.push_back(Sender);
      // Thrown after recording, and only for this one message, to play a handler that fails
      // itself.
      if (Shown.back() == u"handler fails too") throw Sys::Exception(u"inner");
    });
  }
  void TearDown() override { Sys::SetApplicationExceptionHandler(FPrevious); }

  template <class F>
  void Raise(F&& f, Sys::TObject* Sender = nullptr) {
    try {
      f();
    } catch (...) {
      // Must run inside the catch block: no exception is passed on, so the function has to find
      // the one being handled.
      Sys::HandleApplicationException(Sender);
    }
  }

  std::vector<String> Shown;
  std::vector<Sys::TObject*> Senders;
  Sys::TApplicationExceptionHandler FPrevious;
};

TEST_F(ApplicationExceptionTest, EveryExceptionButAnAbortReachesTheHandler) {
  Sys::TObject sender;
  Raise([] { throw Sys::EConvertError(u"'x' is not a valid integer value"); }, &sender);
  Raise([] { throw Sys::EAbort(u"silent"); });
  Raise([] { throw std::runtime_error("from the standard library"); });
  // Not derived from std::exception and so without a message; the handler receives "Unknown
  // exception" instead.
  Raise([] { throw 42; });
  EXPECT_EQ(Shown, (std::vector<String>{u"'x' is not a valid integer value", u"from the standard library",
                                        u"Unknown exception"}));
  EXPECT_EQ(Senders.front(), &sender);
  Sys::HandleApplicationException();  // outside a catch block: nothing to show
  EXPECT_EQ(Shown.size(), 3u);
}

TEST_F(ApplicationExceptionTest, AFailingHandlerAndNoHandlerWriteToStandardError) {
  testing::internal::CaptureStderr();
  Raise([] { throw Sys::Exception(u"handler fails too"); });
  const auto inner = testing::internal::GetCapturedStderr();
  // What the handler threw is written, not the exception it was given. The second "Exception" is
  // the class name.
  EXPECT_EQ(inner, "Exception Exception: inner\n");

  // Passing null uninstalls the fixture's handler and returns it, so it can be put back below.
  auto mine = Sys::SetApplicationExceptionHandler(nullptr);
  EXPECT_TRUE(static_cast<bool>(mine));
  testing::internal::CaptureStderr();
  Raise([] { throw Sys::EConvertError(u"shown on stderr"); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Exception EConvertError: shown on stderr\n");
  Sys::SetApplicationExceptionHandler(mine);
}

}  // namespace
