// Storage behind the text tests' fixture.
#include "Text/TextFixture.h"

MemFileStore& Store() {
    static MemFileStore store;
    return store;
}

std::vector<std::string>& Logged() {
    static std::vector<std::string> lines;
    return lines;
}
