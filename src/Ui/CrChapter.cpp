// The creation's chapter page: one card per chapter; chapters the account does not own are
// greyed and open an advertisement for the chapter instead of being chosen.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"
#include "Ui/CharCreate.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/CrInt.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiInt.h"

namespace {

const char kCrChapterSrc[] = "CrChapter";

// Pictures and advertisements are numbered consecutively by chapter, so chapter 3 uses 164447 and
// 164450. Chapters count from 1, while cards and their messages count from 0.
enum : u32 {
    ID_CARDS = 0,
    ID_ADVERT = 1,
    CHAPTERS = 3,
    NOTICE_CAMPAIGNS = 0x10000006,
    // This build's art: the chapters' card pictures and advertisements.
    TEX_CHAPTER_FIRST = 164445,
    TEX_ADVERT_FIRST = 164448,
    // The advertisement's children.
    AD_COMING_SOON = 0,
    AD_IMAGE = 1,
    AD_OK = 2,
    AD_URL = 3,
    AD_URL_LINK = 11,
};

u32 ChapterPicture(u32 chapter) {
    // A chapter outside 1 to 3 is reported and gets the first picture, so the caller still has a
    // valid id to load.
    if (chapter < 1 || chapter > CHAPTERS) {
        EdAssertFail("chapter 1-3", kCrChapterSrc, ED_LINE(40));
        return TEX_CHAPTER_FIRST;
    }
    return TEX_CHAPTER_FIRST + chapter - 1;
}

// A card's material: the chapter's picture, greyed and darkened when the account lacks it (a
// private copy of the texture, so that the shared one keeps its colours).
HGrMaterial CardMaterial(u32 chapter, bool available) {
    HGrTexture texture = GrTextureLoad(UiIdName(ChapterPicture(chapter)), 112);
    if (!texture) return nullptr;
    if (!available) GrTextureAdjustColor(texture, 0, 1, 0, 0.3f, 0.8f);
    HGrMaterial material = CrTextureMaterial(texture);
    // The texture handle is closed once the material has been made from it. The caller gets the
    // material and has to close it, or gets null when the picture did not load.
    HandleClose(texture);
    return material;
}

class CrChapterAd : public CtlVirtualInstance {
public:
    static void OnClassQuery(FrClassInfo* info) { *info->style |= 0x30; }

    void OnCreate(void* in) override {
        // The creation data is the card's index, counted from 0, so 1 is added to get the chapter.
        // Without data the advertisement is for chapter 1.
        u32 chapter = (in ? (u32) * (const uintptr_t*)in : 0) + 1;
        HFrame image = FrCreate(frame, 128, AD_IMAGE, CtlImgProc, 0, u"Image");
        // An index that matches no chapter leaves the image empty; the text, the link and the
        // button are still made, so the window can be closed.
        if (chapter >= 1 && chapter <= CHAPTERS) {
            if (HGrMaterial material = CrPictureMaterial(TEX_ADVERT_FIRST + chapter - 1, 0)) {
                const FrSize size{1024, 512};
                const float scale[2] = {1, 0.7802734f}, offset[2] = {0, 0};
                CtlImgSetImage(image, material, &size, scale, offset);
                HandleClose(material);
            }
        }
        FrCreate(frame, 0x26000, AD_OK, UiCtlBtnProc, (uintptr_t)TextFromId(23), u"Ok");
        HFrame soon = FrCreate(frame, 0x4000, AD_COMING_SOON, CtlTextProc, (uintptr_t)TextFromId(181), u"ComingSoon");
        u32 white = 0xFFFFFFFF;
        FrSendMsg(soon, 74, &white, nullptr);
        CtlSendMsg75Param(soon, 8);
        FrSetZOrder(soon, 1);
        HFrame url = FrCreate(frame, 0, AD_URL, UiCtlUrlProc, AD_URL_LINK, u"Url");
        FrSetZOrder(url, 1);
        FrApplyLayout(frame, u"CharCreate-Advertisement");
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // This destroys the instance's own frame, so it has to remain the last thing done here.
        if (n && n->childId == AD_OK && n->code == 6) FrDestroy(frame);
    }
};

u32 CrChapterAdProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<CrChapterAd>(record, in, out);
}

class CrChapterPage : public CtlVirtualInstance {
public:
    CrContext* context = nullptr;

    HFrame Cards() const { return FrGetChild(frame, ID_CARDS); }

    // Bit n of the mask stands for chapter n, and bit 0 is not looked at. PvP characters have a
    // mask of their own; without a context the ordinary one is used.
    u32 Mask() const { return context && CrContextIsPvp(context) ? MsCliGetPvpCampaignMask() : MsCliGetCampaignMask(); }

    void Build() {
        // The new cards take the same child id, so the old ones must go first. Building again from
        // nothing also spares updating single cards when the campaigns change.
        if (HFrame old = Cards()) FrDestroy(old);
        const UiCardSelectParam param{0.5f, 0.5f, 0.0f, 0.5f, 1.0f, 5};
        HFrame cards = FrCreate(frame, 128, ID_CARDS, UiCardSelectProc, (uintptr_t)&param, nullptr);
        if (!cards) return;
        CtlSendMsg75Param(cards, 9);
        const u32 mask = Mask();
        u32 last = 0;
        for (u32 chapter = 1; chapter <= CHAPTERS; chapter++) {
            const bool available = (mask >> chapter) & 1;
            // Ends as the index of the highest chapter the account has. With chapters 1 and 3
            // (mask bits 1 and 3) it is 2; with none it stays 0, the first card.
            if (available) last = chapter - 1;
            HGrMaterial material = CardMaterial(chapter, available);
            UiCardSelectAdd add{available ? 1u : 0u, material, 0, 0, 1, 1};
            FrSendMsg(cards, 70, &add, nullptr);
            // The page's own handle is given up after the card was added. It is null when the
            // picture did not load; the card is added all the same.
            HandleCloseSafe(material);
            UiCardSelectCaption caption{chapter - 1, 0, 0, TextFromId(ConstChapterGetTextA(chapter))};
            FrSendMsg(cards, 79, &caption, nullptr);
        }
        FrSendMsg(cards, 77, (void*)(uintptr_t)last, nullptr);
        // Keeps the context in step with the card just selected. A rebuild does this too, so it
        // replaces a choice made earlier.
        if (context) CrContextSetChapter(context, last + 1);
    }

    void OnCreate(void* in) override {
        context = in ? *(CrContext* const*)in : nullptr;
        Build();
        FrRegisterNotice(frame, NOTICE_CAMPAIGNS);
    }

    void OnShow(void* in) override {
        if ((u32)(uintptr_t)in)
            if (HFrame cards = Cards()) FrSendMsg(cards, 76, nullptr, nullptr);
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || n->childId != ID_CARDS || !context) return;
        if (n->code == 7 && n->in) {
            const UiCardSelectNotice* c = (const UiCardSelectNotice*)n->in;
            // The index is unsigned, so this one test also catches -1, the value for no card.
            if (c->index >= CHAPTERS) {
                EdAssertFail("index != -1", kCrChapterSrc, ED_LINE(140));
                return;
            }
            CrContextSetChapter(context, c->index + 1);
            // The choice is stored before the parent is told, so the parent finds the new chapter
            // in the context.
            if (c->value) FrNotifyParent(frame, 6, nullptr, nullptr);
        } else if (n->code == 8) {
            // At most one advertisement is open: an earlier one is removed before its id is used
            // again. Here n->in is the card's index itself, not a pointer to a record as with code
            // 7.
            if (HFrame old = FrGetChild(frame, ID_ADVERT)) FrDestroy(old);
            FrCreate(frame, 0, ID_ADVERT, CrChapterAdProc, (uintptr_t)n->in, u"Advertisement");
            FrApplyLayout(frame, u"CharCreate-Chapter");
        }
    }

    static bool HookMessage(u32 m) { return m == NOTICE_CAMPAIGNS; }
    i64 OnHook(const FrMsgRecord*, void*, void*) {
        // The campaigns notice is the one message let through by HookMessage, so no test of the
        // message is needed. Another message added there would also rebuild the cards.
        Build();
        return 0;
    }
};

}  // namespace

u32 CrChapterProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<CrChapterPage>(record, in, out);
}
