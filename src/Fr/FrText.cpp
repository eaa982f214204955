// Text styles and text slots: the process's table of styles, each frame's style index, and
// the pending decodes of coded strings whose text reaches the frame as message 54.
#include <unordered_map>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Fr/FrInt.h"
#include "Text/Text.h"

#undef FR_FAIL  // defined by each file with its own name
// Resolves style indexes to fonts and colours, and delivers decoded text to frames. FrSetText
// files a request under its frame and slot and hands it to the decoder, which reports back through
// Arrived. A request ends there, or is cancelled when newer text replaces it or its frame is
// destroyed.
#define FR_FAIL() EdAssertFail("", "FrText", __LINE__)

struct FrTextRequest {
    HFrame frame;
    u32 slot;
};

namespace {

const FrTextStyle kDefault{0, 0, 0xFFFFFFFFu, nullptr};

std::vector<FrTextStyle> g_styles;
// Pending requests by (frame, slot); one per key.
std::unordered_map<u64, FrTextRequest*> g_requests;

u64 TextKey(HFrame frame, u32 slot) { return ((u64)frame << 32) | slot; }

void Arrived(void* user, const wchar* text) {
    FrTextRequest* req = (FrTextRequest*)user;
    HFrame frame = req->frame;
    FrTextArrived rec{req->slot, text};
    auto it = g_requests.find(TextKey(frame, req->slot));
    // Removed before the message goes out, so a handler that sets new text in the same slot does
    // not cancel a finished request.
    if (it != g_requests.end() && it->second == req) g_requests.erase(it);
    delete req;
    if (FrIsValid(frame)) FrMsgSend(FrResolve(frame), FR_MSG_TEXT_ARRIVED, &rec, nullptr);
}

}  // namespace

void FrTextStyleRegister(u32 index, u32 fontId, u32 flags, const u8 colour[4], const wchar* name) {
    if (!colour || colour[3] == 0) FR_FAIL();
    // Skipped indexes are filled with the default, which has no name and so is never matched by
    // FrTextStyleFind.
    if (g_styles.size() <= index) g_styles.resize(index + 1, kDefault);
    // The first byte lands lowest: {0x10, 0x20, 0x30, 0xFF} becomes 0xFF302010.
    u32 argb = (u32)colour[0] | ((u32)colour[1] << 8) | ((u32)colour[2] << 16) | ((u32)colour[3] << 24);
    g_styles[index] = FrTextStyle{fontId, flags, argb, name};
}

FrTextStyle FrTextStyleGet(u32 index) {
    if (g_styles.empty()) return kDefault;
    // An index past the end uses the last style: with 3 styles, 9 reads entry 2. Entries with a
    // zero top byte are then passed over towards index 0.
    size_t i = index < g_styles.size() ? index : g_styles.size() - 1;
    while ((g_styles[i].colour >> 24) == 0) {
        if (i == 0) FR_FAIL();
        i--;
    }
    return g_styles[i];
}

i32 FrTextStyleFind(const wchar* name) {
    if (!name) FR_FAIL();
    for (size_t i = 0; i < g_styles.size(); i++)
        if (g_styles[i].name && StrCmpIW(g_styles[i].name, name) == 0) return (i32)i;
    return -1;
}

void FrTextStylesReset() { g_styles.clear(); }

void FrSetTextStyle(HFrame frame, u32 style) {
    if (!frame) FR_FAIL();
    FrameRecord* r = FrResolve(frame);
    // Stored before the message so its handler reads the new index. Existing children keep theirs.
    r->textStyle = style;
    FrMsgSend(r, FR_MSG_TEXT_STYLE, nullptr, nullptr);
}

u32 FrGetTextStyle(HFrame frame) { return FrResolve(frame)->textStyle; }

float FrGetFontLineHeight(u32 style) {
    if (style == 0xFFFFFFFFu) FR_FAIL();
    float h = 0;
    FrFontGet(FrTextStyleGet(style).fontId, nullptr, &h, nullptr);
    return h;
}

float FrGetTextLineHeight(HFrame frame) {
    if (!frame) FR_FAIL();
    return FrGetFontLineHeight(FrResolve(frame)->textStyle);
}

void FrSetText(HFrame frame, const wchar* coded, u32 slot) {
    if (!coded) FR_FAIL();
    FrTextRequest* req = new FrTextRequest{frame, slot};
    auto it = g_requests.find(TextKey(frame, slot));
    if (it != g_requests.end()) {
        // Cancelled before the delete, since the decoder was given this pointer.
        TextDecodeCancel(Arrived, it->second);
        delete it->second;
        g_requests.erase(it);
    }
    // Entered before decoding starts, so Arrived can find and remove it however soon it is called.
    g_requests[TextKey(frame, slot)] = req;
    // Texts reach frames from servers and files: one that is no well-formed coded string is
    // shown empty instead of being decoded.
    if (!TextIsValidCoded(coded)) {
        LogPrintf(2, "A text that is no coded string was shown empty");
        static const wchar kEmpty[] = {0};
        // Arrived deletes req, so it must not be used afterwards.
        Arrived(req, kEmpty);
        return;
    }
    TextDecodeString(coded, Arrived, req);
}

// Copies the parent's index once, so the parent must be linked first. The root starts at 0.
void FrTextPartCreated(FrameRecord* frame) { frame->textStyle = frame->rel.parent ? frame->rel.parent->textStyle : 0; }

void FrTextPartDestroyed(FrameRecord* frame) {
    // The map is keyed by frame and slot together, so finding every slot of one frame takes a full
    // sweep.
    for (auto it = g_requests.begin(); it != g_requests.end();) {
        if (it->second->frame != frame->handle) {
            ++it;
            continue;
        }
        TextDecodeCancel(Arrived, it->second);
        delete it->second;
        it = g_requests.erase(it);
    }
}
