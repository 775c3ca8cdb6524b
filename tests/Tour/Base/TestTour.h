// The test tree: a TDemoForm that registers a small tree of the tests'
// pages and records what its shell is asked to open, and the fixture that
// shows it in a folder of its own (the executable's folder, the working
// folder and TEMP of Sys::Paths), with the sample page's unit source and
// form text copied there from beside the test binary, where the build puts
// them as it does the application's.
//
// The tree, by position: 0 "Test Tour" (root), 1 "Family A", 2 "Take",
// 3 "Take & <Skip>", 4 "Third", 5 "Family B", 6 "Fourth", 7 "Fifth",
// 8 "Nested", 9 "Inner", 10 "Sixth"; supplementary: the category "Extras"
// with the demonstration "Outside".
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "DemoForm.h"
#include "Sys.Exceptions.h"
#include "Sys.Paths.h"

class QImage;
class QWidget;

namespace Gui {
class TTreeView;
class TStatusBar;
}  // namespace Gui

namespace TestTour {

class TTestDemoForm : public Demo::TDemoForm {
  SYS_CLASS(TTestDemoForm, Demo::TDemoForm)
 public:
  using inherited::inherited;

  void RegisterDemos() override;
  void FillConnectionLists() override {}
  bool LoadSettings() override { return true; }
  void SaveSettings() override {}
  Sys::String ProductTitle() override { return u"Test Tour"; }
  Gui::TColor ProductColor() override { return Gui::clGray; }
  Ferrin::TEntityConnection* GetConnection() override;
  void Connect(Ferrin::TEntityConnection*) override { ++Connects; }
  void Disconnect() override {}
  Sys::Ref<Gui::IShell> Shell() override;

  // How often the window connected.
  int Connects = 0;
  // What the shell was asked to open, in order.
  std::vector<Sys::String> Opened;
  // What the shell answers: false as on a desktop without a program for
  // folders.
  bool ShellOpens = true;

  Gui::TTreeView* Tree() const;
  Gui::TStatusBar* Status() const;
  Gui::TTreeNode* Node(int Position) const;
  // The tree position of the node shown; -1 for none.
  int ActivePosition() const;
  // The control of that name on the form.
  template <class T>
  T* Control(const char* Name) const {
    return findChild<T*>(QString::fromLatin1(Name));
  }
};

// A fresh temporary folder, removed with everything in it.
class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  const std::string& Path() const noexcept { return FPath; }
  Sys::String Folder() const { return Sys::String::FromUtf8(FPath); }
  void Write(const std::string& Name, const std::string& Text) const;
  std::string Read(const std::string& Name) const;

 private:
  std::string FPath;
};

// The text of a file of the test sources (tests/Tour/Base/Name).
std::string SourceFile(const std::string& Name);
// The text of a file the build put beside the test binary.
std::string BuiltFile(const std::string& Name);

class TTourTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Selects the node at Position and opens it as a click or Enter does.
  void Open(int Position);
  // The page shown, of type T (nil for another type).
  template <class T>
  T* Page() const {
    return dynamic_cast<T*>(Form->Demos()->SelectedDemo()->Frame());
  }

  // False: the form runs in the test binary's own folder (and TEMP).
  bool InOwnFolder = true;
  TTempFolder Temp;
  std::unique_ptr<Sys::TPathsOverride> Paths;
  TTestDemoForm* Form = nullptr;
};

// The message of the Sys::Exception F raises; empty when none.
template <class F>
std::string ErrorOf(F Call) {
  try {
    Call();
  } catch (const Sys::Exception& E) {
    return E.Message().ToUtf8();
  }
  return {};
}

// The widget's picture, saved as <test binary's folder>/screenshots/Name.png.
QImage GrabScreenshot(QWidget* Widget, const std::string& Name);

}  // namespace TestTour
