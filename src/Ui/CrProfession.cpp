// The creation's profession page: a card per profession of the chosen chapter with the
// profession's name and description. A picked card asks the server to turn the preview
// character into that profession; the texts follow the profession the server confirms.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "Text/Text.h"
#include "Ui/CharCreate.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/CrInt.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiInt.h"

namespace {

// Build creates the card selector and, in the same pass, the professions array that maps a card's
// index back to its profession. OnNotify uses that map to send the picked profession to the
// context as a request. The name and description change only in RefreshTexts, which reads the
// profession back from the context. OnHook decides which of the two parts to redo for each notice.
const char kCrProfessionSrc[] = "CrProfession";

enum : u32 {
    ID_CARDS = 0,
    ID_DESCRIPTION = 1,
    ID_NAME = 2,
    // This build's art: the professions' card pictures, by profession 1-10 (clear of the
    // chapter cards before them and of the appearance and height pages' art, 164455-164459).
    TEX_PROFESSION_FIRST = 164484,
};

const float kDescriptionY = 68;
// Indexed by profession, 0 to 10. Entry 0 has no description, so RefreshTexts shows the plain name
// there.
const u32 kDescriptions[11] = {0, 425, 428, 429, 430, 431, 432, 426, 427, 31546, 31547};

class CrProfessionPage : public CtlVirtualInstance {
public:
    CrContext* context = nullptr;
    // Entry i is the profession on card i; the cards and this array must be rebuilt together.
    Array<u32> professions;

    HFrame Cards() const { return FrGetChild(frame, ID_CARDS); }

    void Build() {
        // The old selector must go first, since the new one takes the same child id.
        if (HFrame old = Cards()) FrDestroy(old);
        const u32 chapter = context ? CrContextGetChapter(context) : 0;
        const UiCardSelectParam param{0.33296212f, 1.3f, 0.0f, 0.988989f, 1.0f, chapter == 1 ? 8u : 10u};
        HFrame cards = FrCreate(frame, 128, ID_CARDS, UiCardSelectProc, (uintptr_t)&param, nullptr);
        // Emptied before the early return, so no index from the previous cards survives a failed
        // build.
        professions.Truncate(0);
        if (!cards || !context) return;
        CtlSendMsg75Param(cards, 9);
        for (u32 p = 1; p <= 10; p++) {
            if (!CrContextProfessionAllowed(context, p)) continue;
            // Taken before Add, so it equals the card's position. Professions that are not allowed
            // leave no gap: if 1, 3 and 5 are allowed, 3 gets index 1.
            const u32 index = professions.count;
            professions.Add(p);
            // Profession 3 uses picture 164486. A picture that does not load gives a null
            // material, yet the card is still added so that the indices stay aligned.
            HGrMaterial material = CrPictureMaterial(TEX_PROFESSION_FIRST + p - 1, 0);
            UiCardSelectAdd add{1, material, 0, 0, 0.8984375f, 0.876953125f};
            FrSendMsg(cards, 70, &add, nullptr);
            HandleCloseSafe(material);
            UiCardSelectCaption caption{index, 1, 0, TextFromId(ConstCharProfessionTextD(p))};
            FrSendMsg(cards, 79, &caption, nullptr);
            // Profession 1 is visited first, so when it is allowed its index is 0.
            if (p == 1) FrSendMsg(cards, 77, (void*)(uintptr_t)index, nullptr);
        }
    }

    void RefreshTexts() {
        if (!context) return;
        u32 p = CrContextGetProfession(context);
        // Keeps the lookup within the eleven entries of kDescriptions.
        if (p > 10) p = 0;
        const CodedString* name = TextFromId(ConstCharProfessionNameId(p));
        if (HFrame f = FrGetChild(frame, ID_NAME)) CtlTextSetText(f, name);
        // The description text takes the profession's name as an argument.
        if (HFrame f = FrGetChild(frame, ID_DESCRIPTION))
            CtlTextSetText(f, kDescriptions[p] ? TextFormat(kDescriptions[p], 10u, name, 0u) : name);
    }

    // The name control is shown only for languages 1, 6, 7 and 8, and hidden for the rest.
    void ApplyLanguage(u32 language) {
        const bool named = language == 1 || language == 6 || language == 7 || language == 8;
        if (HFrame f = FrGetChild(frame, ID_NAME)) FrShow(f, named ? 1 : 0);
    }

    void OnCreate(void* in) override {
        context = in ? *(CrContext* const*)in : nullptr;
        // Set before Build, which makes the first additions to the array.
        professions.growStep = 64;
        HFrame description = FrCreate(frame, 0x24100, ID_DESCRIPTION, CtlTextProc, 0, u"Description");
        FrPushProc(description, UiCtlTipProc, 0);
        HFrame name = FrCreate(frame, 0x24000, ID_NAME, CtlTextProc, 0, u"Name");
        FrPushProc(name, UiCtlTipProc, 0);
        CtlSendMsg75Param(name, 8);
        Build();
        // Needs the name and description frames created above, as it finds them by child id.
        RefreshTexts();
        FrApplyLayout(frame, u"CharCreate-Profession");
        ApplyLanguage(TextGetLanguage());
        FrRegisterNotice(frame, CR_NOTICE_CHAPTER_CHANGED);
        FrRegisterNotice(frame, CR_NOTICE_SEX_CHANGED);
        FrRegisterNotice(frame, CR_NOTICE_PROFESSION_CHANGED);
        FrRegisterNotice(frame, FR_NOTICE_LANGUAGE);
    }

    void OnDestroy() override { professions.FreeStorage(); }

    void OnDisplayChanged(void* in) override {
        if (in) ApplyLanguage(*(const u32*)in);
    }

    void OnShow(void* in) override {
        if ((u32)(uintptr_t)in)
            if (HFrame cards = Cards()) FrSendMsg(cards, 76, nullptr, nullptr);
    }

    void OnNotify(void* in) override {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n || n->childId != ID_CARDS || n->code != 7 || !n->in || !context) return;
        const UiCardSelectNotice* c = (const UiCardSelectNotice*)n->in;
        // The index comes from the selector, so it is checked against the array before the lookup.
        if (c->index >= professions.count) {
            EdAssertFail("index < count", kCrProfessionSrc, ED_LINE(120));
            return;
        }
        // Only a request: the texts stay as they are until CR_NOTICE_PROFESSION_CHANGED arrives.
        CrContextRequestProfession(context, professions.data[c->index]);
        if (c->value) FrNotifyParent(frame, 6, nullptr, nullptr);
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        HFrame description = FrGetChild(frame, ID_DESCRIPTION);
        if (!size || !description) return;
        FrSize wanted{};
        // The description is measured at half the page's width and then centred by its actual
        // width: on an 800 wide page a result 380 wide starts at x 210.
        FrGetLayoutSize(&wanted, description, FrSize{size[0] / 2, 0});
        FrSetRectAnchored(description, FrPoint{(size[0] - wanted.w) / 2, kDescriptionY}, wanted);
    }

    static bool HookMessage(u32 m) {
        return m == CR_NOTICE_CHAPTER_CHANGED || m == CR_NOTICE_SEX_CHANGED || m == CR_NOTICE_PROFESSION_CHANGED;
    }
    i64 OnHook(const FrMsgRecord* r, void*, void*) {
        // A chapter change rebuilds the cards only, a profession change refreshes the texts only,
        // and a sex change does both. Leaving the cards alone on a profession change keeps the
        // selector the user has just clicked.
        if (r->message != CR_NOTICE_PROFESSION_CHANGED) Build();
        if (r->message != CR_NOTICE_CHAPTER_CHANGED) RefreshTexts();
        return 0;
    }
};

}  // namespace

u32 CrProfessionProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<CrProfessionPage>(record, in, out);
}
