// Sound files of arbitrary bytes on the decode thread, as the sound engine starts them: an
// optional "AMP" trim header, then MP3 frames. Each input is decoded whole into a buffer
// (trimmed by the header's counts) and started as a looping stream, on the mute device.
// The thread is stopped after each input, which deletes every task. Nothing may crash, read
// past the data or the decoded sound, or leak.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "Exe/Exe.h"
#include "Snd/Snd.h"
#include "Snd/SndDevice.h"
#include "Snd/SndInternal.h"

namespace {

// Polls until the task is ready (at most about two seconds); the device sound it hands over
// is released.
void Finish(HDecodeTask task) {
    SndDeviceSound sound = 0;
    u32 bytes = 0;
    SndFormat format;
    for (int i = 0; i < 20000 && task; i++) {
        if (SndDecodePoll(&task, &sound, &bytes, &format)) break;
        usleep(100);
    }
    if (sound) {
        // A decoded sound holds whole 16-bit sample values (the trims count values).
        if (bytes % 2) abort();
        SndGetDevice()->ReleaseSound(sound);
    }
    if (task) HandleClose(task);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    SndSetOutputDevice(3);
    SndInit(1);
    if (SndGetDevice() != MuteDeviceInstance()) abort();
    atexit(SndShutdown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    // An exact-size copy, so that a read past the end is reported.
    uint8_t* copy = (uint8_t*)malloc(size);
    memcpy(copy, data, size);
    SndDecodeShouldStream(copy, (u32)size, SND_LOOP);
    Finish(SndDecodeStart(nullptr, copy, (u32)size, 0, nullptr));
    // A stream of a short sound loops through its data many times to fill its buffer: one
    // input in four loops.
    Finish(SndDecodeStart(nullptr, copy, (u32)size, SND_STREAMED | (size % 4 == 1 ? SND_LOOP : 0), nullptr));
    SndDecodeStopThread();
    SndDecodeStartThread();
    free(copy);
    return 0;
}
