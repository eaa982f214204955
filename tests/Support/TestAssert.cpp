/*
 * Swaps in a throwing assertion handler while a catcher lives; there is one saved handler, so
 * catchers must not nest.
 */
#include "Support/TestAssert.h"

#include "Base/Rtl/EdError.h"

namespace {

void ThrowingHandler(const char* expression, const char* file, int line) {
    throw EdAssertion{expression ? expression : "", file ? file : "", line};
}

EdAssertHandler s_saved;

}  // namespace

EdAssertCatcher::EdAssertCatcher() { s_saved = EdSetAssertHandler(ThrowingHandler); }
EdAssertCatcher::~EdAssertCatcher() { EdSetAssertHandler(s_saved); }
