// The help guide window: links into the game's web encyclopedia. A search field and button at
// the top; below, a scrolling view of topic groups built from what the player is doing (the
// quests, the guilds, the last missions and skills seen, the professions and the skill bar)
// and the basic topics. Choosing a topic opens its page.
#include <string>
#include <vector>

#include <new>

#include "Av/Av.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Url.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Hud/GmHud.h"
#include "GuCli/GuCli.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

// Builds three nested frame procedures: the window hosts the content in a view, the content holds
// two lists of groups, and a group holds a list of link rows under an optional header. A group
// keeps its state in a Group hung on the frame's param; Collect turns game state into entries, and
// Fill turns entries into rows whose labels are decoded through a callback. Visibility travels
// upward as code 6 reports from row to group to content, and message 85 sent to a list applies it.
// Game notices come back to the group procedure, where Refills decides which kinds rebuild.
// Expansion bits are shared by the groups through g_expanded.
const char kSrc[] = "CHelpEntryGroupFrame";

// The GROUP_ values index kHeaders and number the bits of g_expanded, so they must stay below
// GROUPS. The C_ values are child ids within one parent only: 0 is a group's header, the window's
// button and the content's basics list. CODE_SHOWN is also the code on which the window starts a
// search when it comes from the button.
enum : u32 {
    GROUPS = 6,
    GROUP_QUESTS = 0,
    GROUP_GUILDS = 1,
    GROUP_MISSIONS = 2,
    GROUP_SKILLS = 3,
    GROUP_PLAYER = 4,
    GROUP_BASICS = 5,
    STYLE_COLLAPSIBLE = 4096,
    C_HEADER = 0,
    C_ENTRIES = 1,
    C_BUTTON = 0,
    C_EDIT = 1,
    C_SEPARATOR = 2,
    C_VIEW = 3,
    C_LIST_BASICS = 0,
    C_LIST_GROUPS = 1,
    C_CAPTION_BASICS = 2,
    C_CAPTION_GROUPS = 3,
    SKILLS_LISTED = 10,
    SKILL_LAST = 3421,
    QUEST_LIMIT = 1440,
    CODE_SHOWN = 6,
    CODE_ENTER = 9,
};

const float kIndent = 18, kGroupGap = 12, kEditGap = 3, kButtonLeast = 100;
const float kWindowSize[2] = {360, 420};

// Groups start expanded; the bits last while the group class stays registered.
u32 g_expanded;
// Counts the class-first messages not yet matched by a class-end message; only a rise from 0
// resets g_expanded.
u32 g_groupUsers;

// ---- an entry ----

// What an entry links to: the request (70-75) that sets its topic and the topic.
struct Entry {
    // Row id within the group's list, taken from nextId. It is the key for finding and removing
    // the row later.
    u32 id;
    u32 request;
    // Request 73 passes the address of this pair as map and instance type. Requests 70, 71, 74 and
    // 75 pass only the first number, and 72 uses the name instead.
    u32 value[2];
    std::u16string name;  // request 72
    std::u16string text;  // the coded label
    HFrame link;          // the entry's row while its label is asked for
};

// The user pointer carries a frame handle, not an address. The row may be gone when the text
// arrives, so the handle is checked before message 78 delivers the label.
void LabelArrived(void* user, const wchar* text) {
    const HFrame link = (HFrame)(uintptr_t)user;
    if (FrIsValid(link)) FrSendMsg(link, 78, (void*)text, nullptr);
}

// Picks the label for a map by its type, values[3], and by instance: 1 takes the battle column, 0
// the town column. Type 7 falls in the range 5 to 9 and gives 70148 or 70149. A zero in the chosen
// column, such as type 4 with instance 1, counts as no match: it is logged and text 3 is returned.
const CodedString* MissionTypeText(u32 map, u32 instance) {
    if (instance > 1) EdAssertFail("missionType <= 1", kSrc, ED_LINE(80));
    static const struct {
        u32 first, last, battle, town;
    } kTypes[] = {
        {0, 0, 70143, 70144},   {1, 1, 70150, 70151}, {12, 12, 70150, 70151}, {2, 2, 70145, 0},
        {3, 3, 70146, 0},       {4, 4, 0, 70147},     {5, 9, 70148, 70149},   {10, 10, 0, 70152},
        {11, 11, 70153, 70154}, {13, 13, 0, 70155},   {15, 15, 0, 70142},     {16, 16, 70140, 70141},
        {18, 18, 71286, 0},     {19, 19, 0, 77604},   {20, 20, 3, 0},
    };
    const u32 type = ConstMissionGet(map)->values[3];
    for (const auto& t : kTypes)
        if (type >= t.first && type <= t.last) {
            const u32 id = instance ? t.battle : t.town;
            if (id) return TextFromId(id);
        }
    LogPrintf(2,
              "CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: There's no type string for missionId %u and "
              "missionMap (%u)",
              map, instance);
    return TextFromId(3);
}

// ---- a group ----

struct Group {
    HFrame frame;
    u32 kind;
    // Fill never resets this counter, so rows made by a refill get ids that the group's earlier
    // rows did not have.
    u32 nextId;
    // Number of rows now shown, not the number of entries. Fill and GroupNotify must keep it in
    // step with the rows, because its change to or from zero decides whether the group itself is
    // shown.
    u32 shown;
    std::vector<Entry> entries;
};

// Null until CreateGroup has stored the object and again after destruction, so callers test the
// result before using it.
Group* GroupOf(const FrMsgRecord* r) { return r->param ? (Group*)*r->param : nullptr; }

HFrame Entries(const Group* o) { return FrGetChild(o->frame, C_ENTRIES); }

// Copies the coded text and the name into the entry, so neither source pointer has to outlive the
// call. A null text leaves an empty label. No row is made here; Fill does that afterwards.
void Add(Group* o, u32 request, u32 a, u32 b, const CodedString* text, const wchar* name = nullptr) {
    Entry e{o->nextId++, request, {a, b}, name ? name : u"", {}, 0};
    for (const wchar* p = text; p && *p; p++) e.text.push_back(*p);
    o->entries.push_back(e);
}

// Looks only at entries of request 72, the ones that carry a name, and compares names exactly.
// Collect uses it to list a guild once when it is both in the alliance and among the invitations.
bool HasText(const Group* o, const wchar* name) {
    for (const Entry& e : o->entries)
        if (e.request == 72 && e.name == name) return true;
    return false;
}

void AddMission(Group* o, u32 map, u32 instance) {
    Add(o, 73, map, instance,
        TextFormat(70139, 10u, TextFromId(ConstMissionGet(map)->nameId), 11u, MissionTypeText(map, instance), 0u));
}

void AddSkill(Group* o, u32 skill) { Add(o, 74, skill, 0, TextFromId(ConstSkillGet(skill)->nameId)); }

// False while there is no own agent, so no recent skill is filtered out then. The scan covers the
// eight slots, and s starts at 0 for a slot the call leaves untouched.
bool OnBar(u32 skill) {
    const u32 own = ChCliGetPlayerAgentId();
    if (!own) return false;
    for (u32 slot = 0; slot < 8; slot++) {
        u32 s = 0, copy = 0;
        ChCliGetSkillbarSlot(own, slot, &s, &copy);
        if (s == skill) return true;
    }
    return false;
}

void Collect(Group* o) {
    const u32 own = ChCliGetPlayerAgentId();
    switch (o->kind) {
    case GROUP_QUESTS: {
        u32 cursor = 0;
        // The enumeration advances through cursor and ends at 0xFFFFFFFF. Quests skipped by the
        // test below do not end it.
        for (u32 q = ChCliQuestEnum(&cursor); q != 0xFFFFFFFF; q = ChCliQuestEnum(&cursor)) {
            ChCliQuestTexts texts{};
            // A quest whose second text arrived as no coded string keeps it empty: no link.
            if (q >= QUEST_LIMIT || !ChCliGetQuestTexts(q, &texts) || !texts.second || !texts.second[0]) continue;
            Add(o, 71, q, 0, texts.second);
        }
        // The current mission, while it has objectives.
        u32 objectives = 0;
        const u32 map = MsCliGetMapId(), instance = MsCliGetInstanceType();
        // One enumeration step is enough here, since only the existence of an objective matters.
        // The map bound protects the constant table lookup in AddMission, and the instance bound
        // meets the check in MissionTypeText.
        if (ChCliTitledEntryEnum(&objectives) != 0xFFFFFFFF && map < CONST_MAP_COUNT && instance <= 1)
            AddMission(o, map, instance);
        break;
    }
    case GROUP_GUILDS: {
        // The alliance's guilds, then the guilds whose invitations the player holds.
        auto addGuild = [o](const wchar* name) {
            if (name && name[0] && !HasText(o, name)) Add(o, 72, 0, 0, TextFormat(8, 7u, name, 0u), name);
        };
        for (const GuCliAllianceEntry* a = GuCliAllianceNext(nullptr); a; a = GuCliAllianceNext(a))
            addGuild(GuCliGuildGetName(a->guildId));
        u32 cursor = 0;
        while (const GuCliInvitation* i = GuCliInvitationNext(&cursor)) addGuild(i->guildName);
        break;
    }
    case GROUP_MISSIONS: {
        u32 map, instance;
        for (u32 i = 0; HelpGuideRecentMissionGet(i, &map, &instance); i++) AddMission(o, map, instance);
        break;
    }
    case GROUP_SKILLS: {
        u32 skill, listed = 0;
        // Skills on the bar are passed over without counting toward the ten. With 12 recent skills
        // of which 3 are on the bar, 9 are listed; with 15 and 3, the scan stops after the tenth
        // that qualifies.
        for (u32 i = 0; listed < SKILLS_LISTED && HelpGuideRecentSkillGet(i, &skill); i++)
            if (!OnBar(skill)) {
                AddSkill(o, skill);
                listed++;
            }
        break;
    }
    case GROUP_PLAYER: {
        if (!own) break;
        // Zero means no profession, so a character without a secondary one gets a single link.
        // Only 1 to 10 reach the name lookup.
        for (u32 p : {ChCliAgentGetPrimaryProfession(own), ChCliAgentGetSecondaryProfession(own)})
            if (p && p < 11) Add(o, 75, p, 0, TextFormat(70157, 10u, TextFromId(ConstCharProfessionNameId(p)), 0u));
        for (u32 slot = 0; slot < 8; slot++) {
            u32 s = 0, copy = 0;
            ChCliGetSkillbarSlot(own, slot, &s, &copy);
            // Empty slots and ids above SKILL_LAST are dropped before the constant lookup. The
            // others keep their slot order.
            if (s && s <= SKILL_LAST) AddSkill(o, s);
        }
        break;
    }
    default: {
        static const u32 kBasics[5][2] = {{4, 69093}, {5, 69091}, {19, 70158}, {3, 69090}, {39, 91435}};
        for (const auto& b : kBasics) Add(o, 70, b[0], 0, TextFromId(b[1]));
        break;
    }
    }
}

// Tells the parent only when the group passes between empty and not empty. A change from 0 to 3
// reports 1, from 3 to 0 reports 0, and from 3 to 2 reports nothing.
void Report(Group* o, u32 before) {
    if (!before != !o->shown) FrNotifyParent(o->frame, CODE_SHOWN, (void*)(uintptr_t)(o->shown ? 1 : 0), nullptr);
}

// Rebuilds the whole group: removes the old rows, collects entries afresh and makes new rows. The
// count from before is kept so that Report sees just the net change; a group going from 4 rows
// through 0 to 5 sends its parent no report from here.
void Fill(Group* o) {
    HFrame list = Entries(o);
    if (!list) return;
    const u32 before = o->shown;
    for (const Entry& e : o->entries) {
        HFrame link = FrGetChild(list, e.id);
        if (!link) continue;
        // The pending label must be cancelled while the handle is still known, before message 72
        // removes the row. Cancelling uses the same callback and user value as the decode request.
        TextDecodeCancel(LabelArrived, (void*)(uintptr_t)link);
        // Must be asked before the removal, as the row can no longer answer afterwards. Rows
        // already hidden were not counted.
        if (FrIsShown(link)) o->shown--;
        FrSendMsg(list, 72, (void*)(uintptr_t)e.id, nullptr);
    }
    if (o->shown) EdAssertFail("m_shownEntries == 0", kSrc, ED_LINE(230));
    // The old entries can go only now, because their ids were needed above to find the rows.
    o->entries.clear();
    Collect(o);
    for (Entry& e : o->entries) {
        const GmShellCalls& s = GmShell();
        // Without a webLink class, or when the row cannot be made, the entry stays in the vector
        // with link 0 and has no row.
        HFrame link = s.webLink ? CtlFrameListAddItem(list, STYLE_COLLAPSIBLE, e.id, s.webLink, 0) : 0;
        if (!link) continue;
        // Kept so that destruction can cancel the label request after the row itself has gone.
        e.link = link;
        // The row is given its topic in the form the request expects: 73 a pointer to two numbers,
        // 72 a pointer to the name, the rest a plain number. The entries are not added to or
        // removed during this loop, so these pointers stay put while it runs.
        if (e.request == 73) FrSendMsg(link, 73, (void*)e.value, nullptr);
        else if (e.request == 72) FrSendMsg(link, 72, (void*)e.name.c_str(), nullptr);
        else FrSendMsg(link, e.request, (void*)(uintptr_t)e.value[0], nullptr);
        TextDecodeString((const CodedString*)e.text.c_str(), LabelArrived, (void*)(uintptr_t)link);
        u32 wanted = 0;
        // The row itself answers whether it wants to be shown. Message 85 then applies that to the
        // list by id, and only wanted rows enter the count.
        FrSendMsg(link, 77, nullptr, &wanted);
        uintptr_t show[2] = {e.id, wanted ? 1u : 0u};
        FrSendMsg(list, 85, show, nullptr);
        if (wanted) o->shown++;
    }
    Report(o, before);
}

// Order test for the list: 1 when a sorts after b, 0 when it sorts before or equal. Message 76
// fills the arrays with the rows' texts, and a row with no text yet compares as an empty string.
// Both arrays are freed here by hand.
u32 CompareByText(HFrame a, HFrame b) {
    Array<wchar> ta, tb;
    ta.InitGrow128();
    tb.InitGrow128();
    FrSendMsg(a, 76, nullptr, &ta);
    FrSendMsg(b, 76, nullptr, &tb);
    const i32 c = CtlTextSelectableNaturalCmp(ta.count ? ta.data : u"", tb.count ? tb.data : u"");
    ta.FreeStorage();
    tb.FreeStorage();
    return c > 0 ? 1 : 0;
}

const u32 kHeaders[GROUPS] = {69095, 70159, 70160, 70161, 70162, 69096};

// The creation data points to the group kind. A null pointer yields 6, which the range check
// rejects. The object is stored in param before Fill runs, so messages reaching the frame during
// the filling already find it.
void CreateGroup(const FrMsgRecord* r, const void* in) {
    if (GroupOf(r)) EdAssertFail("!obj", kSrc, ED_LINE(270));
    const u32 kind = in ? (u32) * (const uintptr_t*)in : GROUPS;
    if (kind > 5) EdAssertFail("groupType <= 5", kSrc, ED_LINE(272));
    Group* o = new (MemAlloc(sizeof(Group), 0, kSrc, ED_LINE(273))) Group{r->frame, kind, 0, 0, {}};
    *r->param = (uintptr_t)o;
    // Reads the shared bit, so a group created again while the class is still in use comes back as
    // the player left it.
    const bool expanded = (g_expanded >> kind) & 1;
    const GmShellCalls& s = GmShell();
    if ((r->style & STYLE_COLLAPSIBLE) && s.groupHeader) {
        const wchar* label = TextFromId(3);
        if (HFrame header = FrCreate(r->frame, 0x300, C_HEADER, s.groupHeader, (uintptr_t)&label, nullptr)) {
            FrSendMsg(header, 72, (void*)(uintptr_t)(expanded ? 1 : 0), nullptr);
            FrSendMsg(header, 73, (void*)TextFromId(kHeaders[kind]), nullptr);
        }
    }
    HFrame list = FrCreate(r->frame, 0x300, C_ENTRIES, CtlFrameListProc, 0, nullptr);
    if (list) {
        // A group without the collapsible style gets no header to open it with, so its list is
        // shown whatever its bit says.
        FrShow(list, expanded || !(r->style & STYLE_COLLAPSIBLE) ? 1 : 0);
        // Only quests and guilds get a comparison by label. Recent missions and skills are added
        // in the order of their index, and the bar's skills by slot.
        if (kind == GROUP_QUESTS || kind == GROUP_GUILDS) FrSendMsg(list, 84, (void*)CompareByText, nullptr);
    }
    Fill(o);
    // The same notices are registered for each kind of group; Refills later picks the ones that
    // matter to it.
    for (u32 code :
         {0x1000004Eu, 0x1000005Eu, 0x100000C5u, 0x100000C6u, 0x100000C7u, 0x100000C8u, 0x100000C9u, 0x100000CBu,
          0x100000D2u, 0x100000D3u, 0x10000148u, 0x1000014Cu, 0x10000154u, 0x10000193u, 0x10000194u})
        FrRegisterNotice(r->frame, code);
}

// Decides whether a notice changes what Collect would gather for this kind. The first two codes
// carry an agent id as the first word of their data and count only for the player's own agent;
// null data or no own agent means no refill.
bool Refills(u32 kind, u32 code, const void* in) {
    const u32 own = ChCliGetPlayerAgentId();
    const bool ownAgent = in && own && *(const u32*)in == own;
    switch (code) {
    case 0x1000004E: return kind == GROUP_PLAYER && ownAgent;
    // The recent skills leave out those on the bar, so this code refills that group as well as the
    // player's.
    case 0x1000005E: return (kind == GROUP_PLAYER || kind == GROUP_SKILLS) && ownAgent;
    case 0x10000148:
    case 0x1000014C:
    case 0x10000154: return kind == GROUP_QUESTS;
    case 0x10000193: return kind == GROUP_MISSIONS;
    case 0x10000194: return kind == GROUP_SKILLS;
    // The range is wider than the registered guild codes, which does no harm as only registered
    // notices are asked for.
    default: return kind == GROUP_GUILDS && code >= 0x100000C5 && code <= 0x100000D3;
    }
}

// Handles two senders. The header reports being opened or closed; the entries list passes on its
// rows' reports, wrapped as a record inside the record.
void GroupNotify(Group* o, const FrNotifyRecord* n) {
    if (n->childId == C_HEADER && n->code == CODE_SHOWN) {
        const u32 expanded = (u32)(uintptr_t)n->in ? 1 : 0;
        if (HFrame list = Entries(o)) FrShow(list, expanded);
        // Only this group's bit changes. For kind 2 the mask is 4, so closing it turns 63 into 59.
        g_expanded = expanded ? g_expanded | 1u << o->kind : g_expanded & ~(1u << o->kind);
        FrInvalidateLayout(o->frame);
        return;
    }
    if (n->childId != C_ENTRIES || n->code != CODE_SHOWN || !n->in) return;
    const FrNotifyRecord* inner = (const FrNotifyRecord*)n->in;
    HFrame list = Entries(o);
    if (inner->code == CODE_SHOWN) {
        const u32 before = o->shown;
        const u32 show = (u32)(uintptr_t)inner->in ? 1 : 0;
        // Counts only a real change, so a repeated report leaves the number alone. It has to run
        // before message 85 alters the row's state. Adding (u32)-1 wraps around to subtract one: 3
        // becomes 2.
        if (show != (FrIsShown(inner->frame) ? 1u : 0u)) o->shown += show ? 1 : (u32)-1;
        uintptr_t rec[2] = {inner->childId, show};
        FrSendMsg(list, 85, rec, nullptr);
        Report(o, before);
    } else if (inner->code == 7 && !inner->in) {
        FrSendMsg(list, 81, (void*)(uintptr_t)inner->childId, nullptr);
    }
}

// One routine serves both measuring and placing, so the two follow the same steps. When placing,
// children are positioned and the returned size stays zero; when measuring, nothing moves and
// running collects the size.
FrSize LayoutGroup(const Group* o, float w, float h, bool apply) {
    FrRect area{0, 0, w, h};
    FrSize running{0, 0};
    if (HFrame header = FrGetChild(o->frame, C_HEADER)) {
        FrPlaceSize size{};
        // Placing the header takes its height off the area's top (flag 0x100).
        if (apply) FrLayoutPlace(header, 276, &area, &size);
        else FrLayoutFlowStep(header, 276, &area, &running, &size);
    }
    // A closed group skips its list and so measures as its header alone.
    if (HFrame list = Entries(o); list && FrIsShown(list)) {
        // Insets one side of the area by the indent: at a width of 360 the list gets 342.
        FrRectInset(4, &area, kIndent);
        if (!apply) running.w = running.w > kIndent ? running.w : kIndent;
        FrPlaceSize size{};
        if (apply) FrLayoutPlace(list, 304, &area, &size);
        else FrLayoutFlowStep(list, 304, &area, &running, &size);
    }
    return running;
}

// ---- the content ----

void ContentNotify(HFrame content, const FrNotifyRecord* n) {
    // Takes only reports from the two group lists that wrap a group's own report, and lets that
    // list show or hide the group. An empty group thus disappears and returns once it has a row to
    // show.
    if ((n->childId != C_LIST_BASICS && n->childId != C_LIST_GROUPS) || n->code != CODE_SHOWN || !n->in) return;
    const FrNotifyRecord* inner = (const FrNotifyRecord*)n->in;
    if (inner->code != CODE_SHOWN) return;
    uintptr_t rec[2] = {inner->childId, (uintptr_t)inner->in ? 1u : 0u};
    FrSendMsg(n->frame, 85, rec, nullptr);
}

// The row id is the position in the kinds list, not the kind: in the collapsible list the player
// group has id 1 though its kind is 4. The kind travels as creation data.
void AddGroups(HFrame list, u32 style, std::initializer_list<u32> kinds) {
    if (!list) return;
    u32 id = 0;
    for (u32 kind : kinds) {
        HFrame group = CtlFrameListAddItem(list, style, id, GmHelpGuideGroupProc, kind);
        u32 shown = 0;
        // Asks the group whether it has rows to show, so that one created empty starts hidden. If
        // creation failed, shown stays 0.
        if (group) FrSendMsg(group, 70, nullptr, &shown);
        uintptr_t rec[2] = {id, shown};
        FrSendMsg(list, 85, rec, nullptr);
        id++;
    }
}

// Stacks the children in the order of this id list, which differs from their numeric order. As in
// LayoutGroup, apply chooses between placing and measuring, and the gap before the second caption
// must be counted in both.
FrSize FlowContent(HFrame content, float w, float h, bool apply) {
    FrRect area{0, 0, w, h};
    FrSize running{0, 0};
    for (u32 id : {(u32)C_CAPTION_BASICS, (u32)C_LIST_BASICS, (u32)C_CAPTION_GROUPS, (u32)C_LIST_GROUPS}) {
        if (id == C_CAPTION_GROUPS) {
            if (apply) FrRectInset(0x10, &area, kGroupGap);
            else FrLayoutInsetStep(0x10, &area, kGroupGap, &running);
        }
        HFrame c = FrGetChild(content, id);
        if (!c) continue;
        FrPlaceSize size{};
        if (apply) FrLayoutPlace(c, 304, &area, &size);
        else FrLayoutFlowStep(c, 304, &area, &running, &size);
    }
    return running;
}

// ---- the window ----

void Search(HFrame window) {
    HFrame edit = FrGetChild(window, C_EDIT);
    wchar text[256] = {0};
    if (edit) CtlEditGetText(edit, 256, text);
    char address[URL_OPEN_BYTES];
    if (text[0]) UrlBuildSearch(text, sizeof address, address);
    else UrlBuildId(URL_LINK_WIKI_SEARCH, sizeof address, address);
    const GmShellCalls& s = GmShell();
    if (s.openUrl) s.openUrl(address);
}

// Heights count upward from the bottom, so h - b.h puts the button at the top. For a 360 by 420
// window, a button 24 high and at its least width, and a field 20 high, the button sits at (260,
// 396), the field at (0, 398) with width 257, and the area below is 396 high.
void ArrangeWindow(HFrame window, float w, float h) {
    HFrame button = FrGetChild(window, C_BUTTON), edit = FrGetChild(window, C_EDIT);
    FrSize b{kButtonLeast, 0};
    if (button) {
        FrGetLayoutSize(&b, button, FrSize{w, h});
        if (b.w < kButtonLeast) b.w = kButtonLeast;
        FrSetRectAnchored(button, FrPoint{w - b.w, h - b.h}, b);
    }
    if (edit) {
        FrSize e;
        FrGetLayoutSize(&e, edit, FrSize{w, h});
        float ew = w - b.w - kEditGap;
        if (ew < 0) ew = 0;
        FrSetRectAnchored(edit, FrPoint{0, h - b.h / 2 - e.h / 2}, FrSize{ew, e.h});
    }
    FrRect area{0, 0, w, h - b.h > 0 ? h - b.h : 0};
    // Placed before the view because flag 0x100 in 289 takes its height off the area; the view
    // gets what remains.
    if (HFrame line = FrGetChild(window, C_SEPARATOR)) FrLayoutPlace(line, 289, &area, nullptr);
    if (HFrame view = FrGetChild(window, C_VIEW)) FrLayoutPlace(view, 352, &area, nullptr);
}

}  // namespace

u32 GmHelpGuideGroupProc(const FrMsgRecord* record, void* in, void* out) {
    Group* o = GroupOf(record);
    switch (record->message) {
    case FR_MSG_CLASS_FIRST:
        // Sets the low six bits, 63, one for each group kind.
        if (!g_groupUsers++) g_expanded = (1u << GROUPS) - 1;
        break;
    case FR_MSG_CLASS_END:
        if (g_groupUsers) g_groupUsers--;
        break;
    case FR_MSG_CREATE: CreateGroup(record, in); break;
    case FR_MSG_DESTROY:
        if (o) {
            // The rows went before the group (children first): their labels still asked for
            // are cancelled by the handles kept, or a later frame given a row's handle would
            // receive the label.
            for (const Entry& e : o->entries)
                if (e.link) TextDecodeCancel(LabelArrived, (void*)(uintptr_t)e.link);
            // The object was built by placement new in memory from MemAlloc, so the destructor is
            // called by hand before MemFree. Param is then cleared so that later messages find no
            // group.
            o->~Group();
            MemFree(o);
            *record->param = 0;
        }
        break;
    case 70:
        if (out) *(u32*)out = o && o->shown ? 1 : 0;
        return 1;
    case GM_HELP_GUIDE_REQUEST_ENTRY: {
        // Test seam: index ~0 answers the kind, another index that entry's coded text.
        const u32 index = (u32)(uintptr_t)in;
        if (!out || !o) return 1;
        // The text pointer belongs to the entry and holds only until the next Fill clears the
        // entries. An index past the end gives null.
        if (index == ~0u) *(uintptr_t*)out = o->kind;
        else *(const wchar**)out = index < o->entries.size() ? o->entries[index].text.c_str() : nullptr;
        return 1;
    }
    case FR_MSG_NOTIFY:
        if (o && in) GroupNotify(o, (const FrNotifyRecord*)in);
        break;
    case FR_MSG_ARRANGE:
        if (o && in) LayoutGroup(o, ((const float*)in)[0], ((const float*)in)[1], true);
        return 0;
    case FR_MSG_MEASURE:
        if (o && in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            *m->wanted = LayoutGroup(o, m->w, m->h, false);
        }
        return 0;
    default:
        // Game notices arrive as messages from 0x10000000 up. A refill can change the group's
        // height, hence the new layout; notices that do not concern this kind go on to the default
        // procedure.
        if (o && record->message >= 0x10000000 && Refills(o->kind, record->message, in)) {
            Fill(o);
            FrInvalidateLayout(record->frame);
            return 0;
        }
        break;
    }
    return FrDefProc(record, in, out);
}

u32 GmHelpGuideContentProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const HFrame basics = FrCreate(frame, 0x300, C_LIST_BASICS, CtlFrameListProc, 0, nullptr);
        const HFrame groups = FrCreate(frame, 0x300, C_LIST_GROUPS, CtlFrameListProc, 0, nullptr);
        for (u32 id : {(u32)C_CAPTION_BASICS, (u32)C_CAPTION_GROUPS})
            if (HFrame c = FrCreate(frame, 0x80300, id, CtlTextProc,
                                    (uintptr_t)TextFromId(id == C_CAPTION_BASICS ? 69096 : 70163), nullptr))
                FrSetTextStyle(c, 8);
        // Made without the collapsible style, so it has no header of its own; the caption above
        // carries the same text.
        AddGroups(basics, 0, {GROUP_BASICS});
        AddGroups(groups, STYLE_COLLAPSIBLE, {GROUP_QUESTS, GROUP_PLAYER, GROUP_SKILLS, GROUP_MISSIONS, GROUP_GUILDS});
        break;
    }
    case FR_MSG_NOTIFY:
        if (in) ContentNotify(frame, (const FrNotifyRecord*)in);
        break;
    case FR_MSG_ARRANGE:
        if (in) FlowContent(frame, ((const float*)in)[0], ((const float*)in)[1], true);
        return 0;
    case FR_MSG_MEASURE:
        if (in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            *m->wanted = FlowContent(frame, m->w, m->h, false);
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 GmHelpGuideProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const GmShellCalls& s = GmShell();
        // Controls whose class the shell does not supply are left out, and ArrangeWindow works
        // with whichever children exist.
        if (s.button)
            if (HFrame button = FrCreate(frame, 0x20100, C_BUTTON, s.button, 0, nullptr))
                CtlBtnSetText(button, TextFromId(70138));
        if (s.edit) FrCreate(frame, 256, C_EDIT, s.edit, 0, nullptr);
        if (s.separator) FrCreate(frame, 0x2100, C_SEPARATOR, s.separator, 0, nullptr);
        if (s.view)
            if (HFrame view = FrCreate(frame, 0x20100, C_VIEW, s.view, 0, nullptr)) {
                const CtlViewChildDesc content{0x300, GmHelpGuideContentProc, 0};
                CtlViewSetContent(view, &content);
            }
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n && n->childId == C_BUTTON && n->code == CODE_SHOWN) {
            Search(frame);
            return 1;
        }
        if (n && n->childId == C_EDIT && n->code == CODE_ENTER) {
            // Enter goes to the button as message 70 instead of calling Search here; the search
            // itself runs in the branch above, when the button reports.
            if (HFrame button = FrGetChild(frame, C_BUTTON)) FrSendMsg(button, 70, nullptr, nullptr);
            return 1;
        }
        break;
    }
    case FR_MSG_ARRANGE:
        if (in) ArrangeWindow(frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        // Without a remembered placement the window opens at a size that shows a few groups.
        if (in) *((const CtlMeasureMsg*)in)->wanted = FrSize{kWindowSize[0], kWindowSize[1]};
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
