// The sound page of the options window: the master and category volumes, the quality
// level, sound while unfocused, hardware mixing, environmental effects, the stereo speaker
// option, a reset to the defaults and the external music library's status icon. Every
// change goes at once to the sound engine and to its preference.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Pr/Pr.h"
#include "Snd/Snd.h"
#include "Ui/UiInt.h"
#include "Ui/UiOptInt.h"
#include "Ui/UiOptions.h"
#include "Ui/UiTip.h"

namespace {


// Ids 1 to 12 are the volume rows and come from kVolumes, each label's id one below its slider's.
// CATEGORY_MASTER is no child id: it marks the row that has no engine category and so goes through
// SndSetMasterVolume.
enum : u32 {
    ID_HEADER = 0,
    ID_MASTER = 2,
    ID_FOCUS = 13,
    ID_SECTION_1 = 14,
    ID_SECTION_2 = 15,
    ID_QUALITY_LABEL = 16,
    ID_QUALITY = 17,
    ID_STEREO = 18,
    ID_SPEAKERS = 19,
    ID_HARDWARE = 20,
    ID_EAX = 21,
    ID_RESET = 22,
    ID_STATUS = 23,
    CATEGORY_MASTER = 0xFFFFFFFFu,
};

// One volume row: the child ids of its slider and label, the label's text id, the engine category,
// and the number preference that keeps the volume as 0 to 100.
struct Volume {
    u32 slider, label, text, category, preference;
};
// Build, Refresh, Reset and OnNotify loop over this table, but kSoundRows repeats the ids to place
// them, so a new volume needs an entry in both.
const Volume kVolumes[6] = {
    {2, 1, 78870, CATEGORY_MASTER, PR_NUMBER_VOL_MASTER}, {4, 3, 1413, 3, PR_NUMBER_VOL_MUSIC},
    {6, 5, 1411, 0, PR_NUMBER_VOL_BACKGROUND},          {8, 7, 1412, 1, PR_NUMBER_VOL_EFFECT},
    {10, 9, 38705, 4, PR_NUMBER_VOL_DIALOG},            {12, 11, 38706, 2, PR_NUMBER_VOL_UI},
};

i32 Clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// Sets the controls from the engine's state, so it must run after the engine has been changed and
// after Build has made the children it looks up by id.
void Refresh(HFrame page) {
    for (const Volume& v : kVolumes) {
        // The master volume is read from its preference, the others from the engine, whose 0 to 1
        // scale is turned into percent: 0.5 shows as 50.
        i32 value = v.category == CATEGORY_MASTER ? (i32)PrGetNumber(v.preference)
                                                  : (i32)(SndGetCategoryVolume(v.category) * 100.0f);
        UiOptSliderSet(FrGetChild(page, v.slider), Clamp(value, 0, 100));
    }
    // The box means the reverse of the engine's setting: with background sound on it is unchecked.
    // OnNotify inverts it back with !set.
    UiOptCheckSet(FrGetChild(page, ID_FOCUS), !SndGetBackgroundSound());
    UiOptSliderSet(FrGetChild(page, ID_QUALITY), Clamp(SndGetQualityLevel(), 0, 4));
    bool hardware = SndHas3dHardware();
    HFrame box = FrGetChild(page, ID_HARDWARE);
    FrEnable(box, hardware);
    // Without 3D hardware the box is disabled and unchecked, even if the engine reports mixing as
    // on.
    UiOptCheckSet(box, hardware && SndGetHardwareMixing());
    HFrame eax = FrGetChild(page, ID_EAX);
    // The effects box can be used only while mixing is on and the device has EAX; its check mark
    // also depends on mixing.
    FrEnable(eax, SndGetHardwareMixing() && SndHasEax());
    UiOptCheckSet(eax, SndGetHardwareMixing() && SndGetEnvironmentEffects());
    HFrame stereo = FrGetChild(page, ID_STEREO);
    FrEnable(stereo, 1);
    UiOptCheckSet(stereo, SndGetSpeakerOverride());
}

// The engine is reset first and its values are then read back into the preferences, so the
// defaults other than the master volume are defined in the engine alone. Refresh comes last
// because it reads both.
void Reset(HFrame page) {
    SndResetOptions();
    PrSetFlag(PR_FLAG_SOUND_OPTIMIZE_STEREO, SndGetSpeakerOverride());
    PrSetFlag(PR_FLAG_SOUND_HARDWARE_3D, SndGetHardwareMixing());
    PrSetFlag(PR_FLAG_SOUND_EAX, SndGetEnvironmentEffects());
    PrSetFlag(PR_FLAG_SOUND_GLOBAL_FOCUS, SndGetBackgroundSound());
    PrSetNumber(PR_NUMBER_VOL_MASTER, 100);
    // The engine's reset leaves the master volume alone; the page's master slider reads 100.
    SndSetMasterVolume(1.0f);
    // The master row is skipped since its category value is only a marker that the engine must not
    // be asked for.
    for (const Volume& v : kVolumes)
        if (v.category != CATEGORY_MASTER)
            PrSetNumber(v.preference, (u32)(SndGetCategoryVolume(v.category) * 100.0f));
    PrSetNumber(PR_NUMBER_SOUND_QUALITY, (u32)Clamp(SndGetQualityLevel(), 0, 4));
    Refresh(page);
}

// Sliders report code 7 with the new position, check boxes 7 when set and 8 when cleared, the
// reset button 6. Volume sliders are matched through the table first; the other controls go to the
// switch.
void OnNotify(HFrame page, const FrNotifyRecord* n) {
    u32 id = n->childId, code = n->code;
    // The position travels in the pointer value itself, so it is cast and not dereferenced. Only
    // the slider branches use it.
    i32 value = (i32)(intptr_t)n->in;
    for (const Volume& v : kVolumes) {
        if (id != v.slider || code != 7) continue;
        // The engine takes a fraction and the preference a percentage: 45 is sent as 0.45 and
        // stored as 45, while 150 is first cut to 100.
        value = Clamp(value, 0, 100);
        if (v.category == CATEGORY_MASTER) SndSetMasterVolume(value * 0.01f);
        else SndSetCategoryVolume(v.category, value * 0.01f);
        PrSetNumber(v.preference, (u32)value);
        return;
    }
    bool set = code == 7, cleared = code == 8;
    switch (id) {
    case ID_FOCUS:
        if (!set && !cleared) break;
        // A set box turns background sound off. The preference keeps the engine's sense, not the
        // box's, as it does in Reset.
        SndSetBackgroundSound(!set);
        PrSetFlag(PR_FLAG_SOUND_GLOBAL_FOCUS, !set);
        break;
    case ID_QUALITY:
        if (code != 7) break;
        SndSetQualityLevel(Clamp(value, 0, 4));
        PrSetNumber(PR_NUMBER_SOUND_QUALITY, (u32)Clamp(value, 0, 4));
        break;
    case ID_STEREO:
        if (!set && !cleared) break;
        SndSetSpeakerOverride(set ? 1 : 0);
        PrSetFlag(PR_FLAG_SOUND_OPTIMIZE_STEREO, set);
        break;
    case ID_HARDWARE: {
        if (!set && !cleared) break;
        HFrame eax = FrGetChild(page, ID_EAX);
        // Setting the box only makes the effects box available, and only with EAX. Clearing it
        // disables and unchecks that box, to agree with the engine calls below.
        if (set) {
            if (SndHasEax()) FrEnable(eax, 1);
        } else {
            FrEnable(eax, 0);
            UiOptCheckSet(eax, 0);
        }
        SndSetHardwareMixing(set);
        PrSetFlag(PR_FLAG_SOUND_HARDWARE_3D, set);
        // Environmental effects need hardware mixing: without it they are off as well.
        if (!set) {
            // The effects preference is overwritten too, so turning hardware mixing on again does
            // not bring the effects back; their box has to be set again.
            SndSetEnvironmentEffects(false);
            PrSetFlag(PR_FLAG_SOUND_EAX, 0);
        }
        break;
    }
    case ID_EAX:
        if (!set && !cleared) break;
        SndSetEnvironmentEffects(set);
        PrSetFlag(PR_FLAG_SOUND_EAX, set);
        break;
    case ID_RESET:
        if (code == 6) Reset(page);
        break;
    default: break;
    }
}

u32 SpeakerText(u32 code) {
    static const u32 kTexts[5] = {83471, 83472, 83473, 83474, 83475};
    // Speaker codes of 5 and above fall back to the first text, which keeps the index inside the
    // table.
    return code < 5 ? kTexts[code] : kTexts[0];
}

// Creates the children in any order, since kSoundRows decides their places, and ends with Refresh,
// which needs them all to exist.
void Build(HFrame page) {
    UiOptHeader(page, ID_HEADER, TextFromId(1410));
    for (const Volume& v : kVolumes) {
        UiOptText(page, v.label, 0, TextFromId(v.text));
        UiOptSlider(page, v.slider, 0, 100);
    }
    UiOptCheck(page, ID_FOCUS, 0x8300, 50543);
    UiOptText(page, ID_SECTION_1, 0, TextFromId(1414));
    UiOptText(page, ID_SECTION_2, 0, TextFromId(50541));
    UiOptText(page, ID_QUALITY_LABEL, 0, TextFromId(50542));
    UiOptSlider(page, ID_QUALITY, 0, 4);
    UiOptCheck(page, ID_HARDWARE, 0x8300, 38707);
    UiOptCheck(page, ID_EAX, 0x8300, 38708);
    UiOptCheck(page, ID_STEREO, 0x8300, 83476);
    // The speaker line is formatted once, here; Refresh does not renew it.
    UiOptText(page, ID_SPEAKERS, 0, TextFormat(83470, 10u, TextFromId(SpeakerText(SndGetSpeakerConfig())), 0u));
    UiOptCheck(page, ID_RESET, 0x220300, 22);
    HFrame status = FrCreate(page, 0, ID_STATUS, DlgOptSoundStatusProc, 0, nullptr);
    FrSetZOrder(status, 1);
    Refresh(page);
}

// The page's rows from the top.
const UiOptRow kSoundRows[] = {
    {ID_HEADER, UI_OPT_NONE, 32}, {1, 2, 22},   {3, 4, 22},   {5, 6, 22},  {7, 8, 22},
    {9, 10, 22},                  {11, 12, 22}, {ID_FOCUS, UI_OPT_NONE, 22},
    {ID_SECTION_1, UI_OPT_NONE, 20}, {ID_SECTION_2, UI_OPT_NONE, 20},
    {ID_QUALITY_LABEL, ID_QUALITY, 22}, {ID_HARDWARE, UI_OPT_NONE, 22},
    {ID_EAX, UI_OPT_NONE, 22},    {ID_STEREO, UI_OPT_NONE, 22}, {ID_SPEAKERS, UI_OPT_NONE, 20},
    {ID_RESET, UI_OPT_NONE, 24},  {ID_STATUS, UI_OPT_NONE, 64},
};
// Arrange and the measure message use the same table and count, so the height asked for matches
// the rows laid out.
const u32 kSoundRowCount = sizeof kSoundRows / sizeof kSoundRows[0];

void Arrange(HFrame page, const float* size) { UiOptArrangeRows(page, size, kSoundRows, kSoundRowCount, 0); }

}  // namespace

u32 DlgOptSoundProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE: Build(record->frame); break;
    case FR_MSG_NOTIFY: OnNotify(record->frame, (const FrNotifyRecord*)in); break;
    case FR_MSG_ARRANGE: Arrange(record->frame, (const float*)in); break;
    case FR_MSG_MEASURE:
        // The page stands in its window's scrolling list, which gives it the height it asks
        // for: as high as its rows.
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{m->w, UiOptRowsHeight(record->frame, kSoundRows, kSoundRowCount)};
            // The measure is fully answered here, so the default procedure is not called. Without
            // a place for the answer the message goes on to it.
            return 0;
        }
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// The icon is made once, at creation, from the library's state at that moment. Measure and arrange
// then look for child 0 and cope with its absence.
u32 DlgOptSoundStatusProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE: {
        u32 status = SndGetMusicLibraryState();
        // Only states 1 to 3 have an icon. This check also keeps the state inside the two tables
        // below.
        if (status == 0 || status > 3) break;
        // Both tables are indexed by the state: state 2 shows cell 3 with tip 482. Entry 0 is
        // never reached.
        static const u32 kCell[4] = {0, 1, 3, 0}, kTip[4] = {0, 481, 482, 483};
        const u32 cellSize[2] = {64, 64}, textureSize[2] = {128, 128};
        HFrameImageList list = FrImageListLoad(2, 7, 0, cellSize, textureSize, UiIdName(153578), 4);
        if (!list) break;
        // The pair is a local array passed by address, so it is good only during the FrCreate
        // call.
        const uintptr_t pair[2] = {(uintptr_t)list, kCell[status]};
        HFrame image = FrCreate(record->frame, 0x280, 0, CtlImageListProc, (uintptr_t)pair, nullptr);
        FrSetMouseFlags(image, 16, 0);
        // The list handle is closed only after the image has been created from it.
        HandleClose(list);
        const wchar* tip = TextFromId(kTip[status]);
        // Counts the tip's length in bytes. The terminator is added in the FrSetTip call: five
        // two-byte characters give 10, and 12 are passed.
        u32 bytes = 0;
        while (tip[bytes / sizeof(wchar)]) bytes += sizeof(wchar);
        FrSetTip(image, 0, UiTipTextProc, tip, bytes + sizeof(wchar));
        break;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // With no icon the size stays 0 by 0, so the frame asks for no room.
        FrSize size{0, 0};
        if (HFrame image = FrGetChild(record->frame, 0)) FrGetLayoutSize(&size, image, FrSize{m->w, m->h});
        if (m->wanted) *m->wanted = size;
        return 0;
    }
    case FR_MSG_ARRANGE:
        if (HFrame image = FrGetChild(record->frame, 0)) {
            FrSize size{0, 0};
            FrGetPreferredSize(&size, image);
            FrSetRectAnchored(image, FrPoint{0, 0}, size);
        }
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}
