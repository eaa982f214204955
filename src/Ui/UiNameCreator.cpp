// The name creator and its hint rows.
#include "Ui/UiNameCreator.h"

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Const/GmName.h"
#include "Engine/Controls/Ctl.h"
#include "Net/Gc/Gc.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiInt.h"

namespace {

const char kUiNameCreatorSrc[] = "UiNameCreator";

// Child ids of the creator's frame and its limits. Hint rows take the ids from ID_FIRST_ROW, so
// rows 0-5 are children 5-10. TYPE_UNKNOWN is one past the last name type, 4, and the per-type
// text tables rely on that.
enum : u32 {
    ID_TYPES = 0,
    ID_EDIT = 1,
    ID_WARNING = 2,
    ID_TYPES_LABEL = 3,
    ID_RESULT = 4,
    ID_FIRST_ROW = 5,
    ROWS = 6,
    NAME_CHARS = 33,
    TYPE_UNKNOWN = 5,
};

// Ties one or more rule bits to the hint row that shows them.
struct RuleGroup {
    u32 mask, row;
};
// The order here decides which row UiNameCreatorRuleRow returns first, and so the order in which
// rows are built. Bits 16 and 32 share row 2, which passes only if neither is reported as broken.
const RuleGroup kGroups[6] = {{1, 0}, {2, 1}, {4, 3}, {8, 4}, {64, 5}, {16 | 32, 2}};

// State of one name creator, held in its frame's parameter slot. The valid flag is the outcome of
// the last Validate and is what request 72 reports.
struct Creator {
    HFrame frame;
    u32 kind;
    bool valid;
};

// State of one hint row. The type and the result arrive in separate requests, 70 and 71, and each
// one redraws the row from both.
struct Row {
    HFrame frame;
    u32 kind;
    u32 row;
    bool passed;
    u32 nameType;
};

// The icon list is shared by all hint rows. It is loaded and released by the class messages in
// UiNameCreatorRuleProc, not by single rows.
HFrameImageList g_icons;
u32 g_iconUsers;

// Asks the length limits from the function that matches the kind. Whatever is neither a character
// nor a guild name is treated as a guild tag.
void Lengths(u32 kind, u32 type, u32* minChars, u32* maxChars) {
    *minChars = *maxChars = 0;
    if (kind == UI_NAME_CHARACTER) GmNameLengths(type, minChars, maxChars);
    else if (kind == UI_NAME_GUILD) GmGuildNameLengths(type, minChars, maxChars);
    else GmGuildTagLengths(type, minChars, maxChars);
}

// Gets the selected row from the list, then the value stored with that row, since the row number
// need not equal the name type. Without a selection the result is type 0.
u32 SelectedType(HFrame creator) {
    HFrame list = FrGetChild(creator, ID_TYPES);
    i32 row = -1;
    FrSendMsg(list, 76, &row, nullptr);
    if (row < 0) return 0;
    u32 value = 0;
    struct {
        u32 index;
        u32* value;
    } rec{(u32)row, &value};
    FrSendMsg(list, 78, &rec, nullptr);
    return value;
}

void RefreshRow(Row* r) {
    // The icon cell is 1 for a rule that holds and 3 for one that does not.
    u32 cell = r->passed ? 1 : 3;
    if (HFrame image = FrGetChild(r->frame, 0)) {
        const uintptr_t pair[2] = {(uintptr_t)g_icons, cell};
        if (g_icons) FrSendMsg(image, 73, (void*)pair, nullptr);
    }
    if (HFrame text = FrGetChild(r->frame, 1)) {
        u32 id = UiNameCreatorRuleTextId(r->row, r->kind, r->nameType, r->passed);
        const CodedString* coded = TextFromId(id);
        // Rows 0 and 1 have a number in their text: the maximum length for row 0, the minimum for
        // row 1. While the type is unknown there are no limits to look up, so the plain text
        // stays.
        if (r->nameType < TYPE_UNKNOWN && (r->row == 0 || r->row == 1)) {
            u32 minChars = 0, maxChars = 0;
            Lengths(r->kind, r->nameType, &minChars, &maxChars);
            coded = TextFormat(id, 1u, r->row == 0 ? maxChars : minChars, 0u);
        }
        CtlTextSetText(text, coded);
    }
}

// Makes the visible hint rows match the rules of the selected type. Rows are hidden and reused
// rather than destroyed, so a change of type creates only rows that were not needed before.
void RebuildRows(Creator* c) {
    HFrame f = c->frame;
    for (u32 id = ID_FIRST_ROW; id < ID_FIRST_ROW + ROWS; id++)
        if (HFrame row = FrGetChild(f, id)) FrShow(row, 0);
    u32 type = SelectedType(f);
    u32 mask = UiNameCreatorRuleMask(c->kind, type);
    while (mask) {
        u32 bits = 0;
        u32 row = UiNameCreatorRuleRow(mask, &bits);
        // No known group matches the remaining bits. The loop must stop here, because bits is 0
        // and the mask would never shrink.
        if (row >= ROWS) {
            EdAssertFail("rule row", kUiNameCreatorSrc, ED_LINE(108));
            break;
        }
        HFrame child = FrGetChild(f, ID_FIRST_ROW + row);
        if (child) {
            FrShow(child, 1);
            // Flow places the rows in the order in which it walks the children, so a reused row is
            // moved among its siblings as its turn comes.
            FrMoveSibling(child, 1, 0);
        } else {
            // The row reads both values while handling its creation message, so this local array
            // does not have to outlive the call.
            const u32 desc[2] = {row, c->kind};
            child = FrCreate(f, 768, ID_FIRST_ROW + row, UiNameCreatorRuleProc, (uintptr_t)desc, nullptr);
        }
        FrSendMsg(child, 70, (void*)(uintptr_t)type, nullptr);
        mask &= ~bits;
    }
    FrInvalidateLayout(f);
}

void UpdateWarning(Creator* c) {
    HFrame warning = FrGetChild(c->frame, ID_WARNING);
    u32 was = FrIsShown(warning);
    u32 type = SelectedType(c->frame);
    // Types 1-4 have a warning, texts 1175-1178. Type 0 and guild tags have none.
    bool show = c->kind != UI_NAME_GUILD_TAG && type >= 1 && type <= 4;
    if (show) CtlTextSetText(warning, TextFromId(1174 + type));
    FrShow(warning, show);
    // A new layout is requested only if the warning appeared or vanished, since Flow gives a
    // hidden child no space.
    if (was != FrIsShown(warning)) FrInvalidateLayout(c->frame);
}

// Checks the typed name against the selected type and spreads the outcome to the edit box, the
// result text, the hint rows and c->valid. RebuildRows must have run for the current type, because
// a missing row is reported as an assertion here.
void Validate(Creator* c) {
    HFrame f = c->frame, edit = FrGetChild(f, ID_EDIT);
    wchar name[NAME_CHARS] = {0}, marks[NAME_CHARS] = {0};
    FrSendMsg(edit, 71, (void*)(uintptr_t)NAME_CHARS, name);
    u32 type = SelectedType(f), result = 0, left = 0;
    if (c->kind == UI_NAME_CHARACTER) GmNameCheck(marks, name, NAME_CHARS, type, &result, &left);
    else if (c->kind == UI_NAME_GUILD) GmGuildNameCheck(marks, name, NAME_CHARS, type, &result, &left);
    else GmGuildTagCheck(marks, name, NAME_CHARS, type, &result, &left);
    // The edit box shows the rejected characters, and every character past the marks.
    u32 length = 0;
    // The length is asked separately because the text in the edit box may be longer than the name
    // buffer holds.
    FrSendMsg(edit, 72, nullptr, &length);
    u32 marksLength = 0;
    while (marksLength < NAME_CHARS && marks[marksLength]) marksLength++;
    u32 flags[256];
    if (length > 256) length = 256;
    // One flag per typed character, at most 256. With 6 characters, 4 marks and a '#' at index 2,
    // the flags are 0, 0, 1, 0, 1, 1.
    for (u32 i = 0; i < length; i++) flags[i] = i >= marksLength || marks[i] == '#' ? 1 : 0;
    const uintptr_t rec[2] = {length, (uintptr_t)flags};
    FrSendMsg(edit, 73, (void*)rec, nullptr);
    HFrame text = FrGetChild(f, ID_RESULT);
    // Exceeding the maximum length takes precedence over the text that reports the left count, and
    // the remaining text appears when neither applies.
    if (result & NAME_RULE_MAX_LENGTH) CtlTextMlSetText(text, TextFromId(1173));
    else if (left) CtlTextMlSetText(text, TextFormat(1171, 1u, left, 0u));
    else CtlTextMlSetText(text, TextFromId(1172));
    u32 mask = UiNameCreatorRuleMask(c->kind, type);
    while (mask) {
        u32 bits = 0;
        u32 row = UiNameCreatorRuleRow(mask, &bits);
        if (row >= ROWS) break;
        HFrame child = FrGetChild(f, ID_FIRST_ROW + row);
        // A row turns to passed when none of its group's bits is in result. For row 2 the bits are
        // 48, so a result of 16 alone already fails it.
        if (!child) EdAssertFail("row", kUiNameCreatorSrc, ED_LINE(160));
        else FrSendMsg(child, 71, (void*)(uintptr_t)((result & bits) == 0), nullptr);
        mask &= ~bits;
    }
    // Any rule bit makes the name invalid, even one that belongs to no hint row.
    c->valid = result == 0;
}

void Build(Creator* c) {
    HFrame f = c->frame;
    HFrame list = FrCreate(f, 0, ID_TYPES, UiCtlDropListProc, 0, nullptr);
    FrCreate(f, c->kind == UI_NAME_GUILD_TAG ? 0x922300 : 0x92E300, ID_EDIT, UiCtlEditProc, 0, nullptr);
    FrCreate(f, 0, ID_WARNING, CtlTextProc, 0, nullptr);
    HFrame label = FrCreate(f, 0, ID_TYPES_LABEL, CtlTextProc, (uintptr_t)TextFromId(1165), nullptr);
    FrCreate(f, 0, ID_RESULT, CtlTextMlProc, 0, nullptr);
    i32 territory = GcGetAccountTerritory();
    u32 count = 0;
    // A negative territory cannot serve as an index, so it falls back to 0.
    u32 where = territory < 0 ? 0 : (u32)territory;
    // Guild names offer the same name types as character names. Only guild tags have their own
    // list.
    const u32* types = c->kind == UI_NAME_GUILD_TAG ? GmGuildTagScripts(where, &count) : GmNameScripts(where, &count);
    for (u32 i = 0; i < count; i++) {
        // Types above 4 would run past the texts 1166-1170 and the per-type tables, so they are
        // reported and left out of the list.
        if (types[i] > 4) {
            EdAssertFail("name type", kUiNameCreatorSrc, ED_LINE(181));
            continue;
        }
        CtlDropListItem item{TextFromId(1166 + types[i]), types[i]};
        FrSendMsg(list, 70, &item, nullptr);
    }
    if (count) FrSendMsg(list, 81, (void*)(intptr_t)0, nullptr);
    // With one type or none there is nothing to choose. The list is only hidden, not removed,
    // because SelectedType still reads the type from it.
    if (count <= 1) {
        FrShow(list, 0);
        FrShow(label, 0);
    }
    // The order matters: the list must be filled before the rows are built from its selection, and
    // the rows must exist before Validate sends them results.
    RebuildRows(c);
    UpdateWarning(c);
    Validate(c);
}

// A vertical flow: the type list, the edit box, the result, the warning, the hint rows.
float Flow(Creator* c, float width, float top, bool apply) {
    HFrame f = c->frame;
    float line = FrGetTextLineHeight(f);
    if (line <= 0) line = 16;
    float y = top;
    auto place = [&](HFrame child, float w, float gapAfter) {
        if (!child || !FrIsShown(child)) return;
        FrSize s{0, 0};
        FrGetLayoutSize(&s, child, FrSize{w, 0});
        if (s.h <= 0) s.h = line;
        // The y coordinate falls from top and a child is anchored by its lower edge. From y = 100,
        // a child 16 high with a gap of 8 sits at 84 and leaves y at 76.
        if (apply) FrSetRectAnchored(child, FrPoint{0, y - s.h}, FrSize{w, s.h});
        y -= s.h + gapAfter;
    };
    HFrame list = FrGetChild(f, ID_TYPES);
    if (FrIsShown(list)) {
        place(FrGetChild(f, ID_TYPES_LABEL), width, 0);
        place(list, width, line / 4);
    }
    // The edit box stops growing at a width of 250, while the other children take the full width.
    place(FrGetChild(f, ID_EDIT), width < 250 ? width : 250, line / 2);
    place(FrGetChild(f, ID_RESULT), width, 0);
    place(FrGetChild(f, ID_WARNING), width, 0);
    for (HFrame child = FrGetRelative(f, FR_REL_FIRST_CREATED, 0); child;
         child = FrGetRelative(f, FR_REL_NEXT_CREATED, child)) {
        u32 id = FrGetChildId(child);
        if (id < ID_FIRST_ROW || id >= ID_FIRST_ROW + ROWS || !FrIsShown(child)) continue;
        y -= line / 2;
        place(child, width, 0);
    }
    // The height used, including the gaps. Measuring starts at top 0, so y ends negative and the
    // difference is positive.
    return top - y;
}

}  // namespace

// For guild tags 115 = 1 + 2 + 16 + 32 + 64, which gives the rows 0, 1, 5 and 2 in that order.
// Character and guild names take their mask from the name type.
u32 UiNameCreatorRuleMask(u32 kind, u32 nameType) { return kind == UI_NAME_GUILD_TAG ? 115 : GmNameRules(nameType); }

// The bits returned are the whole group, even if only part of it is in the mask: a mask of 16
// gives row 2 and bits 48. Callers clear these bits to reach the next row.
u32 UiNameCreatorRuleRow(u32 mask, u32* bits) {
    for (const RuleGroup& g : kGroups)
        if (mask & g.mask) {
            if (bits) *bits = g.mask;
            return g.row;
        }
    if (bits) *bits = 0;
    return ROWS;
}

// Texts come in pairs, the failed one first and the passed one right after it: row 0 is 1179 or
// 1180. Text 3 stands in when the type is unknown or the row has no rule.
u32 UiNameCreatorRuleTextId(u32 row, u32 kind, u32 t, u32 passed) {
    u32 p = passed ? 1 : 0;
    if (t >= TYPE_UNKNOWN) return 3;
    switch (row) {
    case 0: return 1179 + p;
    case 1: return 1181 + p;
    case 2: {
        static const u32 kIds[5] = {1193, 1195, 1197, 1199, 1201};
        return (kind == UI_NAME_GUILD_TAG ? 1203 : kIds[t]) + p;
    }
    case 3: {
        static const u32 kIds[5] = {18430, 1185, 0, 1187, 1189};
        return kIds[t] ? kIds[t] + p : 3;  // names of type 2 have no such rule
    }
    case 4: return 1191 + p;
    case 5: return 1205 + p;
    default: return 3;
    }
}

u32 UiNameCreatorProc(const FrMsgRecord* record, void* in, void* out) {
    Creator* c = record->param ? (Creator*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CREATE: {
        u32 kind = in ? (u32) * (const uintptr_t*)in : 0;
        if (kind > UI_NAME_GUILD_TAG) {
            EdAssertFail("kind", kUiNameCreatorSrc, ED_LINE(270));
            kind = UI_NAME_CHARACTER;
        }
        c = new (MemAlloc(sizeof(Creator), 0, kUiNameCreatorSrc, ED_LINE(273))) Creator{record->frame, kind, false};
        *record->param = (uintptr_t)c;
        Build(c);
        break;
    }
    case FR_MSG_DESTROY:
        if (c) {
            // Creator has only plain members, so freeing the memory is enough. Clearing the slot
            // makes later messages see a null state.
            MemFree(c);
            *record->param = 0;
        }
        break;
    // Passes the enabled state on to each direct child.
    case FR_MSG_ENABLED:
        for (HFrame child = FrGetRelative(record->frame, FR_REL_FIRST_CREATED, 0); child;
             child = FrGetRelative(record->frame, FR_REL_NEXT_CREATED, child))
            FrEnable(child, in != nullptr);
        break;
    case FR_MSG_FOCUS:
        if (in) FrSetFocus(FrGetChild(record->frame, ID_EDIT));
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!c || n->code != 6) break;
        // A new type changes the rows and the warning before the name is checked again. A text
        // change needs only the check, and other children are ignored.
        if (n->childId == ID_TYPES) {
            RebuildRows(c);
            UpdateWarning(c);
        } else if (n->childId != ID_EDIT) {
            break;
        }
        Validate(c);
        // Sent after Validate, so a parent that asks request 72 from its handler gets the new
        // result.
        FrNotifyParent(record->frame, 6, nullptr, nullptr);
        break;
    }
    case FR_MSG_ARRANGE:
        if (c) Flow(c, ((const float*)in)[0], ((const float*)in)[1], true);
        return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (c && m->wanted) *m->wanted = FrSize{m->w, Flow(c, m->w, 0, false)};
        return 0;
    }
    case 70: {
        if (!out) {
            EdAssertFail("buffer", kUiNameCreatorSrc, ED_LINE(313));
            return 0;
        }
        // The creator's requests are numbered one below the edit box's: 70 is forwarded as 71 and
        // 71 as 72.
        FrSendMsg(FrGetChild(record->frame, ID_EDIT), 71, in, out);
        return 1;
    }
    case 71:
        if (!out) EdAssertFail("out", kUiNameCreatorSrc, ED_LINE(320));
        else FrSendMsg(FrGetChild(record->frame, ID_EDIT), 72, nullptr, out);
        return 1;
    case 72:
        if (!out) EdAssertFail("out", kUiNameCreatorSrc, ED_LINE(324));
        else *(u32*)out = c && c->valid ? 1 : 0;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiNameCreatorRuleProc(const FrMsgRecord* record, void* in, void* out) {
    Row* r = record->param ? (Row*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CLASS_FIRST:
        // The first user loads the icons and the last one releases them. The test for zero before
        // the decrement in the end message keeps the count from wrapping.
        if (!g_iconUsers++) {
            const u32 cell[2] = {32, 32}, size[2] = {64, 64};
            g_icons = FrImageListLoad(0, 7, 26, cell, size, UiIdName(157942), 4);
        }
        return 0;
    case FR_MSG_CLASS_END:
        if (g_iconUsers && !--g_iconUsers) {
            HandleCloseSafe(g_icons);
            g_icons = nullptr;
        }
        return 0;
    case FR_MSG_CREATE: {
        const u32* desc = in ? *(const u32* const*)in : nullptr;
        if (!desc || desc[0] >= ROWS || desc[1] > UI_NAME_GUILD_TAG) {
            EdAssertFail("row", kUiNameCreatorSrc, ED_LINE(349));
            break;
        }
        // A new row starts as failed with an unknown type, so it shows text 3 until its parent
        // sends request 70.
        r = new (MemAlloc(sizeof(Row), 0, kUiNameCreatorSrc, ED_LINE(352)))
            Row{record->frame, desc[1], desc[0], false, TYPE_UNKNOWN};
        *record->param = (uintptr_t)r;
        // Child 0 is the icon and child 1 the text. RefreshRow and the arrange step find them by
        // these ids, so both must exist before the first refresh.
        FrCreate(record->frame, 0, 0, CtlImageListProc, 0, nullptr);
        FrCreate(record->frame, 0x20300, 1, CtlTextProc, 0, nullptr);
        RefreshRow(r);
        break;
    }
    case FR_MSG_DESTROY:
        if (r) {
            MemFree(r);
            *record->param = 0;
        }
        break;
    case 70:
        if (r) {
            u32 type = (u32)(uintptr_t)in;
            // Anything past type 4 is stored as unknown, which keeps the table lookups by type in
            // range.
            r->nameType = type < TYPE_UNKNOWN ? type : TYPE_UNKNOWN;
            RefreshRow(r);
        }
        return 1;
    case 71:
        if (r) {
            r->passed = in != nullptr;
            RefreshRow(r);
        }
        return 1;
    case 72:  // the state, for the tests and the parent: bit 0 passed, then the text id
        // A passed row 0 with a known type answers 1 | 1180 << 1 = 2361. Shifting right by one
        // gives the text id back.
        if (r && out) *(u32*)out = (r->passed ? 1u : 0u) | UiNameCreatorRuleTextId(r->row, r->kind, r->nameType, r->passed) << 1;
        return 1;
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        // The icon is a square of the row's height and the text starts 4 to its right. In a row of
        // 200 by 16 the text begins at 20 and is 180 wide; in a row narrower than that start its
        // width is 0.
        if (HFrame image = FrGetChild(record->frame, 0)) FrSetRectAnchored(image, FrPoint{0, 0}, FrSize{size[1], size[1]});
        if (HFrame text = FrGetChild(record->frame, 1))
            FrSetRectAnchored(text, FrPoint{size[1] + 4, 0}, FrSize{size[0] > size[1] + 4 ? size[0] - size[1] - 4 : 0, size[1]});
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        float line = FrGetTextLineHeight(record->frame);
        // A row is one text line high, or 16 if the frame reports no line height, the same
        // fallback that Flow uses.
        if (m->wanted) *m->wanted = FrSize{m->w, line > 0 ? line : 16};
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
