// The game's slider: the engine's slider drawn with the game's track and thumb pictures (the
// disabled pictures while the slider is disabled).
#include "Engine/Controls/Ctl.h"
#include "Ui/DlgDev.h"
#include "Ui/UiInt.h"

namespace {

// Names CtlSliderProc as the class base and takes over the painting of two parts: the track as a
// nine-slice, the thumb as one texture. The enabled state is read at each paint, and a change of
// it drops the models built so far.
enum : u32 {
    TRACK = 134729,
    TRACK_DISABLED = 205451,
    THUMB = 134730,
    THUMB_DISABLED = 205452,
    PART_TRACK = 1,
    PART_THUMB = 2,
};

}  // namespace

u32 UiSliderProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlSliderProc; break;
    case FR_MSG_PAINT: {
        const CtlDrawPartMsg* part = (const CtlDrawPartMsg*)in;
        bool enabled = FrIsEnabled(record->frame) != 0;
        if (part->part == PART_TRACK) {
            const u32 size[2] = {32, 16};
            FrAddNineSliceThirds(record->frame, part->rect, UiIdName(enabled ? TRACK : TRACK_DISABLED), size, 7, 0,
                                 part->layer, part->model);
            // A part painted here answers 1 and skips FrDefProc; a part that is neither track nor
            // thumb still goes there.
            return 1;
        }
        if (part->part == PART_THUMB) {
            const u32 size[2] = {32, 32}, origin[2] = {0, 0};
            FrAddTexture(record->frame, part->rect, UiIdName(enabled ? THUMB : THUMB_DISABLED), size, origin, size, 7,
                         0, part->layer, part->model);
            return 1;
        }
        break;
    }
    // Models already built hold the pictures of the former state, so they are cleared to have the
    // parts painted anew.
    case FR_MSG_ENABLED: FrClearModels(record->frame); break;
    case 73:
        if (out) *(CtlSliderMetrics*)out = CtlSliderMetrics{16.0f, 32.0f, 32.0f};
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
