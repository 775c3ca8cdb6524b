// The start-up and shut-down of every unit, in one explicit ordered list.
//
// main and the test main call InitializeUnits once before anything else and
// FinalizeUnits at the end; both are idempotent. Shut-down runs the list in
// reverse.
#pragma once

namespace Ferrin {

void InitializeUnits();
void FinalizeUnits();
bool UnitsInitialized() noexcept;

}  // namespace Ferrin
