// The registry of categories and demonstrations: tree nodes, selection of
// the shown page, the pages' source files and the source piece of one
// routine, and the category pages built from the rows collected at
// registration.
#include "DemoBase.h"

#include <QAbstractButton>
#include <filesystem>

#include "CategoryFrame.h"
#include "DemoFrame.h"
#include "Gui.ComCtrls.h"
#include "Gui.Shell.h"
#include "Gui.Strings.h"
#include "HtmlConsts.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.Paths.h"

namespace Demo {

namespace {

// The markers of the page sources' layout (upper-cased): a click handler's
// heading begins with the return type, a routine of the page class with
// the class name and "::", the unit ends with its namespace's closing
// line, and the lines a piece leaves out call the inherited handler or the
// piece display.
constexpr std::u16string_view HandlerReturn = u"VOID ";
// With HandlerReturn and HandlerSuffix this builds the heading looked for. A button btOpen on the
// page class TQueryFrame gives "VOID TQUERYFRAME::BTOPENCLICK(", which occurs in the upper-cased
// line "void TQueryFrame::btOpenClick(".
constexpr std::u16string_view MemberSeparator = u"::";
constexpr std::u16string_view HandlerSuffix = u"CLICK(";
// Compared with the start of the trimmed, upper-cased line, so the two blanks after the brace must
// stand in the page source exactly as here.
constexpr std::u16string_view EndOfUnit = u"}  // NAMESPACE";
constexpr std::u16string_view InheritedCall = u"INHERITED";
constexpr std::u16string_view PieceDisplay = u"SHOWDEMOPIECE";

bool IsIdentifierChar(char16_t C) {
  // ASCII letters, digits and the underscore only; another character counts as the end of a name.
  return (C >= u'0' && C <= u'9') || (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || C == u'_';
}

// Heading occurs in Line where the name it ends with ends too: "Take" is
// not found in "TakeSkip".
bool HoldsHeading(std::u16string_view Line, std::u16string_view Heading) {
  for (std::size_t at = Line.find(Heading); at != std::u16string_view::npos; at = Line.find(Heading, at + 1)) {
    const std::size_t after = at + Heading.size();
    // A heading that ends in no identifier character, such as one ending with "CLICK(", needs no
    // look at what follows. For " TPAGE::TAKE" in " TPAGE::TAKESKIP(" the next character is S, so
    // the search goes on behind this hit.
    if (after == Line.size() || !IsIdentifierChar(Heading.back()) || !IsIdentifierChar(Line[after])) return true;
  }
  return false;
}

// Compares the characters as they are: callers pass the line upper-cased, as the markers are.
bool Contains(const Sys::String& Line, std::u16string_view Marker) {
  return Line.View().find(Marker) != std::u16string_view::npos;
}

bool IsBlank(const Sys::String& Line) { return Sys::Trim(Line).IsEmpty(); }

// The line opens a brace it does not close: a heading followed by its body.
bool OpensBody(const Sys::String& Line) {
  int depth = 0;
  // "void A() {" ends at depth 1 and opens a body; "void A() { Run(); }" returns to 0 and does
  // not.
  for (char16_t c : Line.View()) depth += c == u'{' ? 1 : c == u'}' ? -1 : 0;
  return depth > 0;
}

bool FileExists(const Sys::String& FileName) {
  std::error_code error;
  // The overload with an error code does not throw for a path that cannot be examined; such a path
  // answers false, and LoadFile then leaves the text empty.
  return std::filesystem::is_regular_file(Sys::Paths().ExpandFileName(FileName).ToUtf8(), error);
}

int NextIdentity() {
  static int last = 0;
  // Incremented before use, so the first number is 1 and 0 is not given to a demonstration.
  return ++last;
}

// One picture for all three states, so a node keeps its icon when it is selected.
void SetNodeImages(Gui::TTreeNode* Node, int ImgIndex) {
  Node->SetImageIndex(ImgIndex);
  Node->SetSelectedIndex(ImgIndex);
  Node->SetStateIndex(ImgIndex);
}

}  // namespace

// The cast is unchecked: nothing but a TDemo may be stored as the data of the registry's nodes. A
// node emptied by TDemos::Clear answers nil just like a missing node.
TDemo* DemoOf(const Gui::TTreeNode* Node) { return Node ? static_cast<TDemo*>(Node->Data()) : nullptr; }

// ---------------------------------------------------------------------- TDemo

TDemo::TDemo(const Sys::String& Name, const Sys::String& Hint, const Sys::String& Description, TDemoType DemoType,
             TDemoFrameClass FrameClass, int Selector, const Sys::String& FileName, const Sys::String& Folder)
    : FName(Name),
      FFileName(FileName.IsEmpty() ? Name : FileName),
      FHint(Hint),
      FDescription(Description),
      FFolder(Folder.IsEmpty() ? Name : Folder),
      FDemoType(DemoType),
      FFrameClass(FrameClass),
      FSelector(Selector),
      FIdentity(NextIdentity()) {}

// The guarded pointer makes this work in either order: a page that its Qt parent deleted earlier
// reads as nil and is not freed again.
TDemo::~TDemo() { FreeFrame(); }

TDemoFrame* TDemo::Frame() const noexcept { return FFrame.data(); }

void TDemo::FreeFrame() {
  if (TDemoFrame* frame = FFrame.data()) {
    // The pointer is cleared before the page is taken down, so code run by Finalize or Free that
    // asks for Frame() gets nil and not a page half gone, and a nested FreeFrame does nothing.
    FFrame.clear();
    frame->Finalize();
    frame->Free();
  }
}

Sys::String TDemo::FullUnitName() const {
  // No separator is put after ExecutableFolder(), so that string has to end with one. UnitFolder
  // "Working" and the unit Query give "Working\Query.cpp" below it.
  return Sys::ExecutableFolder() + FFrame->UnitFolder() + u"\\" + FFrame->ClassType()->UnitName() + UnitSourceExt;
}

Sys::String TDemo::FullDFMName() const {
  return Sys::ExecutableFolder() + FFrame->UnitFolder() + u"\\" + FFrame->ClassType()->UnitName() + FormTextExt;
}

void TDemo::LoadFile(const Sys::String& FileName, Sys::TStrings* Strings) const {
  // The strings are cleared when there is nothing to load, so the text of an earlier page does not
  // stay in a memo that is used again.
  if (FDemoType != TDemoType::dtCategory && FileExists(FileName))
    Strings->LoadFromFile(FileName);
  else
    Strings->Clear();
}

void TDemo::LoadDemoCode(Sys::TStrings* Strings) const {
  // FullUnitName reads the page through FFrame. A category is sorted out before that call, so its
  // source can be asked for even while it has no page.
  LoadFile(FDemoType == TDemoType::dtCategory ? Sys::String() : FullUnitName(), Strings);
}

void TDemo::LoadFormCode(Sys::TStrings* Strings) const {
  LoadFile(FDemoType == TDemoType::dtCategory ? Sys::String() : FullDFMName(), Strings);
}

Sys::String TDemo::PageClassName() const { return Sys::UpperCase(FFrame->ClassName()); }

void TDemo::LoadDemoPiece(const QAbstractButton* Button, Sys::TStrings* Strings) const {
  // The object name set on the button is the link to its handler: renaming a button in the form
  // without its handler makes the piece come out empty.
  const Sys::String name = Sys::UpperCase(Gui::ToString(Button->objectName()));
  ExtractDemoPiece(HandlerReturn + PageClassName() + MemberSeparator + name + HandlerSuffix, Strings);
}

void TDemo::LoadDemoPiece(const Sys::String& ProcedureName, Sys::TStrings* Strings) const {
  // The blank in front stands for the one after the return type. It lets any return type match and
  // keeps a longer class name that merely ends with this one from matching.
  ExtractDemoPiece(u" " + PageClassName() + MemberSeparator + Sys::UpperCase(ProcedureName), Strings);
}

// Copies from the heading line on, then trims the copy in place. The heading stays as entry 0
// until the end, because the check for the closing brace reads it, and every trimming loop stops
// above it.
void TDemo::ExtractDemoPiece(const Sys::String& Heading, Sys::TStrings* Strings) const {
  Strings->BeginUpdate();
  try {
    // Cleared before the search, so a heading that is not found, or a source that is missing,
    // gives an empty piece.
    Strings->Clear();
    Sys::TStringList source;
    LoadDemoCode(&source);
    const int count = source.Count();
    int line = 0;
    while (line < count && !HoldsHeading(Sys::UpperCase(source.Strings(line)).View(), Heading.View())) ++line;
    if (line < count) {
      // The next routine of the page class starts with its class name.
      const Sys::String nextRoutine = PageClassName() + MemberSeparator;
      for (;;) {
        Strings->Add(source.Strings(line));
        // The last line of the source is not copied as part of a body: with 10 lines the copying
        // stops when line reaches 9.
        if (++line >= count - 1) break;
        const Sys::String upper = Sys::UpperCase(source.Strings(line));
        // Lines are compared upper-cased, but the copy added above keeps its original spelling.
        if (Sys::Trim(upper).View().starts_with(EndOfUnit) || Contains(upper, nextRoutine.View())) break;
      }
      // From the last line up to the second: trailing blank lines, the
      // closing brace of a body the heading line opened (and the blank
      // lines above it), then the inherited call and the piece display with
      // the blank lines above.
      const auto deleteTrailingBlanks = [Strings] {
        while (Strings->Count() > 1 && IsBlank(Strings->Strings(Strings->Count() - 1)))
          Strings->Delete(Strings->Count() - 1);
      };
      deleteTrailingBlanks();
      if (Strings->Count() > 1 && OpensBody(Strings->Strings(0)) &&
          Sys::Trim(Strings->Strings(Strings->Count() - 1)) == u"}") {
        // Example: heading with "{", "Run();", a blank line, "ShowDemoPiece(...);" and "}". The
        // brace goes here, the loop below removes the call and then the blank line above it, and
        // the heading goes last, which leaves "Run();".
        Strings->Delete(Strings->Count() - 1);
        deleteTrailingBlanks();
      }
      // Runs backwards, so a deletion does not shift the entries still to be checked. The inner
      // loop lowers i along with the blank lines it removes; blank lines below a removed call
      // stay.
      for (int i = Strings->Count() - 1; i >= 1; --i) {
        const Sys::String upper = Sys::UpperCase(Strings->Strings(i));
        if (!Contains(upper, InheritedCall) && !Contains(upper, PieceDisplay)) continue;
        Strings->Delete(i);
        while (i - 1 >= 1 && IsBlank(Strings->Strings(i - 1))) Strings->Delete(--i);
      }
      Strings->Delete(0);
    }
  } catch (...) {
    // Each BeginUpdate needs its EndUpdate, also when loading throws; otherwise the strings would
    // stay in their updating state.
    Strings->EndUpdate();
    throw;
  }
  Strings->EndUpdate();
}

Sys::String TDemo::DemoFolder() const { return Sys::ExecutableFolder() + FFolder; }

bool TDemo::OpenDemoFolder(Gui::IShell& Shell) const {
  // A category answers true without touching the shell, so the caller reports no failure for it.
  return FDemoType != TDemoType::dtDemo || Shell.Open(DemoFolder());
}

// --------------------------------------------------------------------- TDemos

TDemos::TDemos(Gui::TTreeNodes* TreeNodes) : FDemoTreeNodes(TreeNodes) {
  // Thrown before the list below is allocated, since the destructor does not run for an object
  // whose constructor threw.
  if (!TreeNodes) throw Sys::Exception(DemoBaseMsg::TreeNodesNotSet);
  FSupplementaryDemosDescription = new Sys::TStringList();
}

TDemos::~TDemos() {
  // Walks the tree's nodes to find the demonstrations, so the tree must still exist when the
  // registry is destroyed.
  Clear();
  delete FSupplementaryDemosDescription;
}

void TDemos::Clear() {
  // Forgotten before the first TDemo goes, so SelectedDemo raises its exception during the
  // clearing and does not hand out a freed object.
  FSelectedDemo = nullptr;
  for (int i = 0, n = FDemoTreeNodes->Count(); i < n; ++i) {
    Gui::TTreeNode* node = FDemoTreeNodes->Item(i);
    TDemo* demo = DemoOf(node);
    // A tree event while the pages go must not find a freed demonstration.
    node->SetData(nullptr);
    if (demo) demo->Free();
  }
}

void TDemos::RegisterCategory(const Sys::String& CategoryName, const Sys::String& Hint, int ImgIndex,
                              bool SupplementaryDemo) {
  // In an empty tree GetFirstNode gives nil and the category becomes the root; later ones
  // registered this way go below that root.
  AddCategory(FDemoTreeNodes->GetFirstNode(), CategoryName, Hint, ImgIndex, SupplementaryDemo);
}

void TDemos::RegisterCategory(const Sys::String& CategoryName, const Sys::String& Hint,
                              const Sys::String& ParentCategory, int ImgIndex, bool SupplementaryDemo) {
  AddCategory(FindCategory(ParentCategory), CategoryName, Hint, ImgIndex, SupplementaryDemo);
}

void TDemos::AddCategory(Gui::TTreeNode* Parent, const Sys::String& CategoryName, const Sys::String& Hint,
                         int ImgIndex, bool SupplementaryDemo) {
  // A supplementary category gets no node, no identity and no page. Its table goes straight into
  // the list that BuildCategoryPage appends to the root's page.
  if (SupplementaryDemo) {
    HtmlConsts::AddCategoryTable(CategoryName, Hint, FSupplementaryDemosDescription);
    return;
  }
  // The description starts empty; RegisterDemo appends one row to it for each demonstration placed
  // in this category.
  auto* demo = new TDemo(CategoryName, Hint, {}, TDemoType::dtCategory, TCategoryFrame::StaticMeta(), 0, {}, {});
  demo->FNode = FDemoTreeNodes->AddChildObject(Parent, CategoryName, demo);
  // A negative index asks for the default picture: 0 here, 1 in RegisterDemo. The form's image
  // list must keep that order.
  SetNodeImages(demo->FNode, ImgIndex < 0 ? 0 : ImgIndex);
}

void TDemos::RegisterDemo(const Sys::String& DemoName, const Sys::String& DemoHint,
                          const Sys::String& DemoDescription, const Sys::String& DemoCategory,
                          TDemoFrameClass FrameClass, int Selector, int ImgIndex, const Sys::String& FileName,
                          const Sys::String& Folder, bool SupplementaryDemo) {
  // Handled before the checks below, so a supplementary demonstration needs neither a registered
  // category nor a page class; its row links to a relative path instead of an identity number.
  if (SupplementaryDemo) {
    FSupplementaryDemosDescription->Add(
        HtmlConsts::FormatDemoRow(u"..\\" + DemoCategory + u"\\" + DemoName, DemoName, DemoDescription));
    return;
  }
  Gui::TTreeNode* parent = FindCategory(DemoCategory);
  // The parent must be registered first. Both checks come before the TDemo is made, so a refused
  // registration leaves the tree as it was.
  if (!parent) throw Sys::Exception(DemoBaseMsg::DemoCategoryWrong);
  if (!FrameClass || !FrameClass->InheritsFrom(TDemoFrame::StaticClass()))
    throw Sys::Exception::CreateFmt(DemoBaseMsg::NotAPageClass,
                                    FrameClass ? Sys::String(FrameClass->ClassName()) : Sys::String(u"nil"));
  auto* demo =
      new TDemo(DemoName, DemoHint, DemoDescription, TDemoType::dtDemo, FrameClass, Selector, FileName, Folder);
  demo->FNode = FDemoTreeNodes->AddChildObject(parent, DemoName, demo);
  SetNodeImages(demo->FNode, ImgIndex < 0 ? 1 : ImgIndex);
  // The link in the row is the identity number, which the form's NavigateToDemo receives when the
  // row is followed.
  DemoOf(parent)->FDescription += HtmlConsts::FormatDemoRow(Sys::IntToStr(demo->FIdentity), DemoName, DemoDescription);
}

Gui::TTreeNode* TDemos::FindCategory(const Sys::String& Name) const {
  // The node, then its following siblings (each searched the same way),
  // then its first child.
  struct TSearch {
    const Sys::String& Name;
    Gui::TTreeNode* Find(Gui::TTreeNode* Node) const {
      if (!Node) return nullptr;
      if (Node->Text() == Name) return Node;
      // Siblings come before children, so of two nodes with the same name the one on the upper
      // level wins, even against a child of an earlier node.
      if (Gui::TTreeNode* found = Find(Node->getNextSibling())) return found;
      return Find(Node->getFirstChild());
    }
  };
  Gui::TTreeNode* root = FDemoTreeNodes->GetFirstNode();
  // The search starts below the root, so the root's own name is not found here.
  return root ? TSearch{Name}.Find(root->getFirstChild()) : nullptr;
}

TDemo* TDemos::SelectDemo(int DemoIndex) {
  TDemo* demo = GetItems(DemoIndex);
  // An unknown number changes nothing: the page shown before stays selected and visible.
  if (!demo) return nullptr;
  if (FSelectedDemo) {
    if (FSelectedDemo->FDemoType == TDemoType::dtCategory) {
      if (TDemoFrame* frame = FSelectedDemo->Frame()) frame->hide();
    } else {
      // This also happens when the selected demonstration is selected again: its page is freed and
      // made anew, while a category's page is only hidden and shown.
      FSelectedDemo->FreeFrame();
    }
  }
  // Set before the page is made. If making it throws, SelectedDemo already answers the new one,
  // and the form's ShowSelectedDemo uses this to tell how far the change went.
  FSelectedDemo = demo;
  if (TDemoFrame* frame = demo->Frame()) {
    frame->show();
    return demo;
  }
  // Made without an owner, so the TDemo is what frees it.
  Sys::TComponent* made = demo->FFrameClass->Create(nullptr);
  auto* frame = dynamic_cast<TDemoFrame*>(made);
  if (!frame) {
    made->Free();
    throw Sys::Exception::CreateFmt(DemoBaseMsg::NotAPageClass, Sys::String(demo->FFrameClass->ClassName()));
  }
  // Stored before the page is set up further, so a page whose set-up throws still belongs to its
  // TDemo.
  demo->FFrame = frame;
  frame->SetSelector(demo->FSelector);
  if (demo->FDemoType == TDemoType::dtCategory) {
    // Built only when the page is made; demonstrations registered later do not appear on a
    // category page that already exists.
    std::unique_ptr<Sys::TStringList> page(BuildCategoryPage(demo));
    static_cast<TCategoryFrame*>(frame)->SetDemoDescriptions(page.get());
  }
  return demo;
}

int TDemos::GetDemoIndex(int Identity) const {
  // Goes through the nodes one by one. The position answered depends on the tree's present order,
  // whereas the identity number stays with its demonstration.
  for (int i = 0, n = FDemoTreeNodes->Count(); i < n; ++i) {
    const TDemo* demo = DemoOf(FDemoTreeNodes->Item(i));
    if (demo && demo->FIdentity == Identity) return i;
  }
  return -1;
}

TDemo* TDemos::GetItems(int Identity) const { return DemoOf(FDemoTreeNodes->Item(GetDemoIndex(Identity))); }

TDemo* TDemos::SelectedDemo() const {
  if (!FSelectedDemo) throw Sys::Exception(DemoBaseMsg::NoSelectedDemo);
  return FSelectedDemo;
}

Sys::TStringList* TDemos::BuildCategoryPage(TDemo* Demo) const {
  // Held by the smart pointer until release() at the end, so an exception on the way does not leak
  // the list.
  auto page = std::make_unique<Sys::TStringList>();
  HtmlConsts::AddHeader(page.get());
  page->Add(HtmlConsts::MainHeading);
  Gui::TTreeNode* root = FDemoTreeNodes->GetFirstNode();
  // The root's page is the sum of the tables below it plus the supplementary ones; any other
  // category shows just its own rows.
  if (Demo == DemoOf(root)) {
    CollectCategoryTables(root->getFirstChild(), page.get());
    page->Add(HtmlConsts::SupplementaryHeading);
    page->Add(HtmlConsts::SupplementaryNote);
    page->AddStrings(FSupplementaryDemosDescription);
  } else {
    HtmlConsts::AddCategoryTable(Demo->FName, Demo->FDescription, page.get());
  }
  HtmlConsts::AddFooter(page.get());
  return page.release();
}

void TDemos::CollectCategoryTables(Gui::TTreeNode* Node, Sys::TStrings* Lines) const {
  for (; Node; Node = Node->getNextSibling()) {
    // Skips categories without entries, and demonstrations, which have no nodes below them.
    if (!Node->HasChildren()) continue;
    Gui::TTreeNode* first = Node->getFirstChild();
    // The first child decides for the whole node: if it is a category, the node is a group and
    // only the tables below it are written; otherwise the node's own collected rows are.
    if (DemoOf(first)->FDemoType == TDemoType::dtCategory) {
      CollectCategoryTables(first, Lines);
    } else {
      const TDemo* category = DemoOf(Node);
      HtmlConsts::AddCategoryTable(category->FName, category->FDescription, Lines);
    }
  }
}

}  // namespace Demo
