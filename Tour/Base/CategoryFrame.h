// The page of a category: its HTML table of demonstrations (the root's:
// every category's) in an HTML view whose links open the demonstrations.
//
// A followed link reaches DemosDescriptionBeforeNavigate2 before anything
// happens: a number is a demonstration's identity number (OnNavigate),
// anything else a supplementary demonstration's folder below the
// executable's folder (the shell opens it). The page text goes into the
// view's document; a view without one (WriteDocument false) is given a
// temporary file "VEX_Demo_tmp.html" in TEMP instead, which is written only
// when it can be had as our own file: never through a link, never over a
// file of someone else; otherwise the page stays blank.
#pragma once

#include <functional>

#include "DemoFrame.h"

namespace Gui {
class THtmlView;
}

namespace Demo {

using TOnNavigate = std::function<void(int Index)>;

inline constexpr const char16_t* TempPageName = u"VEX_Demo_tmp.html";

class TCategoryFrame : public TDemoFrame {
  SYS_CLASS(TCategoryFrame, TDemoFrame)
 public:
  explicit TCategoryFrame(Sys::TComponent* AOwner);

  const TOnNavigate& OnNavigate() const noexcept { return FOnNavigate; }
  void SetOnNavigate(TOnNavigate Value) { FOnNavigate = std::move(Value); }
  Gui::THtmlView* DemosDescription() const noexcept { return FDemosDescription; }
  // The temporary page's path once one was asked for; empty otherwise.
  const Sys::String& TempFileName() const noexcept { return FTempFileName; }

  // Shows the lines as the page.
  void SetDemoDescriptions(Sys::TStrings* Descriptions);
  // The view's before-navigate event: the start page and the temporary
  // page go ahead; every other URL is cancelled and handled here.
  void DemosDescriptionBeforeNavigate2(const Sys::String& URL, bool& Cancel);

 protected:
  // Writes Html as the view's document; false for a view without one.
  virtual bool WriteDocument(const Sys::String& Html);
  // Shows the file FileName, unless the before-navigate event cancels.
  virtual void Navigate(const Sys::String& FileName);

  TOnNavigate FOnNavigate;
  Gui::THtmlView* FDemosDescription;
  Sys::String FTempFileName;
};

}  // namespace Demo
