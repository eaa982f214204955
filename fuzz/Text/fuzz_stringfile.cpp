// The string-file reader and decoder over arbitrary bytes: the input is the content of one
// string file (after a small header of settings); every string of it is requested with
// numeric, text and nested parameters in the chosen language, with and without a key,
// and the file is then read as a load reads it. The input is also tried as server text
// (coded-string check, conversion and rendering).
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "Base/Rtl/Prop.h"
#include "Text/Text.h"
#include "Text/TextInternal.h"

namespace {

const wchar g_name[] = {256, 256, 0};  // archive file 1 (there is no archive: never opened)

void Request(u32) {}
void Done(void* user, const wchar* text) {
    size_t n = 0;
    while (text[n]) n++;
    *(size_t*)user += n + 1;
}
const CodedString* Resolve(u32 number) { return number & 1 ? TextFormat(number % 16, 7u, u"Ayla", 0u) : nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) return 0;
    u32 language = data[0] % 6;
    u32 female = data[1] & 1;
    u32 key = (u32)data[2] | (u32)data[3] << 8 | (u32)data[4] << 16 | (u32)data[5] << 24;
    u32 number = (u32)data[6] | (u32)data[7] << 8 | (u32)data[8] << 16;
    u32 pick = data[9];

    PropContext* saved = PropGetThreadContext();
    PropContext* ctx = PropContextCreate(0);
    PropSetThreadContext(ctx);
    TextCacheSetCallback(Request, 16);
    const wchar* names[1] = {g_name};
    TextCacheSetFiles(language, 1, names);
    TextSetLanguage(language);
    TextSetPlayerFemale(female);

    size_t sink = 0;
    for (u32 id = 0; id < 16; id++) {
        const CodedString* nested = TextFormat((id + 1) % 16, 1u, number, 0u);
        TextDecodeString(TextFormat(id, 1u, number, 2u, 1u, 7u, u"x[y]\\z", 10u, nested, 0u), Done, &sink);
        if (key) {
            TextArray keyed;
            TextEncodeValue(&keyed, id);
            TextEncodeValue(&keyed, key | 0x80000000u);
            keyed.Add(0);
            TextDecodeString(keyed.data, Done, &sink);
        }
        TextBufferRecycle();
    }
    // The file's content arrives: its strings reach the requests waiting for them.
    TextFileLoadBytes(TextGetContext(), language, 0, data + 10, (u32)(size - 10));
    // The same bytes as server text.
    std::vector<wchar> words((size - 10) / 2 + 1);
    memcpy(words.data(), data + 10, (size - 10) / 2 * 2);
    words.back() = 0;
    if (TextIsValidCoded(words.data())) {
        const CodedString* s = TextParseReceived(words.data(), 13, 15, pick & 1 ? Resolve : nullptr);
        TextDecodeString(s, Done, &sink);
    }
    TextTick(pick * 1000);
    TextBufferRecycle();

    PropSetThreadContext(saved);
    PropContextDestroy(ctx);
    return 0;
}
