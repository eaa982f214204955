// Answers of the external-address service: the body found lies inside the answer, right
// after an opening tag and right before a closing one.
#include <stdlib.h>
#include <strings.h>

#include <string>

#include "Net/Diag/DiagInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::string answer((const char*)data, size);
    std::string body;
    if (!DiagHttpBody(answer, &body)) return 0;
    size_t at = answer.find(body);
    if (at == std::string::npos || body.size() > answer.size() - 13) abort();
    bool placed = false;
    for (size_t i = 6; i + body.size() + 7 <= answer.size() && !placed; i++)
        placed = strncasecmp(answer.c_str() + i - 6, "<body>", 6) == 0 && answer.compare(i, body.size(), body) == 0 &&
                 strncasecmp(answer.c_str() + i + body.size(), "</body>", 7) == 0;
    if (!placed) abort();
    return 0;
}
