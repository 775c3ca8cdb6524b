// The category pages' HTML pieces: document start and end, headings, the
// category table and the demonstration row.
#include "HtmlConsts.h"

#include "Sys.Classes.h"

namespace Demo::HtmlConsts {

namespace {

// Neighbouring literals without a comma between them form one entry, as in the body rule, so a
// comma decides where a line of the page ends. The last entry leaves body and html open for
// AddFooter.
const char16_t* const HeaderLines[] = {
    u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">",
    u"<html>",
    u"<head>",
    u"<title>Ferrin Demo</title>",
    u"<style type=\"text/css\">",
    u"body { margin: 5px 5px 5px 5px; padding: 0px; background: #ffffff; color: #000000; "
    u"font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 70%; width: 100%; }",
    u"p { margin: .5em 0em .5em 0em; }",
    u"ol, ul { margin-top: .5em; }",
    u"li { margin-bottom: .5em; }",
    u"ul p, ol p, dl p { margin-left: 0em; }",
    u"blockquote.dxOverload { margin: .5em 1.5em .5em 1.5em; }",
    u"h1, h2, h3, h4 { font-family: Verdana, Arial, Helvetica, sans-serif; margin-bottom: .4em; margin-top: 1em; "
    u"font-weight: bold; }",
    u"h1 { font-size: 120%; margin-top: 0em; }",
    u"h2 { font-size: 130%; }",
    u"h3 { font-size: 115%; }",
    u"h4 { font-size: 100%; }",
    u".dxH1, .dxH2, .dxH3, .dxH4 { margin-left: -18px; }",
    u"A { color: #0000FF; }",
    u"A:link { color: #0000FF; }",
    u"A:active { color: #000080; }",
    u"A:visited { color: #800080; }",
    u"A:hover { color: #FF0000; }",
    u"pre { font-family: \"Courier New\"; font-size: 9pt; color: #000060; margin-top: 0px; }",
    u"code, p.example, p.sourcecode, table.sourcecode, tr.sourcecode, td.sourcecode "
    u"{ font-family: \"Courier New\"; font-size: 9pt; color: #000060; }",
    u"table.filtereditemlisttable, table.xmldoctable { width: 95%; margin-top: .6em; margin-left: .6em; "
    u"margin-bottom: .3em; border-width: 1px 1px 0px 0px; border-style: solid; border-color: #999999; "
    u"background-color: #999999; font-size: 100%; border-collapse: collapse; }",
    u"table.filtereditemlisttable th, table.filtereditemlisttable td, table.xmldoctable th, table.xmldoctable td "
    u"{ border-width: 0px 0px 1px 1px; border-style: solid; border-color: #999999; padding: 4px 6px; "
    u"text-align: left; vertical-align: top; }",
    u"table.filtereditemlisttable th, table.xmldoctable th { background: #cccccc; vertical-align: bottom; }",
    u"table.filtereditemlisttable td, table.xmldoctable td { background: #ffffff; vertical-align: top; }",
    u"</style>",
    u"</head>",
    u"<body>",
};

}  // namespace

const char16_t* const MainHeading = u"<h3 class=\"dxH3\" style=\"text-align:center\">Main Demo Projects</h3>";
// The tags are part of the text, so passing it through HtmlText would show them on the page.
const char16_t* const SupplementaryHeading =
    u"<h3 class=\"dxH3\" style=\"text-align:center\"><br>Supplementary Demo Projects</h3>";
const char16_t* const SupplementaryNote =
    u"<p style=\"text-align:center\"><b>Note, the demo projects listed below are separate projects. "
    u"This project contains only their descriptions and links to their folders.</b></p>";
// Three characters, x:\, since the backslash is doubled only for the literal.
const char16_t* const LinkPrefix = u"x:\\";

// Has to run before the page's content is added to Lines, and AddFooter after it, because both
// append.
void AddHeader(Sys::TStrings* Lines) {
  for (const char16_t* line : HeaderLines) Lines->Add(line);
}

void AddFooter(Sys::TStrings* Lines) {
  Lines->Add(u"</body>");
  Lines->Add(u"</html>");
}

// Goes through the text once, so the ampersand of an entity just written is not escaped again: a<b
// & c becomes a&lt;b &amp; c. Text that is already escaped would be escaped twice, so each piece
// must pass through here exactly once.
Sys::String HtmlText(const Sys::String& Text) {
  std::u16string out;
  out.reserve(static_cast<std::size_t>(Text.Length()));
  for (char16_t c : Text.View()) {
    switch (c) {
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'&': out += u"&amp;"; break;
      case u'"': out += u"&quot;"; break;
      // The numeric form is used because HTML 4, the page's document type, does not define &apos;.
      case u'\'': out += u"&#39;"; break;
      default: out += c;
    }
  }
  return Sys::String(out);
}

void AddCategoryTable(const Sys::String& Name, const Sys::String& Rows, Sys::TStrings* Lines) {
  const Sys::String tableEnd = u"</table>";
  // Closes a table begun by an earlier call with a Name but no Rows; the caller adds the rows to
  // Lines between the two calls.
  if (Name.IsEmpty()) {
    Lines->Add(tableEnd);
    return;
  }
  Lines->Add(u"<p><b><div style=\"padding-top:10px\">" + HtmlText(Name) + u"</div></b></p>");
  Lines->Add(u"<table class=\"xmldoctable\" cellspacing=\"0\">");
  Lines->Add(u"<tr>");
  Lines->Add(u"<th width=\"150\">Demo</th>");
  Lines->Add(u"<th>Description</th>");
  Lines->Add(u"</tr>");
  // With Rows empty the table stays open after its heading row, and a later call with an empty
  // Name must close it. Rows goes in unescaped, so it has to be finished markup such as the
  // results of FormatDemoRow.
  if (!Rows.IsEmpty()) {
    Lines->Add(Rows);
    Lines->Add(tableEnd);
  }
}

Sys::String FormatDemoRow(const Sys::String& LinkText, const Sys::String& Name, const Sys::String& Description) {
  // Prefix and link text are escaped together, as the target stands inside a quoted attribute: the
  // link text A&B gives href="x:\A&amp;B". The line end lets a caller join several rows into one
  // string for AddCategoryTable and still keep a row per line.
  return u"<tr height=\"23\"><td><b><a href=\"" + HtmlText(Sys::String(LinkPrefix) + LinkText) + u"\">" +
         HtmlText(Name) + u"</a></b></td><td class=\"xmldoctable\">" + HtmlText(Description) + u"</td></tr>\r\n";
}

}  // namespace Demo::HtmlConsts
