/*
 * Keeps one replaceable source in a function-local static, which is constructed on first use, and
 * calls it for each request.
 */
#include "common/current_dive_facts.h"

namespace Global_Functions {

namespace {
CurrentDiveFactsSource& Source() {
    static CurrentDiveFactsSource source;
    return source;
}
}  // namespace

void SetCurrentDiveFactsSource(CurrentDiveFactsSource source) { Source() = std::move(source); }

CurrentDiveFacts CurrentDiveNow() { return Source() ? Source()() : CurrentDiveFacts{}; }

}  // namespace Global_Functions
