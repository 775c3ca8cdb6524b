// The XML writer's error, which reaches an application through a data
// set's XML export (TFRMemDataSet::SaveToXML): a character that XML cannot
// carry, or a write out of the writer's order. The writer itself is
// internal (Ferrin.Common.VexXml.h).
#pragma once

#include "Sys.Exceptions.h"

namespace Ferrin {

class XmlException : public Sys::Exception {
  SYS_CLASS(XmlException, Sys::Exception)
 public:
  using Sys::Exception::Exception;
};

}  // namespace Ferrin
