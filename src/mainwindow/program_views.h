#pragma once
// The views of the dive log, as the program shows them: the built views and, for
// views still to come, their stand-ins. main() and the tests of the main window make
// their window from this one table, so the tests run the views the diver sees.
#include "navigation/view_form.h"

namespace tydra {

navigation::ViewTable ProgramViews();

}  // namespace tydra
