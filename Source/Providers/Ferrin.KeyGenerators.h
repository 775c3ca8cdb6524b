// The statements of the key generators (IKeyGeneratorStatements of
// Ferrin.MetaData): written in a context's dialect, run through the context
// and read through its cursors. Its unit installs them at start-up.
#pragma once

namespace Ferrin {

void InitKeyGeneratorsUnit();
void FinalizeKeyGeneratorsUnit() noexcept;

}  // namespace Ferrin
