// The skill list of a product: every skill a product brings, grouped by campaign and
// profession under a header, two skills per row with icon and name, each group sorted by
// skill name once every name of the group has arrived.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Gm/Store/StoreInt.h"
#include "Gr/GrTexture.h"

namespace {

const char kSkillSrc[] = "StoreSkillList.cpp";

// 66 is six campaigns times eleven professions, the range of campaign * 11 + profession.
// NAME_CHARS includes the terminator. SKILL_LAST is the highest skill number that Append accepts.
enum : u32 { GROUPS = 66, NAME_CHARS = 128, SKILL_LAST = 3421 };

struct Entry {
    // An empty name means that the text has not arrived yet. OnText uses this to tell when a group
    // is complete.
    wchar name[NAME_CHARS];
    u32 skill;
};

// One campaign and profession pair. Its rows have consecutive item ids from firstRow, two entries
// to a row, so entry k is shown in row firstRow + k / 2.
struct Group {
    Array<Entry> entries;
    u32 header = 0;    // the header's item id
    u32 firstRow = 0;  // the first row's item id
    // Set after the first sort, so texts that arrive later do not sort the group again. Fill
    // clears it.
    u32 sorted = 0;
};

// Shared by the rows: OnClassStart loads it and OnClassEnd closes it. OnDraw takes the frame
// pictures from it.
HFrameImageList g_skillIcons = nullptr;

const u32 kHeaderTexts[11] = {57818, 2041, 2042, 2043, 2044, 2045, 2046, 2047, 2048, 31548, 31549};

// A skill is left out when it has no record or when either of these two flags is set.
bool Listed(u32 skill) {
    const ConstSkillRec* r = ConstSkillGet(skill);
    return r && !(r->flags & (0x80000 | 0x2000000));
}

// The in-place quicksort of a group by name, with an explicit stack of pending partitions.
void SortByName(Entry* e, u32 n) {
    // Also guards n - 1 below, which would wrap around for an empty group.
    if (n < 2) return;
    u32 stack[2 * 64];
    u32 top = 0;
    stack[top++] = 0;
    stack[top++] = n - 1;
    while (top) {
        // Taken off in the reverse of the order in which they were pushed, lo and then hi.
        const u32 hi = stack[--top], lo = stack[--top];
        if (lo >= hi) continue;
        // The pivot is a copy, because the swaps below may move the entry it came from.
        const Entry pivot = e[(lo + hi) / 2];
        u32 i = lo, j = hi;
        while (i <= j) {
            while (StrCmpW(e[i].name, pivot.name, -1) < 0) i++;
            while (StrCmpW(e[j].name, pivot.name, -1) > 0) j--;
            if (i <= j) {
                const Entry t = e[i];
                e[i] = e[j];
                e[j] = t;
                i++;
                // j is unsigned, so lowering it from 0 would wrap to a huge index and keep the
                // loop running.
                if (j == 0) break;
                j--;
            }
        }
        // The larger part waits on the stack; the smaller is taken first, which keeps the
        // stack within the logarithm of the count.
        const bool leftLarger = j - lo > hi - i;
        const u32 parts[2][2] = {{lo, j}, {i, hi}};
        for (u32 k = 0; k < 2; k++) {
            const u32* part = parts[leftLarger ? k : 1 - k];
            // Parts with fewer than two entries are already in order and are not pushed.
            if (part[0] < part[1] && part[1] != 0xFFFFFFFFu && top + 2 <= 128)
                stack[top++] = part[0], stack[top++] = part[1];
        }
    }
}

class SkillHeader : public CtlVirtualInstance {
public:
    void OnCreate(void* in) override {
        const u32 profession = in ? (u32) * (const uintptr_t*)in : 0;
        // A profession outside the table falls back to the first text.
        HFrame text = StoreText(frame, 0x300, 0, TextFromId(kHeaderTexts[profession < 11 ? profession : 0]));
        FrSetTextStyle(text, 8);
        StoreImage(frame, 0x300, 1, 200559, 16, 16, 1, 1);
    }
    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        FrRect area{0, 0, size[0], size[1]};
        if (HFrame text = FrGetChild(frame, 0)) FrLayoutPlace(text, 0x86, &area, nullptr);
        if (HFrame image = FrGetChild(frame, 1)) FrLayoutPlace(image, 0x86, &area, nullptr);
    }
    // Text and image stand side by side, so widths add up and the greater height counts: a text of
    // 100 by 18 and an image of 16 by 16 ask for 116 by 18.
    void OnMeasure(void* in) override {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrSize t{0, 0}, i{0, 0};
        if (HFrame text = FrGetChild(frame, 0)) FrGetLayoutSize(&t, text, FrSize{m->w, m->h});
        if (HFrame image = FrGetChild(frame, 1)) FrGetLayoutSize(&i, image, FrSize{m->w, m->h});
        *m->wanted = FrSize{t.w + i.w, t.h > i.h ? t.h : i.h};
    }
};

class SkillRow : public CtlVirtualInstance {
public:
    // loaded says that the skill's art has arrived, and OnDraw skips the slot until then. The slot
    // owns icon, which is made at the first draw, kept when the row is filled again, and closed in
    // the destructor.
    struct Slot {
        u32 skill = 0;
        u32 loaded = 0;
        HFrameImageList icon = nullptr;
    } slots[2];

    static void OnClassStart() {
        // The list must not be loaded already, as a second load would overwrite the only handle to
        // the first.
        if (g_skillIcons) EdAssertFail("icons", kSkillSrc, ED_LINE(159));
        const u32 cell[2] = {56, 56}, texture[2] = {256, 128};
        g_skillIcons = FrImageListLoad(17, 7, 18, cell, texture, StoreName(104946), 5);
    }
    static void OnClassEnd() {
        HandleCloseSafe(g_skillIcons);
        g_skillIcons = nullptr;
    }
    // Message 70 carries the address of two entries in a row, which SendRows builds.
    static bool HookMessage(u32 m) { return m == 70; }
    i64 OnHook(const FrMsgRecord*, void* in, void*) {
        if (in) Fill((const Entry*)in);
        return 0;
    }

    ~SkillRow() override {
        for (Slot& s : slots) HandleCloseSafe(s.icon);
    }

    void OnCreate(void*) override {
        for (u32 i = 0; i < 2; i++) StoreText(frame, 0x300, i, nullptr);
        // The tick is needed because art may not be ready when Fill asks for it. OnTick keeps
        // asking.
        FrRegisterNotice(frame, FR_NOTICE_TICK);
    }

    // Always reads two entries. In the last row of an odd group the second is zeroed, so its skill
    // is 0 and its text empty, and no icon is drawn for it.
    void Fill(const Entry* pair) {
        for (u32 i = 0; i < 2; i++) {
            Slot& s = slots[i];
            s.skill = pair[i].skill;
            // Cleared before LoadIcon, which would otherwise take the art of the slot's former
            // skill for the new one.
            s.loaded = 0;
            LoadIcon(i);
            HFrame text = FrGetChild(frame, i);
            if (!text) continue;
            CtlTextSetRawText(text, pair[i].name);
            const ConstSkillRec* r = s.skill ? ConstSkillGet(s.skill) : nullptr;
            // Flag 4 chooses the other text colour here and the extra icon frame in OnDraw.
            const bool elite = r && (r->flags & 4);
            StoreSetTextColour(text, elite ? StoreColour(50, 185, 230, 255) : StoreColour(240, 240, 240, 255));
        }
        FrClearModels(frame);
    }

    // Called from Fill and again on each tick. It does nothing for an empty slot or once the art
    // is there, so repeated calls cost little.
    void LoadIcon(u32 i) {
        Slot& s = slots[i];
        if (!s.skill || s.loaded) return;
        if (!StoreArtRequestNow(GmShell().skillIconFile(s.skill))) return;
        s.loaded = 1;
        FrClearModels(frame);
    }

    void OnTick(void*) override {
        for (u32 i = 0; i < 2; i++) LoadIcon(i);
    }

    void OnDraw(void* in) override {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (!d || !(d->layers & 0x2)) return;
        const float half = FrGetTextLineHeight(frame) * 0.5f;
        for (u32 i = 0; i < 2; i++) {
            Slot& s = slots[i];
            if (!s.loaded) continue;
            if (!s.icon) s.icon = GmShell().iconImageList(1, 0);
            if (!s.icon) continue;
            HGrTexture texture = GrTextureLoad(StoreName(GmShell().skillIconFile(s.skill)), 48);
            if (texture) {
                // The 48 by 48 art goes in 4 units from the cell's corner, which leaves a border
                // of 4 on each side of the 56 by 56 cell.
                const u32 offset[2] = {4, 4}, rect[4] = {0, 0, 48, 48};
                FrImageListBlitToCell(s.icon, 0, offset, texture, rect, 0, 0);
                // The texture is needed only for the copy, so the handle is closed here. The
                // icon's own list keeps the result.
                HandleClose(texture);
            }
            if (g_skillIcons) {
                // The frame goes over the art, so it must be copied after it. Skills with flag 4
                // get cell 2 on top of that.
                FrImageListCopyCell(s.icon, 0, g_skillIcons, 0, 2);
                const ConstSkillRec* r = ConstSkillGet(s.skill);
                if (r && (r->flags & 4)) FrImageListCopyCell(s.icon, 0, g_skillIcons, 2, 3);
            }
            // Half a text line stays free below the icon. In a row 400 wide and 50 high with a
            // line height of 18, top is 41 and the second icon covers x from 200 to 232 and y from
            // 9 to 41.
            const float x = i * (d->width / 2), top = d->height - half;
            const float rect[4] = {x, top - 32, x + 32, top};
            FrAddImageListQuad(frame, rect, s.icon, 0, 1, nullptr);
        }
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        for (u32 i = 0; i < 2; i++) {
            HFrame text = FrGetChild(frame, i);
            if (!text) continue;
            // The name starts 36 units into its half, past the 32 of the icon and a gap of 4. In a
            // very narrow row the right edge would fall left of the start, so the next line makes
            // the area empty instead.
            FrRect area{i * size[0] / 2 + 36, 0, (i + 1) * size[0] / 2, size[1]};
            if (area.x1 < area.x0) area.x1 = area.x0;
            FrLayoutPlace(text, 0x26, &area, nullptr);
        }
    }
    void OnMeasure(void* in) override {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{m->w, 32 + FrGetTextLineHeight(frame)};
    }
};

class SkillList : public CtlVirtualInstance {
public:
    // The id of the next item. Ids are given in the order items are added and start from 0 on each
    // Fill.
    u32 itemCount = 0;
    // 1 for the groups that the current product uses. SendRows passes over the others, whose
    // header and firstRow may be left from an earlier product.
    u32 shown[GROUPS] = {};
    Group groups[GROUPS];

    static bool HookMessage(u32 m) { return m == 70 || m == STORE_MSG_VIEW; }
    // STORE_MSG_VIEW hands out a pointer to this object, good only while the list exists. Message
    // 70 carries the product number in the pointer itself and returns two counts through out.
    i64 OnHook(const FrMsgRecord* r, void* in, void* out) {
        if (r->message == STORE_MSG_VIEW) {
            if (out) *(const SkillList**)out = this;
            return 0;
        }
        u32 counts[2] = {0, 0};
        Fill((u32)(uintptr_t)in, counts);
        if (out) memcpy(out, counts, sizeof counts);
        return 0;
    }

    SkillList() {
        for (Group& g : groups) g.entries.growStep = 1;
    }

    // The rows are children of the view's content frame and not of this frame. Callers must handle
    // null, which comes back when there is no view.
    HFrame Items() const {
        HFrame view = FrGetChild(frame, 0);
        return view ? CtlViewGetContent(view) : 0;
    }

    void OnCreate(void*) override {
        HFrame title = StoreText(frame, 0x300, 1, TextFromId(353));
        StoreSetTextColour(title, StoreColour(184, 234, 255, 255));
        FrSendMsg(title, 75, (void*)(uintptr_t)16, nullptr);
        FrSetTextStyle(title, 8);
        HFrame view = FrCreate(frame, 0x20300, 0, GmShell().view, 0, nullptr);
        const CtlViewChildDesc content{0x300, CtlFrameListProc, 0};
        CtlViewSetContent(view, &content);
    }

    void OnArrange(void* in) override {
        const float* size = (const float*)in;
        FrRect area{0, 0, size[0], size[1]};
        if (HFrame title = FrGetChild(frame, 1)) FrLayoutPlace(title, 0x134, &area, nullptr);
        if (HFrame view = FrGetChild(frame, 0)) FrLayoutPlace(view, 0x61, &area, nullptr);
    }

    // The id is used up even when there is no content frame, so the numbering does not depend on
    // it.
    u32 AddItem(FrProc proc, uintptr_t param) {
        const u32 id = itemCount++;
        if (HFrame items = Items()) {
            CtlFrameListItemDesc desc{0x300, id, proc, param};
            FrSendMsg(items, 71, &desc, nullptr);
        }
        return id;
    }

    // Makes the header, then the entries, then the rows, so the header's id comes just before its
    // rows. A campaign above 5 or a profession above 10 adds nothing and returns 0.
    u32 AddGroup(u32 campaign, u32 profession) {
        if (campaign > 254 || profession > 254) EdAssertFail("group", kSkillSrc, ED_LINE(846));
        const u32 index = campaign * 11 + profession;
        if (campaign > 5 || profession > 10) return 0;
        Group& g = groups[index];
        g.header = AddItem(StoreSkillHeaderProc, profession);
        shown[index] = 1;
        u32 added = Append(g, campaign, profession);
        Finish(g, campaign, profession, 0);
        return added;
    }

    // Puts the skills of campaign 0 and those of the given campaign into one group under one
    // header. The first number is added to core and only the second is returned, so Fill can
    // report them apart.
    u32 AddGroupWithCore(u32 campaign, u32 profession, u32* core) {
        if (campaign > 254 || profession > 254) EdAssertFail("group", kSkillSrc, ED_LINE(967));
        if (campaign > 5 || profession > 10) return 0;
        const u32 index = campaign * 11 + profession;
        Group& g = groups[index];
        g.header = AddItem(StoreSkillHeaderProc, profession);
        shown[index] = 1;
        const u32 coreCount = Append(g, 0, profession);
        *core += coreCount;
        const u32 own = Append(g, campaign, profession);
        Finish(g, campaign, profession, 0);
        return own;
    }

    // Adds entries without names and returns how many it added. It may run twice on one group, as
    // AddGroupWithCore does.
    u32 Append(Group& g, u32 campaign, u32 profession) {
        u32 cursor = 0, skill = 0, n = 0;
        while (ChCliSkillEnumMatching(campaign, profession, &cursor, &skill)) {
            // A skill number outside the range ends the enumeration, while a skill that is not
            // listed is only skipped.
            if (skill == 0 || skill > SKILL_LAST) break;
            if (!Listed(skill)) continue;
            if (skill > 0xFFFE) EdAssertFail("skill", kSkillSrc, ED_LINE(848));
            Entry e;
            // Clears the name too, which marks it as not yet arrived.
            memset(&e, 0, sizeof e);
            e.skill = skill;
            g.entries.Add(e);
            n++;
        }
        return n;
    }

    // Adds the rows, asks for the names and hides an empty group's header.
    void Finish(Group& g, u32 campaign, u32 profession, u32) {
        // Rounded up, so five skills take three rows.
        const u32 rows = (g.entries.count + 1) / 2;
        // Must be read before the rows are added, as AddItem raises itemCount.
        g.firstRow = itemCount;
        for (u32 r = 0; r < rows; r++) AddItem(StoreSkillRowProc, 0);
        for (u32 i = 0; i < g.entries.count; i++) {
            // Packs the group and the skill so that OnText can find the entry again: campaign 2,
            // profession 3 and skill 500 give 0x020301F4. Skills of campaign 0 in a joint group
            // carry the group's campaign, not their own.
            const u32 key = (profession | campaign << 8) << 16 | g.entries.data[i].skill;
            const ConstSkillRec* rec = ConstSkillGet(g.entries.data[i].skill);
            if (rec) FrSetText(frame, TextFromId(rec->nameId), key);
        }
        if (!g.entries.count)
            if (HFrame items = Items()) {
                const uintptr_t rec[2] = {g.header, 0};
                FrSendMsg(items, 85, (void*)rec, nullptr);
            }
    }

    // Empties the list and builds it anew. itemCount goes back to 0 together with message 70 to
    // the item list, so ids start afresh.
    void Fill(u32 product, u32 counts[2]) {
        if (HFrame items = Items()) FrSendMsg(items, 70, nullptr, nullptr);
        itemCount = 0;
        for (u32 i = 0; i < GROUPS; i++) {
            shown[i] = 0;
            groups[i].entries.Truncate(0);
            groups[i].sorted = 0;
        }
        u32 core = 0, total = 0;
        auto withCore = [&](u32 c, u32 last) {
            // last is included: product 28 makes nine groups, professions 0 to 8 of campaign 2.
            // total counts only the campaign's own skills here.
            for (u32 p = 0; p <= last; p++) total += AddGroupWithCore(c, p, &core);
        };
        auto plain = [&](u32 c, u32 last) {
            for (u32 p = 0; p <= last; p++) total += AddGroup(c, p);
        };
        switch (product) {
        case 27: withCore(1, 6); break;
        case 28: withCore(2, 8); break;
        case 29: withCore(3, 10); break;
        case 49: plain(0, 6); break;
        case 50: plain(1, 6); break;
        case 51: plain(2, 8); break;
        case 52: plain(3, 10); break;
        case 53: plain(4, 10); break;
        // Other products bring no groups, so the list stays empty and both counts are 0.
        default: break;
        }
        // The first count is the campaign 0 part of a joint list, and the second is the whole. For
        // the plain products the first is 0.
        counts[0] = core;
        counts[1] = core + total;
    }

    void OnText(void* in) override {
        const FrTextArrived* t = (const FrTextArrived*)in;
        if (!t) return;
        // The reverse of the key built in Finish.
        const u32 campaign = t->slot >> 24, profession = (t->slot >> 16) & 0xFF, skill = t->slot & 0xFFFF;
        if (campaign > 5 || profession > 10) return;
        Group& g = groups[campaign * 11 + profession];
        for (u32 i = 0; i < g.entries.count; i++)
            if (g.entries.data[i].skill == skill) StrCopyW(g.entries.data[i].name, t->text ? t->text : u"", NAME_CHARS);
        // Nothing is sent to the rows until the whole group has names. An empty text counts as
        // missing, so it also holds the group back.
        for (u32 i = 0; i < g.entries.count; i++)
            if (!g.entries.data[i].name[0]) return;
        if (!g.sorted) {
            // Sorting moves whole entries, so skill and name stay together, and later texts still
            // find their entry by skill number.
            SortByName(g.entries.data, g.entries.count);
            g.sorted = 1;
        }
        SendRows();
    }

    // Sends the rows of each shown group, not only the one just completed. A group still waiting
    // shows its names as far as they have come.
    void SendRows() {
        HFrame items = Items();
        if (!items) return;
        for (u32 gi = 0; gi < GROUPS; gi++) {
            if (!shown[gi]) continue;
            Group& g = groups[gi];
            for (u32 r = 0; 2 * r < g.entries.count; r++) {
                Entry pair[2];
                // Keeps the second entry empty when the group has an odd number of skills.
                memset(pair, 0, sizeof pair);
                pair[0] = g.entries.data[2 * r];
                if (2 * r + 1 < g.entries.count) pair[1] = g.entries.data[2 * r + 1];
                HFrame row = FrGetChild(items, g.firstRow + r);
                if (row) FrSendMsg(row, 70, pair, nullptr);
            }
        }
    }

    static u32 StoreSkillHeaderProc(const FrMsgRecord* record, void* in, void* out) {
        return CtlVirtualInstanceProc<SkillHeader>(record, in, out);
    }
    static u32 StoreSkillRowProc(const FrMsgRecord* record, void* in, void* out) {
        return CtlVirtualInstanceProc<SkillRow>(record, in, out);
    }
};

}  // namespace

u32 StoreSkillListProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlVirtualInstanceProc<SkillList>(record, in, out);
}

// Gives the entries in their present order, which is by name only once the group is complete. out
// is emptied first, so it is empty whenever the function returns early.
void StoreSkillListGroup(HFrame list, u32 campaign, u32 profession, Array<StoreSkillShown>* out) {
    out->Truncate(0);
    // The frame must really run this list's procedure, because the reply to STORE_MSG_VIEW is used
    // as a SkillList.
    if (!list || !FrHasProc(list, StoreSkillListProc) || campaign > 5 || profession > 10) return;
    const SkillList* l = nullptr;
    FrSendMsg(list, STORE_MSG_VIEW, nullptr, &l);
    if (!l) return;
    const Group& g = l->groups[campaign * 11 + profession];
    for (u32 i = 0; i < g.entries.count; i++)
        out->Add(StoreSkillShown{g.entries.data[i].skill, g.entries.data[i].name});
}
