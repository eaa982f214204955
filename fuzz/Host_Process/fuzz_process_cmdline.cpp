// Command lines of arbitrary UTF-16 text split into a program's arguments: every argument
// lies inside the output, is terminated, and the argument list ends with a null entry. The
// first byte picks a small or a large output, so that lines that do not fit are met too. The
// arguments, written again for a command line, split back to themselves.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "Host/Process/HostProcess.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    u32 outBytes = data[0] & 1 ? 65536 : 1 + data[0] / 2;
    u32 maxArgs = data[0] & 2 ? 1024 : 1 + (data[0] >> 2 & 7);
    std::vector<wchar> line((size - 1) / 2 + 1);
    for (size_t i = 0; i + 1 < line.size(); i++) line[i] = (wchar)(data[1 + 2 * i] | data[2 + 2 * i] << 8);
    line.back() = 0;

    std::vector<char> out(outBytes);
    std::vector<char*> argv(maxArgs);
    u32 count = HostProcessSplitCommandLine(line.data(), out.data(), outBytes, argv.data(), maxArgs);
    if (count == 0) return 0;
    if (count >= maxArgs || argv[count] != nullptr) abort();
    const char* end = out.data() + outBytes;
    for (u32 i = 0; i < count; i++) {
        if (argv[i] < out.data() || argv[i] >= end) abort();
        if (!memchr(argv[i], 0, (size_t)(end - argv[i]))) abort();
    }
    if (outBytes < 65536 || maxArgs < 1024) return 0;
    std::vector<wchar> again = {'"', 'p', '"'};
    for (u32 i = 1; i < count; i++) {
        u32 n = HostProcessQuoteArgument(argv[i], nullptr, 0);
        again.push_back(' ');
        size_t at = again.size();
        again.resize(at + n + 1);
        if (HostProcessQuoteArgument(argv[i], again.data() + at, n + 1) != n) abort();
        again.pop_back();
    }
    again.push_back(0);
    std::vector<char> out2(outBytes * 2);
    std::vector<char*> argv2(maxArgs);
    if (HostProcessSplitCommandLine(again.data(), out2.data(), (u32)out2.size(), argv2.data(), maxArgs) != count)
        abort();
    for (u32 i = 1; i < count; i++)
        if (strcmp(argv[i], argv2[i]) != 0) abort();
    return 0;
}
