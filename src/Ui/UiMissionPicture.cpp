// The mission picture control and the re-authentication box.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "MsCli/MsCli.h"
#include "Net/Dn/Dn.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiCtlSmall.h"
#include "Ui/UiError.h"
#include "Ui/UiInt.h"

namespace {

// Shows the picture of a map in an image child, and separately runs a small box whose button opens
// an authentication prompt. The picture side keeps no record: creation and later requests both end
// in SetPicture, which turns a map number into a material and sends it to the image. The box keeps
// a heap record in its frame's param slot from creation to destruction, and its button stays
// disabled from a press until the prompt reports back.
const char kUiMissionPictureSrc[] = "UiMissionPicture";

enum : u32 {
    NO_MAP = 877,
    DEFAULT_PICTURE = 164483,
    MAP_WORD_PICTURE = 26,
};

// Map 0 means the default picture, and a table entry with file id 0 falls back to a plain colour.
// A missing image, a map past the table or a failed material returns early and leaves the image as
// it was.
void SetPicture(HFrame frame, u32 map) {
    HFrame image = FrGetChild(frame, 0);
    if (!image) return;
    u32 fileId = DEFAULT_PICTURE;
    if (map) {
        if (map >= CONST_MAP_COUNT) {
            LogPrintf(1, "UiMissionPicture: map %u out of range", map);
            return;
        }
        fileId = ConstMissionGet(map)->values[MAP_WORD_PICTURE];
    }
    HGrMaterial material = nullptr;
    if (fileId) {
        DnApiQueueFiles(1, &fileId, 16);
        material = CtlDraw().loadMaterial(UiIdName(fileId), 0, 7, 402, 992);
    } else {
        material = CtlDraw().buildColorMaterial(0xFFFF00FFu, 0);
    }
    if (!material) return;
    CtlImgSetImageMsg msg{material, 1.0f, 1.0f, 0.0f, 0.0f, 256.0f, 256.0f};
    FrSendMsg(image, 72, &msg, nullptr);
    HandleClose(material);
}

}  // namespace

u32 UiMissionPictureProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        // NO_MAP differs from 0: with it the image stays unset until a later request, while 0
        // loads the default picture.
        u32 map = in ? (u32) * (const uintptr_t*)in : NO_MAP;
        HFrame image = FrCreate(frame, 128, 0, CtlImgProc, 0, nullptr);
        FrSetZOrder(image, 1);
        if (!FrTestStyle(frame, 8192)) {
            HFrame text = FrCreate(frame, 0xA4080, 1, CtlTextProc, (uintptr_t)TextFromId(691), nullptr);
            FrSetTextStyle(text, 8);
        }
        if (map != NO_MAP) SetPicture(frame, map);
        FrSetMouseFlags(frame, 0, 0xFFFFFFFFu);
        break;
    }
    // Here the map number is the pointer value itself, whereas creation receives a pointer to it.
    case FR_MSG_FIRST_REQUEST: SetPicture(frame, (u32)(uintptr_t)in); return 1;
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        for (u32 id : {0u, 1u})
            if (HFrame c = FrGetChild(frame, id)) FrSetRectAnchored(c, FrPoint{0, 0}, FrSize{size[0], size[1]});
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

namespace {

struct Reauth {
    HFrame frame;
};

}  // namespace

u32 UiReauthProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    Reauth* r = record->param ? (Reauth*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CREATE:
        // The slot has to be empty, since storing a second record would lose the pointer to the
        // first.
        if (r) {
            EdAssertFail("controller", kUiMissionPictureSrc, ED_LINE(98));
            break;
        }
        r = new (MemAlloc(sizeof(Reauth), 0, kUiMissionPictureSrc, ED_LINE(101))) Reauth{frame};
        *record->param = (uintptr_t)r;
        FrCreate(frame, 0x324000, 0, UiCtlBtnProc, (uintptr_t)TextFromId(485), nullptr);
        FrCreate(frame, 0x24000, 1, CtlTextProc, (uintptr_t)TextFromId(484), nullptr);
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->code != 6) break;
        if (n->childId == 0) {
            FrEnable(FrGetChild(frame, 0), 0);
            // Child id 2 has to be free before the new prompt takes it.
            if (HFrame old = FrGetChild(frame, 2)) FrDestroy(old);
            UiAuthPromptCreate(frame, 2);
        } else if (n->childId == 2) {
            FrEnable(FrGetChild(frame, 0), 1);
        }
        break;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        float w = size[0], h = size[1];
        // Measured from the top: the text at 0.45 of the height, the button at 0.25.
        if (HFrame text = FrGetChild(frame, 1))
            FrSetRectAnchored(text, FrPoint{0.125f * w, h - 0.45f * h - 0.5f * h}, FrSize{0.75f * w, 0.5f * h});
        if (HFrame button = FrGetChild(frame, 0)) {
            FrSize s{0, 0};
            FrGetPreferredSize(&s, button);
            // y counts up from the bottom edge, so the button's own height is subtracted too: in a
            // box 400 high, a button 40 high gets y = 400 - 100 - 40 = 260, and its top lies 100
            // below the box's top.
            FrSetRectAnchored(button, FrPoint{(w - s.w) / 2, h - 0.25f * h - s.h}, s);
        }
        break;
    }
    case FR_MSG_DESTROY:
        if (!r) {
            EdAssertFail("controller", kUiMissionPictureSrc, ED_LINE(132));
            break;
        }
        MemFree(r);
        *record->param = 0;
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}
