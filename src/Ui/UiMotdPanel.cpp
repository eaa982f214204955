// The login screen's news panel: the sections of the message-of-the-day file that match the
// player's language and territory, the seasonal items and the weekly rotations, each a header
// that expands to its body. The panel fades in once it holds an item.
#include <string.h>

#include <algorithm>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Ui.h"
#include "Ui/UiInt.h"
#include "Ui/UiLoginInt.h"
#include "Ui/UiMotd.h"

namespace {

// Fills a scrolling list with expandable news items and keeps it current. Fill does the gathering:
// it fades the panel out, and if the territory is not known yet it registers for posted notices
// and returns; the panel proc then calls it again when the hello notice arrives, as it also does
// on a language change. Each item is a frame of its own with an Item record in its param slot, and
// clicks reach it as notifications from its children. An item's measuring and arranging use the
// same widths and gaps and have to be changed together.
const char kUiMotdPanelSrc[] = "UiMotdPanel";

enum : u32 {
    TEXT_FROM_RECORD = 100298,
    MOTD_FILE = 10,
    PANEL_TEXTURE = 164437,
    LINK_CHARS = 256,
    ITEM_WIDTH = 310,
    // Equals the number of rows in the seasonal window table, so no window is dropped; a longer
    // table needs a larger value here.
    SEASONAL_MAX = 14,
};
const float HEADING_GAP = 4;

const wchar* g_testPath = nullptr;
i64 g_testNow = 0;

// What an item is made with.
struct ItemRecord {
    // The two strings count only where the matching id is TEXT_FROM_RECORD. Add passes a record
    // from its own stack, so an item has to read it while it is being created and must not keep
    // the pointer.
    const wchar* header;
    const wchar* body;
    u32 headerId, bodyId;
    u32 expanded;
};

// The expanded flag governs the body's visibility, the button's state and both layout passes, so
// it should change only through Toggle.
struct Item {
    HFrame frame;
    u32 expanded;
};

i64 Now() {
    if (g_testNow) return g_testNow;
    // File time counts 100 ns steps from 1601; the division gives seconds, and 11644473600 is the
    // number of seconds from 1601 to 1970.
    return (i64)(TimeGetFileTime() / 10000000ull) - 11644473600ll;
}

// The bytes are laid down in memory order, red first, so on a little-endian machine red ends up in
// the lowest byte.
u32 Colour(u8 r, u8 g, u8 b, u8 a) {
    const u8 bytes[4] = {r, g, b, a};
    u32 c;
    memcpy(&c, bytes, 4);
    return c;
}

// ---- an item ----

Item* ItemOf(const FrMsgRecord* r) { return r->param ? (Item*)*r->param : nullptr; }

// The flag flips first because the layout pass requested here reads it to decide whether the body
// takes up room.
void Toggle(Item* item) {
    item->expanded = !item->expanded;
    FrShow(FrGetChild(item->frame, UI_MOTD_ITEM_BODY), item->expanded);
    FrUpdateLayout(item->frame);
    FrSendMsg(FrGetChild(item->frame, UI_MOTD_ITEM_BUTTON), 71, (void*)(uintptr_t)item->expanded, nullptr);
}

// A null string from the record is shown as empty text.
const CodedString* ItemText(const wchar* text, u32 id) {
    return id == TEXT_FROM_RECORD ? TextFormat(8, 7u, text ? text : u"", 0u) : TextFromId(id);
}

// A missing child counts as height 0.
float HeightAt(HFrame child, float width) {
    FrSize size{0, 0};
    if (child) FrGetLayoutSize(&size, child, FrSize{width, 0});
    return size.h;
}

u32 ItemProc(const FrMsgRecord* record, void* in, void* out) {
    Item* item = ItemOf(record);
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const ItemRecord* rec = in ? *(const ItemRecord* const*)in : nullptr;
        if (!rec) EdAssertFail("item record", kUiMotdPanelSrc, ED_LINE(90));
        item = new (MemAlloc(sizeof(Item), 0, kUiMotdPanelSrc, ED_LINE(91))) Item{frame, 0};
        *record->param = (uintptr_t)item;
        HFrame header = FrCreate(frame, 0x300, UI_MOTD_ITEM_HEADER, CtlTextMlProc,
                                 (uintptr_t)ItemText(rec->header, rec->headerId), nullptr);
        const bool korean = TextGetLanguage() == 6;
        FrSetTextStyle(header, korean ? 1 : 7);
        const u32 colour = korean ? Colour(255, 255, 255, 255) : Colour(240, 240, 240, 255);
        FrSendMsg(header, 77, (void*)&colour, nullptr);
        FrSendMsg(header, 79, (void*)(uintptr_t)272, nullptr);
        FrSetStdCursor(header, 1);
        HFrame body = FrCreate(frame, 0x301, UI_MOTD_ITEM_BODY, CtlTextMlProc, (uintptr_t)ItemText(rec->body, rec->bodyId),
                               nullptr);
        // Hidden to match the record's initial expanded value of 0. An item that starts open gets
        // there through Toggle below, which needs the body and the button to exist already.
        FrShow(body, 0);
        HFrame button = FrCreate(frame, 0, UI_MOTD_ITEM_BUTTON, UiCtlBtnExpandProc, 0, nullptr);
        FrSetStdCursor(button, 1);
        if (rec->expanded) Toggle(item);
        break;
    }
    case FR_MSG_DESTROY:
        if (item) MemFree(item);
        *record->param = 0;
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!item) return 0;
        // The child id has to be tested along with the code: 7 from the header toggles the item,
        // while 7 from the body means a link was chosen.
        if ((n->childId == UI_MOTD_ITEM_BUTTON && n->code == 5) ||
            (n->childId == UI_MOTD_ITEM_HEADER && (n->code == 7 || n->code == 5))) {
            UiPlaySound(UiIdName(0x4A0A), 0);
            Toggle(item);
        } else if (n->childId == UI_MOTD_ITEM_BODY && n->code == 7) {
            // Link targets come from a downloaded file: only web addresses are opened.
            wchar target[LINK_CHARS] = {};
            // The buffer starts zeroed, so a lookup that writes nothing leaves an empty target,
            // which goes to the refusal branch.
            CtlTextMlGetLinkText(FrGetChild(frame, UI_MOTD_ITEM_BODY), (u32)(uintptr_t)n->in, target, LINK_CHARS);
            if (target[0] && UiMotdLinkAllowed(target)) UiOpenUrlW(target);
            else LogPrintf(1, "MotD link target refused");
        }
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        if (!item || size[0] == 0 || size[1] == 0) return 0;
        const float x = 20;
        // Placement runs from the bottom up, so an open body comes first and lifts the header.
        // With a body 60 high, the body sits at y = 10 and the header at 10 + 60 + 10 = 80.
        float y = 10;
        if (item->expanded) {
            HFrame body = FrGetChild(frame, UI_MOTD_ITEM_BODY);
            const float h = HeightAt(body, ITEM_WIDTH);
            FrSetRectAnchored(body, FrPoint{x, y}, FrSize{ITEM_WIDTH, h});
            y += h + 10;
        }
        HFrame header = FrGetChild(frame, UI_MOTD_ITEM_HEADER);
        const float headerHeight = HeightAt(header, ITEM_WIDTH);
        FrSetRectAnchored(header, FrPoint{x, y}, FrSize{ITEM_WIDTH, headerHeight});
        // Aligns the button with the header's top line, 3 units higher: for a header at y = 80 and
        // 18 high, y is 85 and the button's top is 101 against the header's 98.
        FrSetRectAnchored(FrGetChild(frame, UI_MOTD_ITEM_BUTTON), FrPoint{0, y + headerHeight - 16 + 3}, FrSize{16, 16});
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (!item || !m->wanted) return 0;
        HFrame header = FrGetChild(frame, UI_MOTD_ITEM_HEADER);
        FrSize size{0, 0};
        FrGetLayoutSize(&size, header, FrSize{ITEM_WIDTH, 0});
        // The 20 is a margin of 10 below and 10 above. A header of 18 with an open body of 60
        // gives 18 + 20 + 60 + 10 = 108, which is the header's top at 98 plus the upper margin.
        float h = size.h + 20;
        if (item->expanded) h += HeightAt(FrGetChild(frame, UI_MOTD_ITEM_BODY), ITEM_WIDTH) + 10;
        *m->wanted = FrSize{size.w + 20, h};
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- the panel ----


void Add(HFrame list, u32* count, const ItemRecord& base) {
    ItemRecord rec = base;
    // Only the first item of a fill starts open, whatever the caller put in the record. The count
    // also serves as the child id, so ids run from 0 without gaps across the sources.
    rec.expanded = *count == 0;
    CtlFrameListAddItem(list, 0, (*count)++, ItemProc, (uintptr_t)&rec);
}

void AddFileSections(HFrame list, u32* count, u32 mask) {
    HProfile profile = ProfileCreate();
    wchar idName[FILE_ID_NAME_CHARS];
    FileMakeIdName(MOTD_FILE, idName);
    // Without the file the panel still gets its seasonal and rotation items, since Fill carries on
    // after this return.
    if (!ProfileAddFile(profile, g_testPath ? g_testPath : idName)) {
        HandleClose(profile);
        return;
    }
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const wchar* section = ProfileNextSection(sections)) {
        if (StrCmpIW(section, u"ChatFilter") == 0) continue;
        u32 exact = 0, partial = 0;
        const wchar* unknown = nullptr;
        // A missing key yields a null list, which parses to mask 0 and sets no condition, so a
        // section with neither key shows to everyone. An unknown token drops the whole section.
        if (!UiMotdParseTokens(ProfileGetString(profile, section, u"exact", nullptr, 0), &exact, &unknown) ||
            !UiMotdParseTokens(ProfileGetString(profile, section, u"partial", nullptr, 0), &partial, &unknown)) {
            char token[64] = {};
            u32 n = 0;
            // The pointer runs on into the rest of the list, so the copy stops at the next blank
            // or after 63 characters, which keeps the final zero.
            for (; unknown && unknown[n] && unknown[n] != u' ' && unknown[n] != u'\t' && n + 1 < sizeof token; n++)
                token[n] = unknown[n] < 0x80 ? (char)unknown[n] : '?';
            LogPrintf(2, "Unknown flag token '%s' in MotD file", token);
            continue;
        }
        if (!UiMotdAccepts(mask, exact, partial)) continue;
        ItemRecord rec{ProfileGetString(profile, section, u"header", u"", 0), ProfileGetString(profile, section, u"text", u"", 0),
                       TEXT_FROM_RECORD, TEXT_FROM_RECORD, 0};
        // The strings come from the profile, so the item is made while the profile is still open.
        Add(list, count, rec);
    }
    HandleClose(sections);
    HandleClose(profile);
}

void Fill(HFrame panel) {
    FrFade(panel, 0, 1, 0, 0.25f);
    i32 territory = UiLoginServerTerritory();
    // The panel stays faded out during this wait.
    if (territory == -1) {
        FrRegisterNotice(panel, FR_NOTICE_POSTED);
        return;
    }
    HFrame view = FrGetChild(panel, UI_MOTD_LIST);
    const CtlViewChildDesc content{0, CtlFrameListProc, 0};
    // Sets a fresh list before it is fetched, so that a refill does not append to the items of the
    // previous one.
    CtlViewSetContent(view, &content);
    HFrame list = CtlViewGetContent(view);
    u32 count = 0;
    AddFileSections(list, &count, UiMotdPlayerMask(TextGetLanguage(), territory));
    const i64 now = Now();
    UiMotdItem seasonal[SEASONAL_MAX];
    const u32 n = UiMotdSeasonal(now, seasonal, SEASONAL_MAX);
    for (u32 i = 0; i < n; i++) Add(list, &count, ItemRecord{nullptr, nullptr, seasonal[i].header, seasonal[i].body, 0});
    const u32 minutes = UiMotdMinutes2001(now);
    UiMotdItem rotation;
    // A value that has no row in the rotation's table simply adds no item.
    if (UiMotdRotationItem(0, ConstWeeklyPickAAt(minutes), &rotation))
        Add(list, &count, ItemRecord{nullptr, nullptr, rotation.header, rotation.body, 0});
    if (UiMotdRotationItem(1, ConstWeeklyPickBAt(minutes), &rotation))
        Add(list, &count, ItemRecord{nullptr, nullptr, rotation.header, rotation.body, 0});
    if (count) FrFade(panel, 0, 0, 1, 0.25f);
}

}  // namespace

// Takes effect at the next Fill; a panel already filled is not rebuilt. The path is kept as a
// pointer, so the caller's string must outlive its use.
void UiMotdSetSourceForTests(const wchar* path, i64 now) {
    g_testPath = path;
    g_testNow = now;
}

u32 UiMotdPanelProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame panel = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_CREATE: {
        HFrame title = FrCreate(panel, 0, UI_MOTD_TITLE, CtlTextProc, (uintptr_t)TextFromId(33250), u"Announce");
        FrSetTextStyle(title, 8);
        const CtlViewChildDesc content{0, CtlFrameListProc, 0};
        FrCreate(panel, 0x20000, UI_MOTD_LIST, UiCtlViewProc, (uintptr_t)&content, nullptr);
        FrSetOpacity(panel, 0);
        FrRegisterNotice(panel, FR_NOTICE_LANGUAGE);
        Fill(panel);
        FrApplyLayout(panel, u"Motd");
        break;
    }
    case FR_NOTICE_LANGUAGE: Fill(panel); break;
    case FR_NOTICE_POSTED: {
        const UiPostedRecord* p = (const UiPostedRecord*)in;
        if (p && p->code == GC_NOTICE_HELLO) {
            // Unregistering comes before Fill, because Fill registers again if the territory is
            // still -1; the other order would cancel that new registration.
            FrUnregisterNotice(panel, FR_NOTICE_POSTED);
            Fill(panel);
        }
        break;
    }
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (!d) break;
        const u32 size[2] = {128, 128};
        FrAddNineSliceThirds(panel, d->frame, UiIdName(PANEL_TEXTURE), size, 7, 26, 0, nullptr);
        break;
    }
    case FR_MSG_INSETS: {
        float* insets = (float*)out;
        if (insets) insets[0] = insets[1] = insets[2] = insets[3] = 16;
        return 0;
    }
    case FR_MSG_ARRANGE: {
        // The heading takes the top line and the list the room below it, where it scrolls. No
        // layout can place the list (it has no name): left to itself it would lie at the
        // bottom in its own size, and a long list would run over the heading.
        const float* size = (const float*)in;
        if (!size || size[0] <= 0 || size[1] <= 0) break;
        HFrame title = FrGetChild(panel, UI_MOTD_TITLE);
        const float line = title ? FrGetTextLineHeight(title) : 0;
        // The heading gets at least one text line but never more than the panel. With a height of
        // 300, a measured title of 18 and a line of 20, it takes 20, the title sits at y = 280 and
        // the list gets 300 - 20 - 4 = 276.
        const float heading = std::min(std::max(HeightAt(title, size[0]), line), size[1]);
        if (title) FrSetRectAnchored(title, FrPoint{0, size[1] - heading}, FrSize{size[0], heading});
        if (HFrame list = FrGetChild(panel, UI_MOTD_LIST))
            FrSetRectAnchored(list, FrPoint{0, 0}, FrSize{size[0], std::max(0.0f, size[1] - heading - HEADING_GAP)});
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
