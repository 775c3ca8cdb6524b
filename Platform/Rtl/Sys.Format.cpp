// Placeholder, replaced by the full implementation.
#include "Sys.Format.h"
