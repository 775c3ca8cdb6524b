// Source pieces: every handler of the sample page shows its own body
// without the inherited call and without the braces of its heading, a
// routine is found by its whole name, and a heading without a body, a
// missing heading or file give no lines.
#include <gtest/gtest.h>

#include <QPushButton>
#include <filesystem>

#include "Gui.StdCtrls.h"
#include "SamplePageM.h"
#include "TestTour.h"

namespace {

using TDemoPieceTest = TestTour::TTourTest;

// The lines go to UTF-8 strings, so that a whole piece compares in one step and a failure prints
// readable text.
std::vector<std::string> LinesOf(const Sys::TStrings* Lines) {
  std::vector<std::string> out;
  for (int i = 0; i < Lines->Count(); ++i) out.push_back(Lines->Strings(i).ToUtf8());
  return out;
}

// The click does all the work: afterwards mmSource holds the body of the button's own handler, as
// DemoTest's Temp folder or the build supplies it, while the handler has also run and left its
// line in mmResult.
TEST_F(TDemoPieceTest, EveryHandlerShowsItsPieceWithoutTheInheritedCall) {
  Open(2);
  auto* page = Page<Sample::TSamplePageM>();
  ASSERT_NE(page, nullptr);
  struct Case {
    QPushButton* Button;
    std::vector<std::string> Piece;
  };
  const Case cases[] = {
      {page->Form.btTake, {"  Form.mmResult->Lines()->Add(u\"take\");"}},
      {page->Form.btTakeSkip, {"  auto* context = DemoContext();", "  Form.mmResult->Lines()->Add(context->ClassName());"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Button->objectName().toStdString());
    c.Button->click();
    EXPECT_EQ(LinesOf(page->Form.mmSource->Lines()), c.Piece);
    // The selection starts at 0, so the piece is shown from its first line and not from where the
    // last line was added.
    EXPECT_EQ(page->Form.mmSource->SelStart(), 0);
  }
  // mmResult is not emptied between the clicks, so its two lines stand in the order of the cases;
  // swapping the cases would swap them here.
  EXPECT_EQ(LinesOf(page->Form.mmResult->Lines()), (std::vector<std::string>{"take", "TDemoContext"}));
}

// Take must not end in TakeSkip, whose name begins alike; takeskip is found although the case
// differs; Tak, a mere beginning of a name, finds nothing.
TEST_F(TDemoPieceTest, ARoutineIsFoundByItsWholeName) {
  Open(2);
  const Demo::TDemo* demo = Form->Demos()->SelectedDemo();
  struct Case {
    const char16_t* Name;
    std::vector<std::string> Piece;
  };
  for (const Case& c : {Case{u"Take", {"  Form.mmResult->Lines()->Add(u\"take only\");"}},
                        Case{u"takeskip", {"  Form.mmResult->Lines()->Add(u\"take, then skip\");"}},
                        Case{u"Tak", {}}}) {
    SCOPED_TRACE(Sys::String(c.Name).ToUtf8());
    Sys::TStringList piece;
    // The line left over proves that the list is emptied first, also for Tak, where nothing
    // follows.
    piece.Add(u"left over");
    demo->LoadDemoPiece(c.Name, &piece);
    EXPECT_EQ(LinesOf(&piece), c.Piece);
  }
}

TEST_F(TDemoPieceTest, OnlyTheBraceTheHeadingLineOpenedGoesWithIt) {
  Open(2);
  const Demo::TDemo* demo = Form->Demos()->SelectedDemo();
  auto* page = Page<Sample::TSamplePageM>();
  struct Case {
    const char* Name;
    const char* Unit;
    std::vector<std::string> Piece;
  };
  // A blank line before the end goes too, alone or with the inherited call after it, but the brace
  // of an inner block stays.
  const Case cases[] = {
      {"a body ending in a block", "void TSamplePageM::btTakeClick() {\n  if (a) {\n    b();\n  }\n\n}\n}  // namespace Sample\n",
       {"  if (a) {", "    b();", "  }"}},
      {"the inherited call last", "void TSamplePageM::btTakeClick() {\n  b();\n\n  inherited::btTakeClick();\n}\n\n}  // namespace Sample\n",
       {"  b();"}},
      {"a brace on a line of its own", "void TSamplePageM::btTakeClick()\n{\n  b();\n}\n}  // namespace Sample\n",
       {"{", "  b();", "}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The file changes while the page stays open, so the piece has to come from the file as it is
    // at the call.
    Temp.Write("Sample/SamplePageM.cpp", c.Unit);
    Sys::TStringList piece;
    demo->LoadDemoPiece(page->Form.btTake, &piece);
    EXPECT_EQ(LinesOf(&piece), c.Piece);
  }
}

TEST_F(TDemoPieceTest, AHeadingWithoutBodyOrFileGivesNoLines) {
  Open(2);
  const Demo::TDemo* demo = Form->Demos()->SelectedDemo();
  auto* page = Page<Sample::TSamplePageM>();
  struct Case {
    const char* Name;
    const char* Unit;  // nullptr: no file
  };
  // In the third case the unit holds btTakeSkipClick alone, which must not be taken for
  // btTakeClick.
  const Case cases[] = {
      {"heading on the second-to-last line", "// a unit\nvoid TSamplePageM::btTakeClick() {\n}\n"},
      {"heading on the last line", "// a unit\nvoid TSamplePageM::btTakeClick() {"},
      {"no heading", "// a unit\nvoid TSamplePageM::btTakeSkipClick() {\n  Skip();\n}\n}  // namespace Sample\n"},
      {"no file", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without this the last case would still find the unit of the case before it; removing a file
    // that is not there is no error.
    std::filesystem::remove(Temp.Path() + "/Sample/SamplePageM.cpp");
    if (c.Unit) Temp.Write("Sample/SamplePageM.cpp", c.Unit);
    Sys::TStringList piece;
    piece.Add(u"left over");
    demo->LoadDemoPiece(page->Form.btTake, &piece);
    EXPECT_EQ(piece.Count(), 0);
  }
}

}  // namespace
