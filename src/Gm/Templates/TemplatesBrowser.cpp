// The template browser: the stored templates of one kind as a folder tree, one folder at a
// time (the entry that leads up, the subfolders, the templates), templates that do not fit the
// browser's character marked and sorted after the others; and the waiting panel shown while
// the kind's folder is read.
#include <new>

#include "AcctCli/AcctCli.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Templates/Templates.h"
#include "Gm/Templates/TemplatesInt.h"
#include "Text/Text.h"

namespace {

// Two frame procedures work together here: one per list entry, and one for the browser that owns
// them. The browser holds the folder path, kind and agent, fills the list by walking the account
// client's template store, and passes agent changes down to its entries. Entries send presses and
// changes of fit up as notifications, and answer the messages from which the list's comparison
// builds their sort keys. Setting a kind starts a read of the store; the list is filled at once if
// that read is already done, otherwise when the scanned notice arrives. Entries share one icon
// sheet, counted by users.
const char kSrc[] = "TemplatesList";

enum : u32 {
    C_LIST = 0,
    C_PATH = 1,
    C_WAIT = 2,
    E_TEXT = 0,
    // The payload differs by notice: added, removed and rewritten carry a template id in the
    // pointer itself, scanned carries the kind, and professions points to a record whose first
    // word is the agent.
    NOTICE_ADDED = 0x10000002,
    NOTICE_REMOVED = 0x10000003,
    NOTICE_SCANNED = 0x10000004,
    NOTICE_REWRITTEN = 0x10000005,
    NOTICE_PROFESSIONS = 0x1000004D,
    COLOR_SELECTED = 0xFFFFEAB8,
    COLOR_PLAIN = 0xFFF0F0F0,
    COLOR_MISFIT_SELECTED = 0xFFB4B4B4,
    COLOR_MISFIT = 0xFFA0A0A0,
};

// ---- entries ----

struct EntryParam {
    u32 folder;  // 1 a folder entry
    u32 id;      // the folder index (0 the entry that leads up) or the template id
    // 0 for folder entries; a template entry with agent 0 is not checked and counts as fitting.
    u32 agent;
};

struct Entry {
    HFrame frame;
    u32 folder, id, agent;
    u32 selected, misfit;
};

Entry* EntryOf(const FrMsgRecord* r) { return (Entry*)*r->param; }

// Loaded by the first entry created and closed by the last one destroyed, with g_iconUsers as the
// count; entries of several browsers share it.
HFrameImageList g_icons;
u32 g_iconUsers;

const wchar* SortName(const Entry* e) {
    if (e->folder) return e->id ? AcctCliTemplateFolderName(e->id) : u"..";
    return AcctCliTemplateDisplayName(e->id);
}

// Shows the last component of a folder's path. A trailing backslash starts no new component, so
// "Monk\Farm\" gives "Farm\". Sorting still uses the whole name from SortName.
const wchar* DisplayName(const Entry* e) {
    const wchar* name = SortName(e);
    if (!name) return u"";
    if (!e->folder || !e->id) return name;
    const wchar* last = name;
    for (const wchar* c = name; *c; c++)
        if (*c == '\\' && c[1]) last = c + 1;
    return last;
}

void Colour(Entry* e) {
    const u32 c =
        e->misfit ? (e->selected ? COLOR_MISFIT_SELECTED : COLOR_MISFIT) : (e->selected ? COLOR_SELECTED : COLOR_PLAIN);
    if (HFrame t = FrGetChild(e->frame, E_TEXT)) FrSendMsg(t, 74, (void*)&c, nullptr);
}

// A template entry does not fit when it cannot be read or its template does not fit the agent.
void FitCheck(Entry* e) {
    // Folders have no template to judge, so their misfit stays 0 and they keep the plain colours.
    if (e->folder) return;
    u32 misfit = 0;
    if (e->agent) {
        u32 status = 0;
        if (AcctCliTemplateGetType(e->id) == TEMPLATE_KIND_EQUIP) {
            EquipTemplate t{};
            // The load comes first in the condition, so the fit function is not called on a
            // template that failed to load.
            misfit =
                !AcctCliTemplateLoadEquip(e->id, &t, &status) || !TemplateEquipFits(e->agent, &t, nullptr, nullptr);
        } else {
            SkillTemplate t{};
            misfit = !AcctCliTemplateLoadSkill(e->id, &t, &status) || !TemplateSkillFits(e->agent, &t, nullptr);
        }
    }
    // Notices may come often while the answer stays the same; returning here spares the parent a
    // notification for nothing.
    if (misfit == e->misfit) return;
    e->misfit = misfit;
    Colour(e);
    // The flag is part of the sort key, so it is stored before the parent hears of the change and
    // the list can ask for the new key.
    FrNotifyParent(e->frame, 9, nullptr, nullptr);
}

void Tip(Entry* e) {
    if (e->folder) return;
    // The tip gets the id and the agent by value in these two words, so Tip has to run again
    // whenever the agent changes.
    const u32 data[2] = {e->id, e->agent};
    FrSetTip(e->frame, 0, TemplatesTipProc, data, sizeof data);
}

u32 EntryProc(const FrMsgRecord* record, void* in, void* out) {
    Entry* e = EntryOf(record);
    switch (record->message) {
    case FR_MSG_CREATE: {
        const EntryParam* p = in ? *(const EntryParam* const*)in : nullptr;
        // Folder index 0 is valid and means the entry that leads up, while a template id of 0 is
        // not.
        if (!p || (!p->folder && !p->id)) EdAssertFail("entry", kSrc, ED_LINE(105));
        e = new (MemAlloc(sizeof(Entry), MEM_FLAG_ZERO, kSrc, ED_LINE(106))) Entry{};
        e->frame = record->frame;
        // The record is a local variable of whoever adds the entry, so its fields are copied and
        // the pointer is not kept.
        e->folder = p->folder, e->id = p->id, e->agent = p->agent;
        *record->param = (uintptr_t)e;
        if (!g_iconUsers++) {
            // Cells of 16 by 16 in a texture of 64 by 16 make four; drawing uses cell 0 for a
            // folder, 1 for the entry that leads up and 2 for a template.
            const u32 cell[2] = {16, 16}, texture[2] = {64, 16};
            wchar name[FILE_ID_NAME_CHARS];
            FileMakeIdName(283991, name);
            g_icons = FrImageListLoad(17, 7, 384, cell, texture, name, 3);
        }
        if (HFrame t = FrCreate(e->frame, 0x300, E_TEXT, CtlTextProc, 0, nullptr)) {
            FrSetMouseFlags(t, 0, 0xFFFFFFFF);
            CtlTextSetRawText(t, DisplayName(e));
        }
        // FitCheck colours only when the flag changes, so a template that fits from the start gets
        // its colour here.
        Colour(e);
        if (!e->folder) {
            e->misfit = 0;
            FitCheck(e);
            Tip(e);
            // Only template entries listen: a rewritten template, a change of profession or a
            // change of the attribute record can each alter the fit.
            FrRegisterNotice(e->frame, NOTICE_REWRITTEN);
            FrRegisterNotice(e->frame, NOTICE_PROFESSIONS);
            FrRegisterNotice(e->frame, CHCLI_NOTICE_ATTRIBUTES);
        }
        break;
    }
    case FR_MSG_DESTROY:
        if (e) {
            MemFree(e);
            *record->param = 0;
            if (--g_iconUsers == 0) {
                HandleCloseSafe(g_icons);
                g_icons = nullptr;
            }
        }
        break;
    case FR_MSG_DRAW:
        if (const FrDrawRecord* d = (const FrDrawRecord*)in; e && d && (d->layers & (1u << 5)) && g_icons) {
            // The icon is a 16 unit square ending 4 short of the entry's height; at the minimum
            // height of 20 it spans 0 to 16.
            const float rect[4] = {0, d->height - 20, 16, d->height - 4};
            const u32 cell = !e->folder ? 2 : e->id ? 0 : 1;
            FrAddImageListQuad(e->frame, rect, g_icons, cell, 5, nullptr);
        }
        break;
    case FR_MSG_ARRANGE:
        if (HFrame t = e && in ? FrGetChild(e->frame, E_TEXT) : 0) {
            const float* size = (const float*)in;
            // The text starts at 20, clear of the 16 wide icon, and its width is held at 0 when
            // the entry is narrower than that.
            FrSetRectAnchored(t, FrPoint{20, 0}, FrSize{size[0] > 20 ? size[0] - 20 : 0, size[1]});
            if (!e->folder) {
                const float offset[2] = {size[0] >= 250 ? 250.0f : 0.0f, 0};
                FrSetTipPlacement(e->frame, size[0] >= 250 ? 3 : 5, 10, offset);
            }
        }
        break;
    case FR_MSG_MEASURE: {
        const u32 r = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (HFrame t = e && m && m->wanted ? FrGetChild(e->frame, E_TEXT) : 0) {
            FrSize s{0, 0};
            // The result of the default procedure is replaced: the text's width plus the icon
            // column of 20, and a height of at least 20 so that the icon has room.
            FrGetLayoutSize(&s, t, FrSize{m->w, m->h});
            *m->wanted = FrSize{s.w + 20, s.h > 20 ? s.h : 20};
        }
        return r;
    }
    case FR_MSG_MOUSE_DOWN:
        if (const FrMouseMsg* m = (const FrMouseMsg*)in; e && m) {
            // The parent's answer to the first notification may destroy this entry and free e, so
            // the frame is kept in a local and tested before the double press is reported.
            HFrame frame = e->frame;
            FrNotifyParent(frame, 7, nullptr, nullptr);
            if (FrIsValid(frame) && (m->doublePress & 1)) FrNotifyParent(frame, 8, nullptr, nullptr);
            return 1;
        }
        break;
    case 70:
    case 71:
        if (e) {
            // Message 71 selects and 70 deselects; both arrive here so that the colour follows the
            // flag.
            e->selected = record->message == 71;
            Colour(e);
            FrClearModels(e->frame);
        }
        return 1;
    case 72:
        if (e && out) *(u32*)out = e->folder;
        return 1;
    case 73:
        // Hands out the name's pointer, not a copy; it may be null, which Key turns into an empty
        // string.
        if (e && out) *(const wchar**)out = SortName(e);
        return 1;
    case 74:
        // One message serves two meanings: the index for a folder, where 0 marks the entry that
        // leads up, and the misfit flag for a template.
        if (e && out) *(u32*)out = e->folder ? e->id : e->misfit;
        return 1;
    case 75:
        // The browser sends this to folders too, which ignore it. An unchanged agent is skipped
        // because the check loads the template.
        if (e && !e->folder && e->agent != (u32)(uintptr_t)in) {
            e->agent = (u32)(uintptr_t)in;
            FitCheck(e);
            Tip(e);
        }
        return 1;
    case NOTICE_REWRITTEN:
        if (e && in && (u32)(uintptr_t)in == e->id) FitCheck(e);
        break;
    case NOTICE_PROFESSIONS:
    case CHCLI_NOTICE_ATTRIBUTES:  // the agent's attribute record came or went
        if (e && in && ((const u32*)in)[0] == e->agent) FitCheck(e);
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// An entry's sort key, asked of it: is-folder (72), sort name (73), sort value (74: the folder
// index, or the does-not-fit flag).
TemplateEntryKey Key(HFrame entry) {
    u32 folder = 0, value = 0;
    const wchar* name = nullptr;
    FrSendMsg(entry, 72, nullptr, &folder);
    FrSendMsg(entry, 73, nullptr, &name);
    FrSendMsg(entry, 74, nullptr, &value);
    // A folder with value 0 becomes {1, 1, 0, ".."}, and a template that does not fit becomes {0,
    // 0, 1, name}, so the comparison needs no knowledge of message 74's double meaning.
    return TemplateEntryKey{folder, folder && !value ? 1u : 0u, folder ? 0 : value, name ? name : u""};
}

// The list's order: a after b when the browser's order puts b first.
u32 Compare(HFrame a, HFrame b) {
    const TemplateEntryKey ka = Key(a), kb = Key(b);
    // Equal keys answer 0, so neither of two equal entries claims to come after the other.
    return TemplatesListCompare(&ka, &kb) > 0 ? 1 : 0;
}

// ---- the browser ----

struct Browser {
    HFrame frame;
    // Starts with a backslash: "\" is the kind's root and "\Monk\" a folder below it. A non-zero
    // path[1] therefore means that a subfolder is shown.
    wchar path[TEMPLATE_PATH_CHARS];
    u32 agent;
    // TEMPLATE_KIND_NONE until message 76 sets one; code that reads the store first rules out
    // values above TEMPLATE_KIND_EQUIP.
    u32 kind;
    // Set while Rebuild empties and refills the list, so that the selection changes this causes
    // are not reported to the parent.
    u32 rebuilding;
    u32 reloading;  // the store is read again: its notices of added templates are followed by a rebuild
};

Browser* Of(const FrMsgRecord* r) { return (Browser*)*r->param; }

// The entries are children of the view's content frame, not of the view; the result is 0 when the
// view or its content is absent.
HFrame EntryList(const Browser* b) {
    HFrame view = FrGetChild(b->frame, C_LIST);
    return view ? CtlViewGetContent(view) : 0;
}

// The path line names the kind's template folder as the player knows it (its place under the
// user data folder, not the host's path to it) and the folder shown below it.
void PathLine(Browser* b) {
    HFrame line = FrGetChild(b->frame, C_PATH);
    if (!line || b->kind > TEMPLATE_KIND_EQUIP) return;
    Array<wchar> text;
    text.InitGrow32();
    for (const wchar* c = AcctCliTemplateTypeName(b->kind); *c; c++) text.Add(*c);
    for (const wchar* c = b->path; *c; c++) text.Add(*c);
    // The data is read as a string below, so the terminator has to be added by hand.
    text.Add(0);
    CtlTextSetText(line, TextFormat(8, (u32)TEXT_PARAM_STR1, text.data, 0u));
    text.FreeStorage();
}

// The store's folder walks take the path without its leading backslash: "\Monk\" becomes "Monk\",
// and the root becomes the empty string.
const wchar* Prefix(const Browser* b) { return b->path[1] ? b->path + 1 : u""; }

void AddTemplate(Browser* b, u32 id) {
    HFrame list = EntryList(b);
    if (!list) return;
    // Adding a template twice is a programming error. Rebuild empties the list first, and the
    // added notice looks for the child before calling.
    if (FrGetChild(list, 2 * id + 1)) EdAssertFail("new entry", kSrc, ED_LINE(262));
    const EntryParam p = {0, id, b->agent};
    // Child ids keep templates and folders apart: 2 * id + 1 for a template, 2 * index for a
    // folder, 0 for the entry that leads up. Template 7 is child 15 and folder 3 is child 6.
    CtlFrameListAddItem(list, 0, 2 * id + 1, EntryProc, (uintptr_t)&p);
}

void Rebuild(Browser* b) {
    HFrame list = EntryList(b);
    // Before the kind has been read there is nothing to list; the scanned notice calls again.
    if (!list || b->kind > TEMPLATE_KIND_EQUIP || !AcctCliTemplateIsScanned(b->kind)) return;
    // The list answers with a selected flag and the child id, taken before the children go so that
    // the selection can be put back.
    u32 selected[2] = {0, 0};
    FrSendMsg(list, 87, nullptr, selected);
    b->rebuilding = 1;
    FrSendMsg(list, 70, nullptr, nullptr);
    FrDestroyChildren(list);
    if (b->path[1]) {
        const EntryParam up = {1, 0, 0};
        CtlFrameListAddItem(list, 0, 0, EntryProc, (uintptr_t)&up);
    }
    const wchar* prefix = Prefix(b);
    // The cursor is both the walk's position and the result: each step leaves the found folder's
    // index in it, or the template's id in the walk below.
    u32 cursor = 0;
    while (AcctCliTemplateNextFolder(b->kind, prefix, &cursor)) {
        const EntryParam p = {1, cursor, 0};
        CtlFrameListAddItem(list, 0, 2 * cursor, EntryProc, (uintptr_t)&p);
    }
    cursor = 0;
    while (AcctCliTemplateNextInFolder(b->kind, prefix, &cursor)) AddTemplate(b, cursor);
    // The same child id may be missing after the refill, for example when the selected template
    // has been removed.
    if (selected[0] && FrGetChild(list, selected[1])) FrSendMsg(list, 88, (void*)(uintptr_t)selected[1], nullptr);
    b->rebuilding = 0;
}

void Reload(Browser* b) {
    if (b->kind > TEMPLATE_KIND_EQUIP) return;
    // Added notices raised inside the scan call would insert entries one by one into a list that
    // is about to be refilled.
    b->reloading = 1;
    AcctCliTemplateForget(b->kind);
    AcctCliTemplateScan(b->kind);
    b->reloading = 0;
    PathLine(b);
    // The scan may finish within the call. If not, the waiting panel covers the list until
    // NOTICE_SCANNED.
    if (AcctCliTemplateIsScanned(b->kind)) return Rebuild(b);
    if (!FrGetChild(b->frame, C_WAIT)) {
        const u32 param[2] = {b->kind, 0};
        if (HFrame w = FrCreate(b->frame, 128, C_WAIT, TemplatesWaitProc, (uintptr_t)param, nullptr)) FrSetZOrder(w, 1);
    }
}

// The selection: {template id, 1}, {folder index, 0}, or {0, 1} for none.
void Selection(const Browser* b, u32 out[2]) {
    // Template id 0 does not occur, so {0, 1} is free to mean none, while {0, 0} is the entry that
    // leads up.
    out[0] = 0, out[1] = 1;
    u32 s[2] = {0, 0};
    if (HFrame list = EntryList(b)) FrSendMsg(list, 87, nullptr, s);
    if (!s[0]) return;
    out[0] = s[1] >> 1, out[1] = s[1] & 1;
}

// Opens a folder entry (the entry that leads up drops the path's last component); 1 when the
// entry is a template.
u32 Open(Browser* b, u32 childId) {
    if (childId & 1) return 1;
    const u32 folder = childId >> 1;
    if (folder == 0) {
        u32 n = StrLenW(b->path);
        // At the root there is no component to drop.
        if (n <= 1) return 0;
        // The trailing backslash goes first, then characters up to the one before: "\Monk\Farm\"
        // becomes "\Monk\", and from there "\".
        b->path[--n] = 0;
        while (n && b->path[n - 1] != '\\') b->path[--n] = 0;
    } else {
        const wchar* rel = AcctCliTemplateFolderName(folder);
        if (!rel) EdAssertFail("folder", kSrc, ED_LINE(338));
        const u32 n = StrLenW(rel);
        // Room is needed for a leading backslash, a trailing one and the terminator; a longer name
        // leaves the browser where it is.
        if (n + 3 > TEMPLATE_PATH_CHARS) return 0;
        b->path[0] = '\\';
        // The store's name runs from the kind's root, so it replaces the path instead of being
        // appended to it.
        StrCopyW(b->path + 1, rel, TEMPLATE_PATH_CHARS - 1);
        if (rel[n - 1] != '\\') b->path[n + 1] = '\\', b->path[n + 2] = 0;
    }
    PathLine(b);
    Rebuild(b);
    return 0;
}

void Create(Browser* b) {
    if (HFrame line = FrCreate(b->frame, 0x300, C_PATH, CtlTextProc, 0, nullptr)) FrSetTextStyle(line, 3);
    if (HFrame view = FrCreate(b->frame, 0x300, C_LIST, CtlViewProc, 0, nullptr)) {
        const CtlViewChildDesc content = {0x20200, CtlFrameListSelectProc, 0};
        CtlViewSetContent(view, &content);
        // The comparison has to be set before entries are added, and at creation the list is still
        // empty.
        if (HFrame list = CtlViewGetContent(view)) FrSendMsg(list, 84, (void*)Compare, nullptr);
    }
    FrRegisterNotice(b->frame, NOTICE_ADDED);
    FrRegisterNotice(b->frame, NOTICE_REMOVED);
    FrRegisterNotice(b->frame, NOTICE_SCANNED);
}

float HalfLine(HFrame frame) {
    FrSize s{0, 0};
    // Measured in a fixed space of 1000 by 1000, so the inset does not vary with the browser's
    // size. Without a measured line it is 16 / 2 = 8.
    if (HFrame line = FrGetChild(frame, C_PATH)) FrGetLayoutSize(&s, line, FrSize{1000, 1000});
    return (s.h > 0 ? s.h : 16) / 2;
}

void Arrange(Browser* b, float w, float h) {
    const float half = HalfLine(b->frame);
    FrSize s{0, 0};
    HFrame line = FrGetChild(b->frame, C_PATH);
    if (line) {
        FrGetLayoutSize(&s, line, FrSize{w - 2 * half, h});
        FrSetRectAnchored(line, FrPoint{half, h - half - s.h}, FrSize{w - 2 * half, s.h});
    }
    const float listTop = h - half - s.h - half;
    // The waiting panel takes the same rectangle as the list, so it covers just the entries.
    for (u32 id : {(u32)C_LIST, (u32)C_WAIT})
        if (HFrame f = FrGetChild(b->frame, id))
            FrSetRectAnchored(f, FrPoint{half, half}, FrSize{w - 2 * half, listTop > half ? listTop - half : 0});
}

}  // namespace

u32 TemplatesListProc(const FrMsgRecord* record, void* in, void* out) {
    Browser* b = Of(record);
    switch (record->message) {
    case FR_MSG_CREATE:
        if (b) EdAssertFail("!obj", kSrc, ED_LINE(390));
        b = new (MemAlloc(sizeof(Browser), MEM_FLAG_ZERO, kSrc, ED_LINE(391))) Browser{};
        b->frame = record->frame;
        b->path[0] = '\\';
        b->kind = TEMPLATE_KIND_NONE;
        *record->param = (uintptr_t)b;
        Create(b);
        break;
    case FR_MSG_DESTROY:
        if (b) {
            MemFree(b);
            *record->param = 0;
        }
        break;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; b && n && n->childId == C_LIST) {
            if (n->code == 6 && n->in) {
                // Code 6 wraps the entry's own notification, with the entry's child id in it: 8 is
                // a double press and 9 a changed fit.
                const FrNotifyRecord* entry = (const FrNotifyRecord*)n->in;
                if (entry->code == 8) {
                    if (entry->childId & 1)
                        FrNotifyParent(b->frame, 7, (void*)(uintptr_t)(entry->childId >> 1), nullptr);
                    else if (!Open(b, entry->childId) && FrIsValid(b->frame))
                        FrNotifyParent(b->frame, 6, nullptr, nullptr);
                } else if (entry->code == 9) {
                    if (HFrame list = EntryList(b)) FrSendMsg(list, 81, (void*)(uintptr_t)entry->childId, nullptr);
                }
            } else if (n->code == 7 && !b->rebuilding) {
                const u32 id = (u32)(uintptr_t)n->in;
                // Only templates, the odd ids, are reported as selected.
                if (id & 1) FrNotifyParent(b->frame, 6, (void*)(uintptr_t)(id >> 1), nullptr);
            } else if (n->code == 8 && !b->rebuilding) {
                const u32 id = (u32)(uintptr_t)n->in;
                u32 rec[2] = {id >> 1, id & 1};
                FrNotifyParent(b->frame, 8, rec, nullptr);
            }
            return 1;
        }
        break;
    case NOTICE_ADDED:
        if (b && b->kind <= TEMPLATE_KIND_EQUIP && in && !b->reloading) {
            const u32 id = (u32)(uintptr_t)in;
            // The notice goes out for templates of either kind, and the walk below then tells
            // whether this one lies directly in the folder shown.
            if (AcctCliTemplateGetType(id) != b->kind) break;
            u32 cursor = 0;
            while (AcctCliTemplateNextInFolder(b->kind, Prefix(b), &cursor))
                if (cursor == id) {
                    if (HFrame list = EntryList(b); list && !FrGetChild(list, 2 * id + 1)) AddTemplate(b, id);
                    break;
                }
        }
        break;
    case NOTICE_REMOVED:
        if (HFrame list = b && in ? EntryList(b) : 0) {
            const u32 child = 2 * (u32)(uintptr_t)in + 1;
            // No kind or folder test is needed: a template that is not shown has no child with
            // this id.
            if (FrGetChild(list, child)) FrSendMsg(list, 72, (void*)(uintptr_t)child, nullptr);
        }
        break;
    case NOTICE_SCANNED:
        if (b && (u32)(uintptr_t)in == b->kind) {
            if (HFrame w = FrGetChild(b->frame, C_WAIT)) FrFade(w, 1, 1.0f, 0, 0.25f);
            Rebuild(b);
        }
        break;
    case FR_MSG_ARRANGE:
        if (b && in) Arrange(b, ((const float*)in)[0], ((const float*)in)[1]);
        break;
    case FR_MSG_MEASURE: {
        const u32 r = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (HFrame view = b && m && m->wanted ? FrGetChild(b->frame, C_LIST) : 0) {
            FrSize line{0, 0};
            if (HFrame l = FrGetChild(b->frame, C_PATH)) FrGetLayoutSize(&line, l, FrSize{m->w, m->h});
            const float taken = line.h + HalfLine(b->frame);
            FrGetLayoutSize(m->wanted, view, FrSize{m->w, m->h > taken ? m->h - taken : 0});
        }
        return r;
    }
    case 70:
        // The caller's buffer must hold TEMPLATE_PATH_CHARS characters.
        if (b && out) StrCopyW((wchar*)out, b->path, TEMPLATE_PATH_CHARS);
        return 1;
    case 71:
        if (b && out) Selection(b, (u32*)out);
        return 1;
    case 72:
        if (b) {
            u32 s[2] = {0, 0};
            if (HFrame list = EntryList(b)) FrSendMsg(list, 87, nullptr, s);
            // Answers 0 for no selection and for a folder, which is opened; 1 tells the caller
            // that the selection is a template to act on.
            if (!s[0]) return 0;
            return Open(b, s[1]);
        }
        return 0;
    case 73:
        if (b) Reload(b);
        return 1;
    case 74:
        if (HFrame list = b && in ? EntryList(b) : 0) {
            const u32* w = (const u32*)in;
            const u32 child = w[1] ? 2 * w[0] + 1 : 2 * w[0];
            // Takes the pair that message 71 gives. {0, 1} clears the selection, and so does {0,
            // 0} at the root, where no entry leads up.
            if (w[0] == 0 && (w[1] || !b->path[1])) FrSendMsg(list, 86, nullptr, nullptr);
            else if (FrGetChild(list, child)) FrSendMsg(list, 88, (void*)(uintptr_t)child, nullptr);
        }
        return 1;
    case 75:
        if (b && b->agent != (u32)(uintptr_t)in) {
            b->agent = (u32)(uintptr_t)in;
            if (HFrame list = EntryList(b))
                for (HFrame e = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); e;
                     e = FrGetRelative(list, FR_REL_NEXT_CREATED, e))
                    FrSendMsg(e, 75, in, nullptr);
        }
        return 1;
    case 76:
        if (b) {
            const u32 kind = (u32)(uintptr_t)in;
            if (kind > TEMPLATE_KIND_NONE) EdAssertFail("kind <= 2", kSrc, ED_LINE(497));
            if (kind == b->kind) return 1;
            b->kind = kind;
            // The panel was made for the previous kind, and Reload creates one only when none is
            // there.
            if (HFrame w = FrGetChild(b->frame, C_WAIT)) FrDestroy(w);
            if (kind == TEMPLATE_KIND_NONE) {
                if (HFrame list = EntryList(b)) FrSendMsg(list, 70, nullptr, nullptr);
            } else {
                Reload(b);
            }
        }
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// Behaves as a default frame apart from the shell's tip procedure, pushed on when there is one;
// the creator must pass a kind of 0 or 1 and a second word of 0.
u32 TemplatesWaitProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE: {
        const u32* p = in ? *(const u32* const*)in : nullptr;
        if (!p || p[0] > 1 || p[1] > 0) EdAssertFail("kind and value", "TemplatesWait", ED_LINE(515));
        if (GmShell().tip) FrPushProc(record->frame, GmShell().tip, 0);
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
