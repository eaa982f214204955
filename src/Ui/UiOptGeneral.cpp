// The general page of the options window: the text and voice languages, the chat filter, the
// clock, a column of check boxes each mirroring one flag preference, and the floater-text,
// field-of-view and camera-rotation sliders. Every control writes its preference at once.
#include <new>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"
#include "Text/Lang.h"
#include "Ui/Ui.h"
#include "Ui/UiInt.h"
#include "Ui/UiMsgBox.h"
#include "Ui/UiOptInt.h"
#include "Ui/UiOptions.h"

namespace {

// Runs one options page through the frame procedure at the end, which keeps the page's state
// behind the frame's parameter. Creation builds the controls from two tables, loads them from the
// preferences and requests eleven native language names, one text slot each. Both language lists
// start disabled and open once all the names have arrived. Reports from the child controls are
// then matched by id against the same tables and written to the preferences. Layout and measuring
// share one row list, so the height asked for agrees with the rows placed.
const char kUiOptGeneralSrc[] = "DlgOptGeneral";

// Child ids, followed by limits, a notice and preference numbers. Ids below 29 are the labels, the
// clock list and the check boxes, a range OnNotify relies on for resize reports. FOLLOW_TEXT is a
// list item's value, not an id.
enum : u32 {
    ID_LANGUAGES_TEXT = 0,
    ID_AUDIO_TEXT = 1,
    ID_FILTER_TEXT = 2,
    ID_CLOCK_TEXT = 3,
    ID_CLOCK = 4,
    ID_KOREAN_RATINGS = 9,
    ID_FLOATER_LABEL = 26,
    ID_HEADER = 29,
    ID_LANGUAGES = 30,
    ID_AUDIO = 31,
    ID_FILTER = 32,
    ID_FLOATER = 33,
    ID_FOV = 34,
    ID_ROTATE = 35,
    NATIVE_NAMES = 11,
    FOLLOW_TEXT = 0xFFFF,
    NOTICE_CHAT_FILTER = 0x1000013C,
    PR_NUMBER_FLOATER_SCALE = 7,
    PR_NUMBER_CLOCK_MODE = 40,
};

// One check box: its child id, its label text, the flag behind it, and whether the box shows the
// opposite of that flag. Id 7 is inverted, so it is ticked while flag 23 is 0.
struct Check {
    u32 id, textId, flag;
    bool inverted;
};
// In the order the page shows them.
const Check kChecks[] = {
    {5, 78871, 92, false},   {7, 1393, 23, true},    {8, 1394, 22, false},   {23, 1415, 66, false},
    {6, 1392, 21, true},     {21, 1405, 59, false},  {24, 55111, 69, false}, {14, 55110, 52, false},
    {13, 55297, 51, false},  {25, 56289, 17, false}, {19, 73529, 57, false}, {20, 73530, 58, false},
    {22, 78225, 60, true},   {10, 76863, 50, false}, {11, 100269, 85, false}, {12, 100271, 86, false},
    {15, 100286, 87, false}, {16, 100287, 88, false}, {17, 1476, 89, false},  {18, 1478, 90, false},
    {9, 73953, 18, false},
};

// One slider with its label, its preference and the range that clamps both the loaded and the
// written value.
struct Slider {
    u32 labelId, sliderId, textId, preference;
    i32 minimum, maximum;
};
// The rotation speed is stored in hundredths, so 25 to 175 means a factor of 0.25 to 1.75.
const Slider kSliders[3] = {
    {ID_FLOATER_LABEL, ID_FLOATER, 31686, PR_NUMBER_FLOATER_SCALE, 0, 100},
    {27, ID_FOV, 100272, PR_NUMBER_CAMERA_FOV, 50, 100},
    {28, ID_ROTATE, 100273, PR_NUMBER_CAMERA_ROTATION_SPEED, 25, 175},
};

// State of one page, alive from the create to the destroy message. relayoutPending is true while a
// relayout timer is on its way, and names is indexed by language code and holds zero-terminated
// text.
struct Page {
    HFrame frame;
    bool relayoutPending;
    std::vector<wchar> names[NATIVE_NAMES];
};

HFrame Child(const Page* p, u32 id) { return FrGetChild(p->frame, id); }

// A stored name includes its terminating zero, so a size below 2 means it has not arrived or is
// empty.
bool NamesComplete(const Page* p) {
    for (const auto& n : p->names)
        if (n.size() < 2) return false;
    return true;
}

// Starts from the name in the current language, wraps it if the language is restricted, then adds
// the native name. The current text language gets no native name, as both would read the same. In
// the TextFormat calls here 10 precedes a coded text, 7 a plain string, and 0 ends the list.
const CodedString* RowText(const Page* p, u32 code) {
    const CodedString* text = TextFromId(LangGetNameId(code));
    if (UiLanguageIsRestricted(code)) text = TextFormat(2573, 10u, text, 0u);
    if (code != TextGetLanguage() && code < NATIVE_NAMES && p->names[code].size() >= 2)
        text = TextFormat(71289, 10u, text, 7u, (const wchar*)p->names[code].data(), 0u);
    return text;
}

// Refills both lists and selects the entries in use. It runs at creation, when the names are
// complete and after a language change, so each fill begins by clearing the list.
void RebuildLanguages(Page* p) {
    HFrame texts = Child(p, ID_LANGUAGES), voices = Child(p, ID_AUDIO);
    UiOptDropClear(texts);
    for (u32 i = 0; i < LangGetCount(); i++) {
        u32 code = LangGetCodeAt(i);
        if (LangIsTextLanguage(code) && UiLanguageIsAllowed(code, UI_LANGUAGE_TEXT, nullptr))
            UiOptDropAdd(texts, RowText(p, code), code);
    }
    UiOptDropSelectValue(texts, UiLanguageGet(UI_LANGUAGE_TEXT));
    UiOptDropClear(voices);
    // The follow entry goes in first because the code here and in ChooseVoice selects it as row 0.
    UiOptDropAdd(voices, TextFromId(56291), FOLLOW_TEXT);
    for (u32 i = 0; i < LangGetCount(); i++) {
        u32 code = LangGetCodeAt(i);
        if (LangIsTextLanguage(code) && LangIsAudioLanguage(code) && UiLanguageIsAllowed(code, UI_LANGUAGE_AUDIO, nullptr))
            UiOptDropAdd(voices, RowText(p, code), code);
    }
    // While the voice follows the text, the list shows the follow entry and not the language
    // behind it.
    if (PrGetFlag(PR_FLAG_LANGUAGE_AUDIO_MATCH_TEXT)) UiOptDropSelect(voices, 0);
    else UiOptDropSelectValue(voices, UiLanguageGet(UI_LANGUAGE_AUDIO));
}

// The refusal in the common message box, a child of the root frame above the page. (Child 0
// of the root is the options window itself, so the box takes an id of its own.)
void ShowRefusal(const Page* p, u32 reason, u32 code) {
    // Only reasons 1 and 3 have a message; another reason shows no box.
    u32 textId = reason == 1 ? 1382 : reason == 3 ? 40930 : 0;
    if (!textId) return;
    HFrame root = 0;
    for (HFrame f = p->frame; f && !root; f = FrGetParent(f))
        if (FrHasProc(f, UiRootProc)) root = f;
    if (!root) return;
    // A box left from an earlier refusal goes first, since the new one takes the same child id.
    if (HFrame old = FrGetChild(root, UI_ROOT_LANGUAGE_BOX)) FrDestroy(old);
    UiMsgBoxCreate(root, UI_ROOT_LANGUAGE_BOX, TextFormat(textId, 10u, TextFromId(LangGetNameId(code)), 0u), 1, 0);
}

// Tries the chosen text language. On refusal the list returns to the language in use before the
// message appears.
void ChooseText(Page* p) {
    HFrame list = Child(p, ID_LANGUAGES);
    i32 row = UiOptDropSelected(list);
    if (row < 0) return;
    u32 code = CtlDropListGetItemValue(list, (u32)row), current = UiLanguageGet(UI_LANGUAGE_TEXT);
    if (code == current) return;
    u32 reason = 0;
    if (UiLanguageSetChecked(code, UI_LANGUAGE_TEXT, &reason)) {
        // A following voice is taken along, but the text change stands whether or not the voice
        // could be changed.
        if (PrGetFlag(PR_FLAG_LANGUAGE_AUDIO_MATCH_TEXT)) UiLanguageSetChecked(code, UI_LANGUAGE_AUDIO, nullptr);
        return;
    }
    UiOptDropSelectValue(list, current);
    ShowRefusal(p, reason, code);
}

void ChooseVoice(Page* p) {
    HFrame list = Child(p, ID_AUDIO);
    i32 row = UiOptDropSelected(list);
    if (row < 0) return;
    u32 value = CtlDropListGetItemValue(list, (u32)row);
    bool follow = value == FOLLOW_TEXT;
    u32 wasFollowing = PrGetFlag(PR_FLAG_LANGUAGE_AUDIO_MATCH_TEXT);
    if (follow && wasFollowing) return;
    // The flag can change without a change of language: with text and voice both on code 2,
    // picking the follow entry sets the flag and returns at the comparison below.
    PrSetFlag(PR_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, follow);
    u32 wanted = follow ? UiLanguageGet(UI_LANGUAGE_TEXT) : value, current = UiLanguageGet(UI_LANGUAGE_AUDIO);
    if (wanted == current) return;
    u32 reason = 0;
    if (UiLanguageSetChecked(wanted, UI_LANGUAGE_AUDIO, &reason)) return;
    // The page was following and a language of its own was refused, so the flag cleared above is
    // set again.
    if (wasFollowing) {
        PrSetFlag(PR_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1);
        UiOptDropSelect(list, 0);
    } else {
        // The previous voice language again (the follow row when it had none of its own).
        if (!UiOptDropSelectValue(list, current)) UiOptDropSelect(list, 0);
    }
    ShowRefusal(p, reason, wanted);
}

// Stores a decoded name under its slot, which is the language code Build gave to FrSetText. A
// second arrival replaces the first.
void OnTextArrived(Page* p, const FrTextArrived* t) {
    if (t->slot >= NATIVE_NAMES) {
        EdAssertFail("slot <= 10", kUiOptGeneralSrc, ED_LINE(160));
        return;
    }
    auto& name = p->names[t->slot];
    name.clear();
    for (const wchar* c = t->text; c && *c; c++) name.push_back(*c);
    name.push_back(0);
    if (NamesComplete(p)) {
        FrEnable(Child(p, ID_LANGUAGES), 1);
        FrEnable(Child(p, ID_AUDIO), 1);
        RebuildLanguages(p);
    }
}

void Build(Page* p, uintptr_t param) {
    HFrame f = p->frame;
    i32 territory = GcGetAccountTerritory();
    UiOptHeader(f, ID_HEADER, TextFromId(38702));
    UiOptText(f, ID_LANGUAGES_TEXT, 0, TextFromId(1377));
    FrEnable(UiOptDrop(f, ID_LANGUAGES), 0);
    UiOptText(f, ID_AUDIO_TEXT, 0, TextFromId(56290));
    FrEnable(UiOptDrop(f, ID_AUDIO), 0);
    UiOptText(f, ID_FILTER_TEXT, 0, TextFromId(1378));
    HFrame filter = UiOptDrop(f, ID_FILTER);
    // A non-zero creation parameter also locks the chat filter, like territories 5 and 6.
    if (param || territory == 5 || territory == 6) FrEnable(filter, 0);
    UiOptText(f, ID_CLOCK_TEXT, 0, TextFromId(78873));
    HFrame clock = UiOptDrop(f, ID_CLOCK);
    for (const Check& c : kChecks) {
        if (c.id == ID_KOREAN_RATINGS && territory != 1) continue;
        HFrame box = UiOptCheck(f, c.id, 0x8000, c.textId);
        UiOptCheckSet(box, c.inverted ? PrGetFlag(c.flag) == 0 : PrGetFlag(c.flag) == 1);
    }
    for (const Slider& s : kSliders) {
        UiOptText(f, s.labelId, 0, TextFromId(s.textId));
        HFrame slider = UiOptSlider(f, s.sliderId, s.minimum, s.maximum);
        i32 v = (i32)PrGetNumber(s.preference);
        // A stored value outside the range is shown at the nearest end, so a field of view of 120
        // appears as 100.
        UiOptSliderSet(slider, v < s.minimum ? s.minimum : v > s.maximum ? s.maximum : v);
    }
    // The native names: each language's name decoded in that language.
    u32 remembered = TextGetLanguage();
    // The counter is signed so that the test against 0 can end the countdown.
    for (i32 code = NATIVE_NAMES - 1; code >= 0; code--) {
        TextSetLanguage((u32)code);
        FrSetText(f, TextFromId(LangGetNameId((u32)code)), (u32)code);
    }
    // This must come before the lists are filled, or their texts would be looked up with language
    // 0 active.
    TextSetLanguage(remembered);
    for (u32 t : {78874u, 78875u, 78876u}) UiOptDropAdd(clock, TextFromId(t), 0);
    u32 mode = PrGetNumber(PR_NUMBER_CLOCK_MODE);
    // A stored mode of 2 or more selects the third row.
    UiOptDropSelect(clock, (i32)(mode < 2 ? mode : 2));
    for (u32 t : {1379u, 1380u, 1381u}) UiOptDropAdd(filter, TextFromId(t), 0);
    u32 level = PrGetChatFilterLevel();
    UiOptDropSelect(filter, (i32)(level < 2 ? level : 2));
    RebuildLanguages(p);
    FrRegisterNotice(f, FR_NOTICE_LANGUAGE);
}

// The page's rows from the top: the header, the labelled lists and sliders, the check boxes.
std::vector<UiOptRow> GeneralRows() {
    // Arrange and MeasureGeneral both use this list, so a row added here changes the layout and
    // the height together.
    std::vector<UiOptRow> rows = {{ID_HEADER, UI_OPT_NONE, 32},     {ID_LANGUAGES_TEXT, ID_LANGUAGES, 22},
                                  {ID_AUDIO_TEXT, ID_AUDIO, 22},     {ID_FILTER_TEXT, ID_FILTER, 22},
                                  {ID_CLOCK_TEXT, ID_CLOCK, 22},     {26, ID_FLOATER, 22},
                                  {27, ID_FOV, 22},                  {28, ID_ROTATE, 22}};
    for (const Check& c : kChecks) rows.push_back({c.id, UI_OPT_NONE, 20});
    return rows;
}

void Arrange(Page* p, const float* size) {
    static const u32 kLabels[7] = {ID_LANGUAGES_TEXT, ID_AUDIO_TEXT, ID_FILTER_TEXT, ID_CLOCK_TEXT, 26, 27, 28};
    const std::vector<UiOptRow> rows = GeneralRows();
    UiOptArrangeRows(p->frame, size, rows.data(), (u32)rows.size(), UiOptWidest(p->frame, kLabels, 7) + 10);
}

// The page stands in its window's scrolling list, which gives it the height it asks for: as
// high as its rows, as wide as the list.
void MeasureGeneral(const Page* p, const CtlMeasureMsg* m) {
    const std::vector<UiOptRow> rows = GeneralRows();
    if (m->wanted) *m->wanted = FrSize{m->w, UiOptRowsHeight(p->frame, rows.data(), (u32)rows.size())};
}

void OnNotify(Page* p, const FrNotifyRecord* n) {
    if (n->childId < 29 && n->code == FR_NOTIFY_RESIZED) {
        // Several labels can change size in one go; the flag folds their reports into one
        // zero-delay timer.
        if (!p->relayoutPending) {
            p->relayoutPending = true;
            FrSetTimer(p->frame, 0, 0.0f);
        }
        return;
    }
    for (const Check& c : kChecks) {
        if (n->childId != c.id || (n->code != 7 && n->code != 8)) continue;
        // Code 7 means ticked and 8 unticked. Ticking the inverted id 7 therefore writes 0 to flag
        // 23.
        bool set = n->code == 7;
        PrSetFlag(c.flag, c.inverted ? !set : set);
        return;
    }
    for (const Slider& s : kSliders) {
        if (n->childId != s.sliderId || n->code != 8) continue;
        // The position travels in the pointer value itself, not in memory it points to.
        i32 v = (i32)(intptr_t)n->in;
        v = v < s.minimum ? s.minimum : v > s.maximum ? s.maximum : v;
        PrSetNumber(s.preference, (u32)v);
        // These two also reach the camera at once; a rotation value of 150 is passed on as 1.5.
        if (s.sliderId == ID_FOV) GmCamSetFov((float)v);
        else if (s.sliderId == ID_ROTATE) GmCamSetRotationSpeed((float)v * 0.01f);
        return;
    }
    if (n->code != 6) return;
    switch (n->childId) {
    case ID_LANGUAGES: ChooseText(p); break;
    case ID_AUDIO: ChooseVoice(p); break;
    case ID_FILTER: {
        // The row number is the level itself, matching the order in which Build adds the rows.
        u32 level = (u32)UiOptDropSelected(Child(p, ID_FILTER));
        PrSetChatFilterLevel(level);
        FrPostNotice(NOTICE_CHAT_FILTER, &level, nullptr);
        break;
    }
    case ID_CLOCK: PrSetNumber(PR_NUMBER_CLOCK_MODE, (u32)UiOptDropSelected(Child(p, ID_CLOCK))); break;
    default: break;
    }
}

}  // namespace

// The Page pointer lives in the frame's parameter, and every handler checks it for null. Handled
// messages go on to FrDefProc, except an arrived text and an answered measure request, which
// return 0.
u32 DlgOptGeneralProc(const FrMsgRecord* record, void* in, void* out) {
    Page* p = record->param ? (Page*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CREATE:
        p = new (MemAlloc(sizeof(Page), 0, kUiOptGeneralSrc, ED_LINE(262))) Page{record->frame, false, {}};
        *record->param = (uintptr_t)p;
        Build(p, in ? *(const uintptr_t*)in : 0);
        break;
    case FR_MSG_DESTROY:
        if (p) {
            // The page was placed into MemAlloc memory, so its destructor is called by hand before
            // MemFree; otherwise the name vectors would leak.
            p->~Page();
            MemFree(p);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY:
        if (p) OnNotify(p, (const FrNotifyRecord*)in);
        break;
    case FR_MSG_TEXT_ARRIVED:
        if (p) OnTextArrived(p, (const FrTextArrived*)in);
        return 0;
    case FR_MSG_ARRANGE:
        if (p) Arrange(p, (const float*)in);
        break;
    case FR_MSG_MEASURE:
        if (p && in) {
            MeasureGeneral(p, (const CtlMeasureMsg*)in);
            return 0;
        }
        break;
    case FR_MSG_TIMER:
        if (p && ((const FrTimerMsg*)in)->id == 0) {
            // Cleared first, so that a later label resize can set a new timer.
            p->relayoutPending = false;
            FrInvalidateLayout(record->frame);
        }
        break;
    case FR_NOTICE_LANGUAGE:
        if (p) {
            // The rows show names in the current text language, so a change of language makes them
            // stale.
            RebuildLanguages(p);
            FrInvalidateLayout(record->frame);
        }
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}
