// The category page: the HTML view, the page text into its document or a
// temporary file of our own, and the links it follows.
#include "CategoryFrame.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "DemoForm.h"
#include "Gui.Controls.h"
#include "Gui.HtmlView.h"
#include "Gui.Shell.h"
#include "Sys.Format.h"
#include "Sys.Paths.h"

namespace Demo {

namespace {

// Text into the file Path, only when the file is ours: made now, or a
// regular file of this user with no other name. A link in its place, a
// file of another user or one with further names is left alone (false).
bool WriteOwnFile(const Sys::String& Path, const Sys::String& Text) {
  const std::string path = Sys::Paths().ExpandFileName(Path).ToUtf8();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1 &&
            ::ftruncate(fd, 0) == 0;
  const std::string bytes = Text.ToUtf8();
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

// The part after the last backslash, slash or colon.
std::u16string_view LastPart(std::u16string_view Text) {
  const auto at = Text.find_last_of(u"\\/:");
  return at == std::u16string_view::npos ? Text : Text.substr(at + 1);
}

bool IsDecimal(std::u16string_view Text) {
  if (Text.empty()) return false;
  for (char16_t c : Text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

}  // namespace

TCategoryFrame::TCategoryFrame(Sys::TComponent* AOwner) : TDemoFrame(AOwner) {
  FDemosDescription = new Gui::THtmlView(this);
  FDemosDescription->SetOnLinkClicked([this](const Sys::String& Href) {
    bool cancel = false;
    DemosDescriptionBeforeNavigate2(Href, cancel);
  });
  Gui::SetAlign(FDemosDescription, Gui::TAlign::alClient);
  Gui::SetParent(FDemosDescription, this);
}

void TCategoryFrame::SetDemoDescriptions(Sys::TStrings* Descriptions) {
  Sys::String text;
  for (int i = 0; i < Descriptions->Count(); ++i) text += Descriptions->Strings(i) + u"\r\n";
  if (WriteDocument(text)) return;
  FTempFileName = Sys::String();
  const Sys::String temp = Sys::Paths().TempFolder();
  if (temp.Length() <= 1) return;
  const char16_t last = temp.View().back();
  FTempFileName = temp + (last == u'\\' || last == u'/' ? u"" : u"\\") + TempPageName;
  if (WriteOwnFile(FTempFileName, text)) Navigate(FTempFileName);
}

bool TCategoryFrame::WriteDocument(const Sys::String& Html) {
  FDemosDescription->SetHtml(Html);
  return true;
}

void TCategoryFrame::Navigate(const Sys::String& FileName) {
  bool cancel = false;
  DemosDescriptionBeforeNavigate2(FileName, cancel);
  if (cancel) return;
  Sys::TStringList page;
  page.LoadFromFile(FileName);
  FDemosDescription->SetHtml(page.Text());
}

void TCategoryFrame::DemosDescriptionBeforeNavigate2(const Sys::String& URL, bool& Cancel) {
  const std::u16string_view name = LastPart(URL.View());
  if (name == u"blank" || (!FTempFileName.IsEmpty() && name == LastPart(FTempFileName.View()))) return;
  Cancel = true;
  int index = 0;
  if (IsDecimal(name) && Sys::TryStrToInt(Sys::String(name), index)) {
    if (FOnNavigate) FOnNavigate(index);
    return;
  }
  const Sys::Ref<Gui::IShell> shell = CurrentDemoForm() ? CurrentDemoForm()->Shell() : Gui::Shell();
  shell->Open(Sys::ExecutableFolder() + Sys::Copy(URL, 4, URL.Length()));
}

}  // namespace Demo
