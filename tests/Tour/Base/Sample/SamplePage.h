// A page family of the tests, laid out like the application's: the family
// class owns the form and has one click handler per button that only shows
// the handler's source piece; a variant (SamplePageM) re-declares the
// handlers, does its work and calls the inherited one. Pages count how
// often they are made and finalized, record when they are initialized and
// read their data, and fail to be made on request.
#pragma once

#include <string>
#include <vector>

#include "DemoFrame.h"
#include "ui_SamplePage.h"

namespace Sample {

class TSamplePage : public Demo::TDemoFrame {
  SYS_CLASS(TSamplePage, Demo::TDemoFrame)
 public:
  explicit TSamplePage(Sys::TComponent* AOwner);

  Sys::String GetUnitFolder() const override { return u"Sample"; }
  void Finalize() override;
  void Initialize() override { Steps.emplace_back("Initialize"); }
  void LoadData() override { Steps.emplace_back("LoadData"); }

  virtual void btTakeClick();
  virtual void btTakeSkipClick();

  Ui::SamplePage Form;
  // This page's place among the pages made in the process.
  int Serial;
  // What the window asked of the page, in order: "Initialize",
  // "LoadData".
  std::vector<std::string> Steps;
  static inline int Made = 0;
  static inline int Finalized = 0;
  // True: a page is refused as it is made ("The sample page could not be
  // made").
  static inline bool MakingFails = false;
};

}  // namespace Sample
