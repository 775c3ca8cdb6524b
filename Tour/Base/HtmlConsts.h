// The fixed pieces of the category pages' HTML text and the two pieces
// made from registrations: a category's table and a demonstration's row.
// Names, hints and descriptions are text, never markup: they are escaped
// on their way into the page.
#pragma once

#include "Sys.Strings.h"

namespace Sys {
class TStrings;
}

namespace Demo::HtmlConsts {

// The document start (document type, head with title and style sheet, the
// opening body tag), one entry per line.
void AddHeader(Sys::TStrings* Lines);
// The closing body and html tags.
void AddFooter(Sys::TStrings* Lines);

extern const char16_t* const MainHeading;
extern const char16_t* const SupplementaryHeading;
extern const char16_t* const SupplementaryNote;
// The link target before a demonstration's link text.
extern const char16_t* const LinkPrefix;

// Text as HTML character data ("<", ">", "&" and quotes as entities).
Sys::String HtmlText(const Sys::String& Text);

// With a Name: the table start (six lines), then, when Rows is not empty,
// Rows and the table end. Without a Name: the table end only.
void AddCategoryTable(const Sys::String& Name, const Sys::String& Rows, Sys::TStrings* Lines);
// A table row: the link LinkPrefix + LinkText captioned Name, then the
// description; ends with CR LF.
Sys::String FormatDemoRow(const Sys::String& LinkText, const Sys::String& Name, const Sys::String& Description);

}  // namespace Demo::HtmlConsts
