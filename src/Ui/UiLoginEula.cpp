// The agreement dialog: the end-user agreement of the account's territory in the current text
// language, wrapped line by line into a scrolling list, with Accept and Decline. Accepting
// hands the agreement table's version to the login frame.
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiLogin.h"

namespace {

// Shows one territory's agreement and reports the answer to the parent frame. Create builds the
// children and calls Load, which opens the text file and keeps it locked. Wrap fills the list
// later, from the arrange message, because the width is known only then. The list items point into
// the locked text, so they have to go before Release unlocks it. A language notice therefore
// messages the list first, then releases, loads again and asks for a new layout.
const char kUiLoginEulaSrc[] = "UiLoginEula";

const i32 LINE_STYLE = 16;
const float MARGIN = 20;

// When set, this table replaces ConstEulaGet as the source of rows. It is indexed by territory
// too, so it needs CONST_EULA_PAGES entries.
const ConstEulaRec* g_table = nullptr;

// One per dialog frame, allocated on create and reached through the frame's param slot. The file
// stays open for as long as its text is locked.
struct EulaDlg {
    HFrame frame;
    HFile file;
    i32 territory;
    const wchar* text;  // the locked text, U+FEFF first
    // Counted in wchar units, with the leading U+FEFF included.
    u32 chars;
    // Stays 0 until Load finds a row for the territory.
    u32 version;
    float wrappedWidth;  // the width the list's lines were wrapped at; -1 none
};

EulaDlg* Of(const FrMsgRecord* r) { return r->param ? (EulaDlg*)*r->param : nullptr; }
// The list is the content of the scrolling view, not a direct child of the dialog. The result is 0
// while there is no view.
HFrame ListOf(const EulaDlg* d) {
    HFrame view = FrGetChild(d->frame, UI_EULA_TEXT);
    return view ? CtlViewGetContent(view) : 0;
}

// ---- a line of the text ----

u32 LineProc(const FrMsgRecord* record, void* in, void* out) {
    FrTextLine* line = record->param ? (FrTextLine*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const FrTextLine* from = in ? *(const FrTextLine* const*)in : nullptr;
        if (!from || !from->start) EdAssertFail("line text", kUiLoginEulaSrc, ED_LINE(50));
        // The item keeps its own copy because the line it is given sits in an array local to Wrap.
        // Only the record is copied: its start still points into the dialog's locked text.
        line = new (MemAlloc(sizeof(FrTextLine), 0, kUiLoginEulaSrc, ED_LINE(51))) FrTextLine(*from);
        *record->param = (uintptr_t)line;
        FrRegisterNotice(record->frame, FR_NOTICE_LANGUAGE);
        break;
    }
    case FR_MSG_DESTROY:
        if (line) MemFree(line);
        *record->param = 0;
        break;
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (!line || !d) break;
        const float rect[4] = {0, 0, d->width, d->height};
        FrAddText(record->frame, line->start, line->visible, rect, 0, LINE_STYLE, 0, 0, nullptr, nullptr, 0);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // The item asks for the size measured for its line plus 2 in height: a line rect of 0, 0,
        // 300, 14 gives 300 by 16.
        if (line && m->wanted)
            *m->wanted = FrSize{line->rect[2] - line->rect[0], line->rect[3] - line->rect[1] + 2};
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- the dialog ----

void Release(EulaDlg* d) {
    // The text is unlocked while its file is still open, then the file is closed. Clearing both
    // fields is what lets Load run again.
    if (d->text) FileUnlockData(d->file, d->text);
    if (d->file) HandleClose(d->file);
    d->text = nullptr;
    d->file = nullptr;
    d->chars = 0;
}

void Load(EulaDlg* d) {
    // Load never replaces a text that is still held; Release has to come first.
    if (d->file || d->text) EdAssertFail("!file && !text", kUiLoginEulaSrc, ED_LINE(100));
    const ConstEulaRec* row = UiEulaRow((u32)d->territory);
    if (!row) return;
    // Accepting sends the table's version even when the text cannot be shown.
    d->version = row->version;
    const wchar* name = UiEulaFile(row, TextGetLanguage());
    if (!name) return;
    u32 error = 0;
    d->file = FileOpen(name, FILE_OPEN_READ, &error);
    if (!d->file) {
        LogPrintf(1, "Agreement text of territory %d cannot be opened (%u)", d->territory, error);
        return;
    }
    u32 bytes = 0;
    d->text = FileLockText(d->file, &bytes);
    if (!d->text) {
        // A text that opened but could not be locked leaves only Decline to press. The file stays
        // in d->file until Release closes it.
        FrEnable(FrGetChild(d->frame, UI_EULA_ACCEPT), 0);
        return;
    }
    // Converts bytes to characters: 2002 bytes give 1001, and an odd last byte is dropped.
    d->chars = bytes / sizeof(wchar);
}

// Wraps the text at the list's width, one list item per line.
void Wrap(EulaDlg* d, float width) {
    // Arrange messages can repeat with the same width, and wrapping a long text again would be
    // wasted work. A wrappedWidth of -1 forces it.
    if (!d->text || width == d->wrappedWidth) return;
    d->wrappedWidth = width;
    HFrame list = ListOf(d);
    if (!list) return;
    FrSendMsg(list, 70, nullptr, nullptr);
    const wchar* text = d->text;
    u32 chars = d->chars;
    // The mark is not part of the text, so pointer and count move together: 1001 characters become
    // 1000.
    if (chars && text[0] == 0xFEFF) text++, chars--;
    // The text ends at its terminator when it has one.
    for (u32 i = 0; i < chars; i++)
        if (!text[i]) {
            chars = i;
            break;
        }
    if (!chars) return;
    Array<FrTextLine> lines;
    lines.InitGrow128();
    FrTextOut outRecord{};
    outRecord.flags = FR_TEXT_LINES;
    outRecord.lines = &lines;
    // The wrap width is kept at 1 or more: a list width of 420 wraps at 400, one of 15 at 1. The
    // huge height keeps long agreements from being cut off.
    const float rect[4] = {0, 0, width - MARGIN > 1 ? width - MARGIN : 1, 1e6f};
    float size[2];
    FrMeasureText(size, list, text, chars, rect, 0, LINE_STYLE, 0, &outRecord);
    // The address passed here is valid only until Wrap returns, so LineProc copies the line when
    // its item is created.
    for (u32 i = 0; i < lines.count; i++) CtlFrameListAddItem(list, 0, i, LineProc, (uintptr_t)&lines.data[i]);
}

void Create(EulaDlg* d, const i32* territory) {
    // The caller must pass a territory that has an agreement page; null, negative and too large
    // values all assert.
    if (!territory || *territory < 0 || *territory >= (i32)CONST_EULA_PAGES)
        EdAssertFail("territory <= 6", kUiLoginEulaSrc, ED_LINE(150));
    d->territory = *territory;
    // Makes the first arrange wrap the text.
    d->wrappedWidth = -1;
    HFrame title = FrCreate(d->frame, 0, UI_EULA_TITLE, CtlTextProc, (uintptr_t)TextFromId(82), u"TxtTitle");
    FrSetTextStyle(title, 8);
    const CtlViewChildDesc content{0, CtlFrameListProc, 0};
    FrCreate(d->frame, 0x20000, UI_EULA_TEXT, UiCtlViewProc, (uintptr_t)&content, u"TxtEula");
    FrCreate(d->frame, 0x24000, UI_EULA_ACCEPT, UiCtlBtnProc, (uintptr_t)TextFromId(83), u"BtnAccept");
    FrCreate(d->frame, 0x22000, UI_EULA_DECLINE, UiCtlBtnProc, (uintptr_t)TextFromId(84), u"BtnDecline");
    FrApplyLayout(d->frame, u"ActDlgEula");
    FrRegisterNotice(d->frame, FR_NOTICE_LANGUAGE);
    // Comes after the buttons are created, since a text that cannot be locked disables Accept.
    Load(d);
}

}  // namespace

void UiEulaSetTableForTests(const ConstEulaRec* table) { g_table = table; }

const ConstEulaRec* UiEulaRow(u32 territory) {
    if (territory >= CONST_EULA_PAGES) return nullptr;
    return g_table ? &g_table[territory] : ConstEulaGet(territory);
}

const wchar* UiEulaFile(const ConstEulaRec* row, u32 language) {
    if (!row) return nullptr;
    // A language without a column of its own falls back to the first file.
    return row->files[language < CONST_EULA_LANGUAGES ? language : 0];
}

u32 UiEulaDlgProc(const FrMsgRecord* record, void* in, void* out) {
    EulaDlg* d = Of(record);
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE:
        // The zeroed record gives Load the empty file and text it insists on.
        d = new (MemAlloc(sizeof(EulaDlg), 0, kUiLoginEulaSrc, ED_LINE(180))) EulaDlg{};
        d->frame = record->frame;
        *record->param = (uintptr_t)d;
        // The create parameter is itself a pointer to the territory number, hence the double step.
        Create(d, in ? *(const i32* const*)in : nullptr);
        break;
    case FR_MSG_DESTROY:
        if (d) {
            // The line items, which point into the text, went with the children.
            Release(d);
            d->~EulaDlg();
            MemFree(d);
        }
        *record->param = 0;
        break;
    case FR_NOTICE_LANGUAGE:
        if (d) {
            // The list is messaged while the old text is still locked, because its items point
            // into that text.
            if (HFrame list = ListOf(d)) FrSendMsg(list, 70, nullptr, nullptr);
            Release(d);
            Load(d);
            // The new text may arrive at an unchanged width, so the remembered width is dropped;
            // the layout request then brings the arrange that wraps it.
            d->wrappedWidth = -1;
            FrInvalidateLayout(d->frame);
        }
        break;
    case FR_MSG_ARRANGE: {
        // The default arranging runs first and its result is returned; the first float of the
        // record is the width to wrap at.
        const u32 result = FrDefProc(record, in, out);
        if (d && in) Wrap(d, ((const float*)in)[0]);
        return result;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!d || n->code != 6 || (n->childId != UI_EULA_ACCEPT && n->childId != UI_EULA_DECLINE)) break;
        // Both buttons are disabled before the parent hears of the answer, so a second click
        // cannot send another one.
        FrEnable(FrGetChild(d->frame, UI_EULA_ACCEPT), 0);
        FrEnable(FrGetChild(d->frame, UI_EULA_DECLINE), 0);
        // The version travels as the pointer value itself, not as an address. The login frame
        // casts it back to a number.
        if (n->childId == UI_EULA_ACCEPT) FrNotifyParent(d->frame, 6, (void*)(uintptr_t)d->version, nullptr);
        else FrNotifyParent(d->frame, 7, nullptr, nullptr);
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
