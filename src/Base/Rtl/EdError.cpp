// The assertion entry.
#include "Base/Rtl/EdError.h"

#include <cstdio>
#include <cstdlib>

static void EdProductionAssert(const char* expression, const char* file, int line) {
    fprintf(stderr, "Assertion: %s\n%s(%d)\n", expression, file, line);
    exit(1);
}

static EdAssertHandler s_handler = EdProductionAssert;

EdAssertHandler EdSetAssertHandler(EdAssertHandler handler) {
    EdAssertHandler old = s_handler;
    s_handler = handler ? handler : EdProductionAssert;
    return old;
}

void EdAssertFail(const char* expression, const char* file, int line) {
    if (!expression) expression = "";
    if (!file) file = "EdError";
    s_handler(expression, file, line);
    abort();
}
