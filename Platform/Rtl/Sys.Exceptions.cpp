// Exception messages, the run-time error raisers and assertions.
#include "Sys.Exceptions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

namespace Sys {

// Converts the message to UTF-8 on the first call and keeps it in FWhat. SetMessage clears that
// copy, so a pointer obtained earlier must not be used after it.
const char* Exception::what() const noexcept {
  if (FWhat.empty() && !FMessage.IsEmpty()) {
    try {
      FWhat = FMessage.ToUtf8();
    } catch (...) {
      // An exception must not leave a noexcept function, so a failed conversion gives this fixed
      // text.
      return "Sys::Exception";
    }
  }
  return FWhat.c_str();
}

namespace {
std::mutex GExceptionHandlerMutex;
// Null means no handler is installed. Read and replaced only under GExceptionHandlerMutex.
TApplicationExceptionHandler* GExceptionHandler = nullptr;

void WriteExceptionToStdErr(const std::exception& E) noexcept {
  const auto* e = dynamic_cast<const Exception*>(&E);
  std::fprintf(stderr, "Exception %s: %s\n", e ? e->ClassName().ToUtf8().c_str() : "std::exception", E.what());
}

void DispatchToHandler(TObject* Sender, const std::exception& E) noexcept {
  // The handler is copied under the lock and called after its release, so it may itself call
  // SetApplicationExceptionHandler without deadlock, and a replacement meanwhile cannot destroy
  // the running copy.
  TApplicationExceptionHandler handler;
  {
    std::lock_guard<std::mutex> lock(GExceptionHandlerMutex);
    if (GExceptionHandler) handler = *GExceptionHandler;
  }
  if (!handler) return WriteExceptionToStdErr(E);
  try {
    handler(Sender, E);
  } catch (const std::exception& inner) {
    WriteExceptionToStdErr(inner);
  } catch (...) {
    std::fputs("Exception in the application's exception handler\n", stderr);
  }
}
}  // namespace

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler Handler) {
  std::lock_guard<std::mutex> lock(GExceptionHandlerMutex);
  TApplicationExceptionHandler previous = GExceptionHandler ? std::move(*GExceptionHandler) : nullptr;
  delete GExceptionHandler;
  GExceptionHandler = Handler ? new TApplicationExceptionHandler(std::move(Handler)) : nullptr;
  return previous;
}

void HandleApplicationException(TObject* Sender) noexcept {
  // Without an exception in flight, the bare throw below would end the program.
  if (!std::current_exception()) return;
  try {
    // Rethrowing lets the catch clauses sort the exception by class. EAbort has to come first,
    // since the std::exception clause would also match it.
    throw;
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    DispatchToHandler(Sender, e);
  } catch (...) {
    DispatchToHandler(Sender, Exception(u"Unknown exception"));
  }
}

String ExceptionMessage(const std::exception& E) {
  if (const auto* e = dynamic_cast<const Exception*>(&E)) return e->Message();
  return Utf8ToString(E.what());
}

void RaiseOverflow() { throw EOverflow(Msg::SOverflow); }
void RaiseInvalidOp() { throw EInvalidOp(Msg::SInvalidOp); }
void RaiseZeroDivide() { throw EZeroDivide(Msg::SZeroDivide); }
void RaiseIntOverflow() { throw EIntOverflow(Msg::SIntOverflow); }
void RaiseDivByZero() { throw EDivByZero(Msg::SDivByZero); }
void RaiseRangeError() { throw ERangeError(Msg::SRangeError); }
void RaiseOutOfMemory() { throw EOutOfMemory(Msg::SOutOfMemory); }
void RaiseInvalidCast() { throw EInvalidCast(Msg::SInvalidCast); }
void RaiseAbstractError() { throw EAbstractError(Msg::SAbstractError); }
void RaiseIntfCastError() { throw EIntfCastError(Msg::SIntfCastError); }

// Returns a pointer into path, not a copy, so it lives as long as path does. "a/b.cpp" gives
// "b.cpp"; null gives "".
const char* SourceBaseName(const char* path) noexcept {
  if (!path) return "";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void AssertFailed(const String& text, const char* source, int line) {
  const String headline = text.IsEmpty() ? String(Msg::SAssertionFailed) : text;
  throw EAssertionFailed(Format(u"%s (%s, line %d)", headline, Utf8ToString(source ? source : ""), line));
}

String TClassInfo::UnitName() const {
  if (!FFileName) return String();
  const std::string_view file(FFileName);
  // Cuts at the last dot only: "Sys.Format.h" gives "Sys.Format". Without a dot rfind returns
  // npos, and min then keeps the whole name.
  return Utf8ToString(file.substr(0, std::min(file.size(), file.rfind('.'))));
}

void TInterfacedObject::BeforeDestruction() {
  // Runs ahead of the inherited step, so a remaining reference raises EAssertionFailed before that
  // step is reached.
  SYS_ASSERT_MSG(RefCount() == 0, u"An interfaced object is freed while counted references to it remain");
  inherited::BeforeDestruction();
}

TObject* TClassInfo::CreateInstance() const {
  // A class without a factory has a null FFactory.
  if (!FFactory) throw EAbstractError(Format(u"Class %s cannot be created from its class reference", ClassName()));
  return FFactory();
}

}  // namespace Sys
