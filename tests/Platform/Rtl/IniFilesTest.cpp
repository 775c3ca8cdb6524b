// Initialization files: values that read back verbatim, the platform's
// reading rules for hand-written files, and writes refused before they could
// break the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Sys.IniFiles.h"
#include "TestSupport.h"

using Sys::String;
using Sys::TIniFile;
using TestSupport::MessageOf;
using TestSupport::S;

namespace {

// Every test gets its own temporary folder and the path of a settings file that does not exist
// yet. Put writes raw file content without going through TIniFile, and Text reads back what is
// really on disk, so the class under test is checked from outside. Folder has to stay declared
// before File, because the initializer of File calls it and members are initialized in declaration
// order. Tests often open a second TIniFile on the same path to prove that a change reached the
// disk.
class IniFilesTest : public ::testing::Test {
 protected:
  String Text() {
    Sys::TStringList lines;
    lines.LoadFromFile(File);
    return lines.Text();
  }
  void Put(const String& text) {
    Sys::TStringList lines;
    lines.SetText(text);
    lines.SaveToFile(File);
  }

  TestSupport::TTempFolder Folder;
  String File = Folder.File("settings.ini");
};

TEST_F(IniFilesTest, ValuesReadBackVerbatim) {
  // These values contain characters that mean something elsewhere in the format, such as
  // semicolons, hash signs, equals signs, quotes and backslashes. None of them may be trimmed,
  // unquoted or cut on the way back.
  const char* values[] = {
      "DriverName=Sqlite;Database=DB\\SQLite\\demo.db3;LoginPrompt=False",
      "a;b ; c",
      "# not a comment",
      "C:\\Program Files\\x\\\\y\\",
      "one,two, three",
      "=starts with an equals sign=",
      "\"quoted\"",
      "'single' and \"double\"",
      "Grüße, 東京, ✓",
      "",
  };
  {
    // The block ends the writer's life before the reader opens the file, so the values below come
    // from disk and not from the writer's memory.
    TIniFile ini(File);
    for (std::size_t i = 0; i < std::size(values); ++i)
      ini.WriteString(u"Connection", u"Item" + Sys::IntToStr(int64_t(i)), S(values[i]));
  }
  const TIniFile ini(File);
  for (std::size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(values[i]);
    // The fallback text tells a stored empty value from a missing key, which matters for the last
    // entry.
    EXPECT_EQ(ini.ReadString(u"Connection", u"Item" + Sys::IntToStr(int64_t(i)), u"(absent)"), S(values[i]));
  }
  // The file is UTF-8 text a person can read.
  std::ifstream raw(File.ToUtf8(), std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find("[Connection]\r\nItem0=DriverName=Sqlite;Database=DB\\SQLite\\demo.db3;LoginPrompt=False\r\n"),
            std::string::npos);
  EXPECT_NE(bytes.find("Item8=Grüße, 東京, ✓\r\n"), std::string::npos);
}

TEST_F(IniFilesTest, HandWrittenFilesReadByThePlatformsRules) {
  // The content mixes blanks around names and values, comments, a line without a pair, a key
  // before any section, and a Connection section that appears twice in different case.
  Put(u"; settings\r\nStray=before any section\r\n[Connection]\r\n  ProviderName =  dbExpress  \r\n"
      u"# a comment\r\nno pair here\r\n\r\n[ History ]\r\nCount=2\r\nItem1=a\r\n[connection]\r\nDialectName=SQLite\r\n"
      u"providername=ADO\r\n");
  TIniFile ini(File);
  EXPECT_EQ(ini.ReadString(u"CONNECTION", u"providerName", u""), u"ADO");  // the later value of a repeated name
  EXPECT_EQ(ini.ReadString(u"Connection", u"DialectName", u""), u"SQLite");
  EXPECT_EQ(ini.ReadString(u"History", u"Item2", u"(absent)"), u"(absent)");
  EXPECT_EQ(ini.ReadString(u"Connection", u"Stray", u"(absent)"), u"(absent)");
  EXPECT_EQ(ini.ReadInteger(u"History", u"Count", 0), 2);
  // Item1 holds a letter, so the integer read falls back to its default.
  EXPECT_EQ(ini.ReadInteger(u"History", u"Item1", -1), -1);
  EXPECT_FALSE(ini.SectionExists(u"Stray"));

  Sys::TStringList list;
  ini.ReadSections(&list);
  // The repeated section appears once, under its first spelling.
  EXPECT_EQ(list.CommaText(), u"Connection,History");
  ini.ReadSectionValues(u"connection", &list);
  // A repeated key keeps its first spelling and place but takes the later value: ProviderName
  // comes first and has the value ADO.
  EXPECT_EQ(list.Text(), u"ProviderName=ADO\r\nDialectName=SQLite\r\n");

  // A rewrite keeps the comments and the lines without a pair in place and
  // puts a new key after the section's last pair.
  ini.WriteString(u"History", u"Item2", u"b");
  ini.WriteInteger(u"History", u"Count", 3);
  // The rewrite merges the second connection section into the first, so DialectName moves up
  // behind the blank line, and it removes the blanks around names and values.
  EXPECT_EQ(Text(), u"; settings\r\nStray=before any section\r\n[Connection]\r\nProviderName=ADO\r\n# a comment\r\n"
                    u"no pair here\r\n\r\nDialectName=SQLite\r\n[History]\r\nCount=3\r\nItem1=a\r\nItem2=b\r\n");
  // Section names match in any case, and erasing a section that does not exist does nothing.
  ini.EraseSection(u"HISTORY");
  ini.EraseSection(u"Missing");
  EXPECT_EQ(TIniFile(File).ReadString(u"History", u"Count", u"(absent)"), u"(absent)");
  EXPECT_TRUE(TIniFile(File).SectionExists(u"Connection"));
}

TEST_F(IniFilesTest, AMissingFileReadsEmptyAndAppearsAtTheFirstWrite) {
  TIniFile ini(File);
  EXPECT_EQ(ini.ReadString(u"Connection", u"ProviderName", u"none"), u"none");
  // Neither opening nor reading may create the file.
  EXPECT_FALSE(std::filesystem::exists(File.ToUtf8()));
  ini.WriteString(u"Connection", u"ProviderName", u"dbExpress");
  EXPECT_EQ(Text(), u"[Connection]\r\nProviderName=dbExpress\r\n");
}

TEST_F(IniFilesTest, WritesThatCouldNotReadBackAreRefusedAndChangeNothing) {
  TIniFile ini(File);
  // This gives the file known content, so that the check at the end can detect any change made by
  // a refused write.
  ini.WriteString(u"Connection", u"ConnectionString", u"x");
  struct Case {
    const char16_t* Section;
    const char16_t* Key;
    const char16_t* Value;
    const char* Message;  // %f stands for the file name
  };
  // Each name would come back as something else. Key=1 with value v would be written as Key=1=v
  // and read as Key with the value 1=v, a leading blank would be trimmed, and a leading semicolon
  // would make the line a comment. The line break in the last value would start a new section
  // called Other.
  const Case cases[] = {
      {u"Connection", u"Key=1", u"v", "'Key=1' cannot be a section or key name in the initialization file %f"},
      {u"Connection", u"", u"v", "'' cannot be a section or key name in the initialization file %f"},
      {u"Connection", u" Key", u"v", "' Key' cannot be a section or key name in the initialization file %f"},
      {u"Connection", u";Key", u"v", "';Key' cannot be a section or key name in the initialization file %f"},
      {u"Connection", u"[Key]", u"v", "'[Key]' cannot be a section or key name in the initialization file %f"},
      {u"", u"Key", u"v", "'' cannot be a section or key name in the initialization file %f"},
      {u"Two\nLines", u"Key", u"v", "'Two\nLines' cannot be a section or key name in the initialization file %f"},
      {u"Connection", u"ConnectionString", u"a\r\n[Other]",
       "The value of ConnectionString in the initialization file %f holds a line break"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.Key).ToUtf8());
    // The path differs in each run, so it is put into the expected message here.
    EXPECT_EQ(MessageOf<Sys::EIniFileException>([&] { ini.WriteString(c.Section, c.Key, c.Value); }),
              Sys::StringReplace(S(c.Message), u"%f", File));
  }
  // One comparison after the loop is enough, since a trace left by any of the refused writes would
  // still be in the file.
  EXPECT_EQ(Text(), u"[Connection]\r\nConnectionString=x\r\n");
}

}  // namespace
