// Loads arbitrary bytes as a sound script file the way the sound cache does, and runs the
// script until it ends (or for a bounded number of runs). Sounds and music it asks for go to
// the null device.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "Base/Rtl/Riff.h"
#include "Snd/SndInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
    memcpy(copy, data, size);
    if (RiffGetKind((u32)size, copy) == 8) {
        HRiff riff = RiffOpen(RIFF_FLAG_CALLER_BUFFER, (u32)size, copy);
        if (riff) {
            HSndScriptCode code = SndScriptLoad(u"C:\\sounds\\fuzz.bin", riff);
            HandleClose(riff);
            if (code) {
                const float at[3] = {0, 0, 0};
                HSndScriptContext context = SndScriptCreateContext(code, at, 1.0f, 0x8001A000u);
                for (int run = 0; run < 50 && SndScriptRun(context) != 0; run++) {
                }
                u32 preset;
                SndScriptTakeZoneMark(context, &preset);
                HandleClose(context);
                HandleClose(code);
            }
        }
    }
    SndShutdown();
    free(copy);
    return 0;
}
