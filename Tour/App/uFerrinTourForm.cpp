// FerrinTour's main window: the provider and dialect boxes, the connection,
// the settings file, the create and drop scripts and the About label; and
// the application's start-up units (the demonstration tree's registrations
// are in uFerrinTourForm.Demos.cpp).
#include "uFerrinTourForm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStyledItemDelegate>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "Demo.Scripts.h"
#include "Demo.Units.h"
#include "DemoBase.h"
#include "FerrinAbout.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.SQLDialect.h"
#include "Gui.Controls.h"
#include "Gui.Dialogs.h"
#include "Gui.StdCtrls.h"
#include "Gui.Strings.h"
#include "Sys.Format.h"
#include "Sys.IniFiles.h"
#include "Sys.Paths.h"

namespace Demo {

namespace {

constexpr const char16_t* ConnectionSection = u"Connection";
constexpr const char16_t* HistorySection = u"History";
constexpr const char16_t* DefaultProvider = u"dbExpress";
constexpr const char16_t* DefaultDialect = u"SQLite";

bool FileExists(const Sys::String& FileName) {
  std::error_code error;
  return std::filesystem::is_regular_file(Sys::Paths().ExpandFileName(FileName).ToUtf8(), error);
}

// Makes the settings file owner-only before anything is written into it:
// created with mode 0600 when missing, narrowed to it when it exists.
void MakeOwnerOnly(const Sys::String& FileName) {
  const std::string path = Sys::Paths().ExpandFileName(FileName).ToUtf8();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return;  // writing the file reports the reason
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  ::close(fd);
}

// The connection-string box's drop-down list: the remembered strings with
// their passwords masked; the chosen entry reaches the edit field whole.
class TMaskedHistoryDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QString displayText(const QVariant& Value, const QLocale&) const override {
    return Gui::ToQString(MaskPasswords(Gui::ToString(Value.toString())));
  }
};

bool IsPasswordKey(std::u16string_view Key) {
  const Sys::String key = Sys::UpperCase(Sys::Trim(Sys::String(Key)));
  return key == u"PASSWORD" || key == u"PWD";
}

void SwitchPackageLoadingOn() { Ferrin::SetAutoLoadPackages(true); }
void SwitchPackageLoadingOff() { Ferrin::SetAutoLoadPackages(false); }

std::vector<Ferrin::TUnitStartup> MakeTourUnits() {
  std::vector<Ferrin::TUnitStartup> units(DemoUnits().begin(), DemoUnits().end());
  units.push_back({"uFerrinTourForm", &SwitchPackageLoadingOn, &SwitchPackageLoadingOff});
  return units;
}

}  // namespace

Sys::String MaskPasswords(const Sys::String& ConnectionString) {
  const std::u16string_view text = ConnectionString.View();
  std::u16string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    // One pair: up to the next ";" outside braces and quotes.
    std::size_t end = start;
    char16_t closing = 0;
    for (; end < text.size() && (closing || text[end] != u';'); ++end) {
      const char16_t c = text[end];
      if (closing) {
        if (c == closing) closing = 0;
      } else if (c == u'{') {
        closing = u'}';
      } else if (c == u'"' || c == u'\'') {
        closing = c;
      }
    }
    const std::u16string_view pair = text.substr(start, end - start);
    const std::size_t equals = pair.find(u'=');
    if (equals != std::u16string_view::npos && IsPasswordKey(pair.substr(0, equals)))
      out.append(pair.substr(0, equals + 1)).append(u"*****");
    else
      out.append(pair);
    if (end < text.size()) out += u';';
    start = end + 1;
  }
  return Sys::String(std::u16string_view(out));
}

std::span<const Ferrin::TUnitStartup> FerrinTourUnits() noexcept {
  static const std::vector<Ferrin::TUnitStartup> units = MakeTourUnits();
  return units;
}

TFerrinTourForm::TFerrinTourForm(Sys::TComponent* AOwner) : TDemoForm(AOwner) {
  SetClientSize(949, 469);
  Control<Gui::TComboBox>("cbProvider")->SetOnChange([this] { ConnectionBoxChosen(&TFerrinTourForm::cbProviderChange); });
  Control<Gui::TComboBox>("cbDialect")->SetOnChange([this] { ConnectionBoxChosen(&TFerrinTourForm::cbDialectChange); });
  connect(Control<QToolButton>("btCreate"), &QToolButton::clicked, this, Gui::Guarded([this] { btScriptClick(false); }));
  Control<Gui::TComboBox>("edConnectionString")->setItemDelegate(new TMaskedHistoryDelegate(this));
  connect(Control<QToolButton>("btDrop"), &QToolButton::clicked, this, Gui::Guarded([this] { btScriptClick(true); }));
}

// ------------------------------------------------------------ the product

Sys::String TFerrinTourForm::ProductTitle() { return u"Ferrin Demo"; }
Sys::String TFerrinTourForm::ProductCaption() { return u"Ferrin Demo"; }
Gui::TColor TFerrinTourForm::ProductColor() { return 8421504; }

void TFerrinTourForm::lbAboutClick(Sys::TObject* Sender) {
  inherited::lbAboutClick(Sender);
  if (TFerrinAboutForm* about = FerrinAboutForm()) about->ShowModal();
}

// ------------------------------------------------------------- connection

Ferrin::TEntityConnection* TFerrinTourForm::GetConnection() {
  if (!FConnection) {
    FConnection = Sys::Make<Ferrin::TEntityConnection>(nullptr);
    FConnection->SetBeforeConnect([this](Sys::TObject* Sender) { ApplyConnectionString(Sender); });
    FConnection->SetProvider(SelectedProvider());
  }
  return FConnection;
}

void TFerrinTourForm::ApplyConnectionString(Sys::TObject*) {
  FConnection->SetConnectionString(Control<Gui::TComboBox>("edConnectionString")->Text());
}

void TFerrinTourForm::Connect(Ferrin::TEntityConnection* Connection) {
  Connection->Connect();
  SaveSettings();
}

void TFerrinTourForm::Disconnect() {
  if (FConnection) FConnection->Disconnect();
}

Ferrin::TDataProvider* TFerrinTourForm::SelectedProvider() {
  const Gui::TComboBox* box = Control<Gui::TComboBox>("cbProvider");
  if (box->ItemIndex() < 0) return nullptr;
  return static_cast<Ferrin::TDataProvider*>(box->Items()->Objects(box->ItemIndex()));
}

void TFerrinTourForm::FillConnectionLists() {
  Gui::TComboBox* providers = Control<Gui::TComboBox>("cbProvider");
  Gui::TComboBox* dialects = Control<Gui::TComboBox>("cbDialect");
  providers->Items()->Clear();
  dialects->Items()->Clear();
  Ferrin::TDataProviderManager* manager = Ferrin::DataProviderManager();
  for (int i = 0, n = manager->Count(); i < n; ++i) {
    Ferrin::TDataProvider* provider = manager->GetDataProvider(i);
    providers->Items()->AddObject(provider->ProviderClass()->ProviderName(), provider);
  }
  const Ferrin::TSQLDialectManager* dialectManager = Ferrin::SQLDialectManager();
  for (int i = 0, n = dialectManager->Count(); i < n; ++i) dialects->Items()->Add(dialectManager->GeTSQLDialect(i)->Name());
  if (providers->Items()->Count() > 0) providers->SetItemIndex(0);
  cbProviderChange();
}

void TFerrinTourForm::ConnectionBoxChosen(void (TFerrinTourForm::*Change)()) {
  try {
    PostOpenPageEdits();
  } catch (...) {
    // The boxes show the connection, which stays as it is.
    Gui::TComboBox* providers = Control<Gui::TComboBox>("cbProvider");
    Sys::TStrings* items = providers->Items();
    for (int i = 0; i < items->Count(); ++i)
      if (items->Objects(i) == GetConnection()->Provider()) providers->SetItemIndex(i);
    Gui::TComboBox* dialects = Control<Gui::TComboBox>("cbDialect");
    dialects->SetItemIndex(dialects->Items()->IndexOf(GetConnection()->DialectName()));
    throw;
  }
  (this->*Change)();
}

void TFerrinTourForm::cbProviderChange() {
  Disconnect();
  Ferrin::TEntityConnection* connection = GetConnection();
  Ferrin::TDataProvider* provider = SelectedProvider();
  connection->SetProvider(provider);
  Gui::TComboBox* dialects = Control<Gui::TComboBox>("cbDialect");
  dialects->setEnabled(provider && provider->ProviderClass()->MultiDialect());
  dialects->SetItemIndex(dialects->Items()->IndexOf(connection->DialectName()));
}

void TFerrinTourForm::cbDialectChange() {
  Gui::TComboBox* dialects = Control<Gui::TComboBox>("cbDialect");
  if (!dialects->isEnabled()) return;
  Disconnect();
  GetConnection()->SetDialectName(dialects->Text());
}

// --------------------------------------------------------------- settings

const Sys::String& TFerrinTourForm::SettingsPath() {
  if (FIniFileName.IsEmpty()) FIniFileName = Sys::Paths().SettingsFile();
  return FIniFileName;
}

bool TFerrinTourForm::LoadSettings() {
  const Sys::String& path = SettingsPath();
  if (!FileExists(path)) return false;
  Sys::TIniFile ini(path);
  Gui::TComboBox* providers = Control<Gui::TComboBox>("cbProvider");
  Gui::TComboBox* dialects = Control<Gui::TComboBox>("cbDialect");
  Gui::TComboBox* connectionString = Control<Gui::TComboBox>("edConnectionString");

  const Sys::String provider = ini.ReadString(ConnectionSection, u"ProviderName", {});
  if (provider.IsEmpty()) return false;
  providers->SetItemIndex(providers->Items()->IndexOf(provider));
  cbProviderChange();

  const Sys::String dialect = ini.ReadString(ConnectionSection, u"DialectName", {});
  if (dialect.IsEmpty()) return false;
  dialects->SetItemIndex(dialects->Items()->IndexOf(dialect));
  cbDialectChange();

  // A file may claim any count: no more than the history ever holds is read.
  connectionString->Items()->Clear();
  const int count = std::clamp(ini.ReadInteger(HistorySection, u"Count", 0), 0, HistoryLimit);
  for (int k = 1; k <= count; ++k)
    connectionString->Items()->Add(ini.ReadString(HistorySection, u"Item" + Sys::IntToStr(k), {}));

  const Sys::String text = ini.ReadString(ConnectionSection, u"ConnectionString", {});
  if (text.IsEmpty()) return false;
  connectionString->SetText(text);
  return true;
}

void TFerrinTourForm::SaveSettings() {
  const Sys::String& path = SettingsPath();
  MakeOwnerOnly(path);
  Sys::TIniFile ini(path);
  Gui::TComboBox* connectionString = Control<Gui::TComboBox>("edConnectionString");
  ini.WriteString(ConnectionSection, u"ProviderName", Control<Gui::TComboBox>("cbProvider")->Text());
  ini.WriteString(ConnectionSection, u"DialectName", Control<Gui::TComboBox>("cbDialect")->Text());
  ini.EraseSection(HistorySection);

  // The current text goes to the top of the list (the list's own search,
  // which ignores letter case, finds an equal entry); an empty text, which
  // connects nowhere, is not remembered.
  Sys::TStrings* history = connectionString->Items();
  const Sys::String text = connectionString->Text();
  if (!text.IsEmpty()) {
    const int found = history->IndexOf(text);
    if (found < 0) {
      history->Insert(0, text);
    } else {
      const Sys::String entry = history->Strings(found);
      history->Delete(found);
      history->Insert(0, entry);
      connectionString->SetText(text);
    }
  }
  const int count = std::min(history->Count(), HistoryLimit);
  ini.WriteInteger(HistorySection, u"Count", count);
  for (int k = 1; k <= count; ++k) ini.WriteString(HistorySection, u"Item" + Sys::IntToStr(k), history->Strings(k - 1));
  ini.WriteString(ConnectionSection, u"ConnectionString", connectionString->Text());
}

Sys::String TFerrinTourForm::DefaultConnectionString() {
  return u"DriverName=Sqlite;Database=" + Sys::ExecutableFolder() + u"DB/SQLite/demo.db3;LoginPrompt=False";
}

void TFerrinTourForm::SetDefaultConnection() {
  Gui::TComboBox* providers = Control<Gui::TComboBox>("cbProvider");
  Gui::TComboBox* dialects = Control<Gui::TComboBox>("cbDialect");
  providers->SetItemIndex(providers->Items()->IndexOf(DefaultProvider));
  cbProviderChange();
  dialects->SetItemIndex(dialects->Items()->IndexOf(DefaultDialect));
  cbDialectChange();
  Control<Gui::TComboBox>("edConnectionString")->SetText(DefaultConnectionString());
  SaveSettings();
}

// ---------------------------------------------------------------- scripts

Sys::String TFerrinTourForm::ScriptFileName(const Sys::String& Dialect, const Sys::String& Name) {
  return Sys::ExecutableFolder() + u"Scripts/" + Dialect + u"/" + Name;
}

void TFerrinTourForm::btScriptClick(bool Drop) {
  // The script changes the tables under the page: what the user typed
  // there is posted first (a refused value asks nothing).
  PostOpenPageEdits();
  const Sys::String question = Sys::Format(FerrinTourMsg::ScriptQuestion,
                                           Drop ? FerrinTourMsg::ScriptRemoved : FerrinTourMsg::ScriptCreated);
  if (Gui::Dialogs()->MessageDlg(question, Gui::TMsgDlgType::mtConfirmation,
                                 {Gui::TMsgDlgBtn::mbYes, Gui::TMsgDlgBtn::mbNo}) != Gui::TModalResult::mrYes)
    return;
  // Connected directly: a script's connection does not write the settings.
  Ferrin::TEntityConnection* connection = GetConnection();
  connection->Connect();
  if (Drop)
    ExecDropScript();
  else
    ExecCreateScript();
  // The rows the page read are gone: the connection starts afresh, as
  // Disconnect and Connect make it, so that the page's data sets and
  // contexts let them go; after Create the page reads the new ones, after
  // Drop it shows none (there is nothing to read).
  connection->Disconnect();
  connection->Connect();
  if (Drop)
    ClearOpenPage();
  else
    LoadOpenPage();
}

void TFerrinTourForm::ExecCreateScript() { ExecDialectScript(u"create.sql", FerrinTourMsg::DatabaseCreated); }
void TFerrinTourForm::ExecDropScript() { ExecDialectScript(u"drop.sql", FerrinTourMsg::DatabaseDropped); }

void TFerrinTourForm::ExecDialectScript(const char16_t* Name, const char16_t* Done) {
  // The dialect the connection works in: a dbExpress driver name decides it
  // over the name set in the dialect box.
  Ferrin::TEntityConnection* connection = GetConnection();
  const Ferrin::TSQLDialect* dialect = connection->Dialect();
  ExecScript(ScriptFileName(dialect ? dialect->Name() : connection->DialectName(), Name));
  Gui::Dialogs()->ShowMessage(Done);
}

void TFerrinTourForm::ExecScript(const Sys::String& FileName) {
  if (!FileExists(FileName)) throw Sys::Exception(FerrinTourMsg::ScriptMissing);
  Sys::TStringList lines;
  lines.LoadFromFile(FileName);
  RunScript(GetConnection(), lines);
}

}  // namespace Demo
