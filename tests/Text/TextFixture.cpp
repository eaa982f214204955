// Storage behind the text tests' fixture.
#include "Text/TextFixture.h"

MemFileStore& Store() {
    static MemFileStore store;
    return store;
}
