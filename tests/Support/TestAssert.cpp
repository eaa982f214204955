#include "Support/TestAssert.h"

#include "Base/Rtl/EdError.h"

static void ThrowingHandler(const char* expression, const char* file, int line) {
    throw EdAssertion{expression ? expression : "", file ? file : "", line};
}

static EdAssertHandler s_saved;

EdAssertCatcher::EdAssertCatcher() { s_saved = EdSetAssertHandler(ThrowingHandler); }
EdAssertCatcher::~EdAssertCatcher() { EdSetAssertHandler(s_saved); }
