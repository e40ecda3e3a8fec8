/*
 * Keeps the one NavState and builds the full-list statement from DiveSortOrder; a DiveListSQL
 * still in another order therefore counts as a query.
 */
#include "navigation/nav_state.h"

namespace MDI_Module {

NavState& Nav() {
    static NavState state;
    return state;
}

void ResetNav() { Nav() = NavState{}; }

SqlStatement FullDiveListSQL() {
    return {QStringLiteral("SELECT * FROM DIVEDATA ORDER BY ") + Nav().DiveSortOrder, {}};
}

bool IsQueryApplied() {
    const SqlStatement full = FullDiveListSQL();
    return Nav().DiveListSQL.sql != full.sql || !Nav().DiveListSQL.params.isEmpty();
}

}  // namespace MDI_Module
