// The skill windows' shared pieces: the icon texture cache, the skill icon control with its
// overlay children, the capture flash, the selection border, the progress and statistic
// cells, the skill tooltip, and the texts and rules every skill window shares.
#pragma once
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Gm/GmShell.h"
#include "Gr/Gr.h"
#include "Text/Text.h"

// ---- the icon texture cache: one texture per icon file, shared by every icon ----
struct GmCtlTextureCacheEntry;
class GmCtlTextureCache {
public:
    // The blank format every texture loaded afterwards is copied into.
    struct Format {
        u32 format;
        u32 width, height;
    };
    static GmCtlTextureCache* Create();
    void Destroy();
    // Finds or loads the file's texture and counts one more user; with out, a new handle of
    // the texture (the caller closes it) and the entry becomes the most recent.
    void Acquire(u32 fileId, HGrTexture* out);
    // A new handle of a referenced entry's texture; the entry becomes the most recent.
    void Get(u32 fileId, HGrTexture* out);
    void Release(u32 fileId);
    // Loads the file unreferenced, its recency untouched; non-zero.
    u32 Preload(u32 fileId);
    // Frees unreferenced entries, least recent first, until at most limit remain.
    void Trim(u32 limit);
    void SetBlankFormat(const Format* format);

    // What tests look at: the entry count, a file's reference count (-1 when absent) and
    // the files from least to most recent.
    u32 Count() const;
    i32 References(u32 fileId) const;
    void RecencyOrder(u32* out, u32 capacity) const;

private:
    GmCtlTextureCache() = default;
    ~GmCtlTextureCache() = default;
    struct Table;
    Table* table_ = nullptr;
    Format* blank_ = nullptr;
};

// ---- the skill icon ----
enum : u32 {
    GM_SKILL_MAX = 3421,
    GM_SK_KEY_NONE = 117,  // the key label's value for no label
};
// The module reference: the first start makes the texture cache, the last end destroys it.
void GmCtlSkImageModuleStart();
void GmCtlSkImageModuleEnd();
u32 GmCtlSkImageModuleUsers();
// The file ids a map's skills need, loaded ahead; the cache trimmed to 100 entries.
void GmCtlSkImagePreload(u32 count, const u32* fileIds);
void GmCtlSkImageTrim();
GmCtlTextureCache* GmCtlSkImageCache();
// A model (layer 6) of one textured quad over {x0, y0, x1, y1} with the texture rectangle
// at origin {u, v} of size {du, dv}.
HGrModel GmCtlSkImageQuadModel(const float rect[4], HGrMaterial material, const float origin[2], const float size[2]);
// The icon control: requests 70-87 (see GmCtlSkImage.cpp); style 0x1000 the compact frame
// shapes, 0x2000 the live requirement marks.
u32 GmCtlSkImageProc(const FrMsgRecord* record, void* in, void* out);
// The drag picture of request 71.
struct GmSkDragImage {
    HGrModel model;
    float x, y, w, h;
};
// The frame shape of a skill (geoset 0-11) and the atlas cell of a shape.
u32 GmCtlSkImageShape(u32 skill, u32 style);
u32 GmCtlSkImageAtlasCell(u32 shape);
// The colour of the remaining-time bar of a skill.
void GmCtlSkImageColour(u32 skill, u32 style, u8 out[4]);
// The shape and cell of the icon's current model (GM_SK_KEY_NONE: none built).
u32 GmCtlSkImageDrawnShape(HFrame icon);
// Adds a model of the unit square to a frame's content layer, stretched over the frame's
// {width, height} (nothing for an empty frame); the icon and its clock draw so.
void GmCtlSkImageAddStretched(HFrame frame, HGrModel model, const FrDrawRecord* draw, u32 layer);

// ---- the icon's overlay children ----
u32 GmCtlSkImageDisabledProc(const FrMsgRecord* record, void* in, void* out);    // child 0
u32 GmCtlSkImageAdrenalineProc(const FrMsgRecord* record, void* in, void* out);  // child 1
u32 GmCtlSkImageTimeBarProc(const FrMsgRecord* record, void* in, void* out);     // child 3
u32 GmCtlSkImageVeilProc(const FrMsgRecord* record, void* in, void* out);        // child 4
u32 GmCtlSkImageMarkProc(const FrMsgRecord* record, void* in, void* out);        // child 5
u32 GmCtlSkImageKeyProc(const FrMsgRecord* record, void* in, void* out);         // child 6
u32 GmCtlSkImageDownloadProc(const FrMsgRecord* record, void* in, void* out);    // child 7
u32 GmCtlSkImageHoverProc(const FrMsgRecord* record, void* in, void* out);       // child 8
u32 GmCtlSkImageActiveProc(const FrMsgRecord* record, void* in, void* out);      // child 9
u32 GmCtlSkImageInUseProc(const FrMsgRecord* record, void* in, void* out);       // child 10
u32 GmCtlSkImageReadyProc(const FrMsgRecord* record, void* in, void* out);       // child 11
u32 GmCtlSkImageClockProc(const FrMsgRecord* record, void* in, void* out);       // child 12
u32 GmCtlSkImageNeedsProc(const FrMsgRecord* record, void* in, void* out);       // child 13
u32 GmCtlSkImageDropProc(const FrMsgRecord* record, void* in, void* out);        // child 14
// The key label's cell of a key value (GM_SK_KEY_NONE: no label).
u32 GmCtlSkImageKeyCell(u32 key);
// What the animated and timed children hold, for tests.
struct GmSkEffectState {
    float fraction;
    u32 cell;
    float remaining;
    u32 hidden;
};
u32 GmCtlSkImageEffectState(HFrame child, GmSkEffectState* out);
// The requirement marks' {kind 0-5 (6 none), target state 0-4 (6 none), weapon state 0-8
// (9 none), unmet}.
u32 GmCtlSkImageNeedsState(HFrame child, u32 out[4]);

// ---- the capture flash: three turning quads of light, gone after 3 seconds ----
u32 GmCtlSkCaptureProc(const FrMsgRecord* record, void* in, void* out);
// The look at an elapsed time: brightness 0-255 and each quad's scale and angle.
struct GmSkCaptureLook {
    u32 brightness;
    float scale[3];
    float angle[3];
};
void GmCtlSkCaptureLookAt(float elapsed, GmSkCaptureLook* out);

// ---- the selection border: requests 70 hover, 71 selected ----
u32 GmCtlSelectionProc(const FrMsgRecord* record, void* in, void* out);

// ---- the progress cell (a skill icon with a bar) and the statistic cell ----
u32 GmCtlSkProgressProc(const FrMsgRecord* record, void* in, void* out);
u32 GmCtlSkGlowProc(const FrMsgRecord* record, void* in, void* out);
struct GmCtlSkGlowParam {
    const wchar* texture;
    u32 width, height;
    float margins[4];
    float fadeIn, peak, fadeOut;
};
struct GmCtlSkStatParam {
    u32 skill;
    u32 kind;  // 0-9
};
u32 GmCtlSkStatProc(const FrMsgRecord* record, void* in, void* out);
// The statistic cells a skill shows on a card or a detailed list row, by place: {cost (kind 3
// energy or 1 adrenaline), activation (5), recharge (6), extra (7, 4 or 9)}; GM_SK_STAT_NONE
// where the skill has nothing.
enum : u32 { GM_SK_STAT_NONE = 0xFFFFFFFF };
void GmCtlSkStatKinds(u32 skill, u32 out[4]);
// The value text, picture cell and title text of a statistic.
const CodedString* GmCtlSkStatValueText(u32 skill, u32 kind);
u32 GmCtlSkStatCell(u32 kind);
u32 GmCtlSkStatTitle(u32 kind);

// ---- the skill bar: eight slots of an agent's bar (request 71: the agent) ----
// Style 0x1000 tips always, 0x2000 edit mode (outposts), 0x4000 use mode, 0x8000 the background
// art, 0x10000 one row. Slots are children 0-7, each with its skill icon as child 2.
u32 GmSkBarProc(const FrMsgRecord* record, void* in, void* out);
u32 GmSkBarSlotProc(const FrMsgRecord* record, void* in, void* out);
// A dragged skill (drag kind 8); slot 0-7 of a bar, 8 from anywhere else.
struct GmSkDragRecord {
    u32 skill;
    u32 agent;
    u32 slot;
};
// What request 70 of the bar writes: the geometry of slot 0.
struct GmSkBarGeometry {
    FrPoint position;
    FrSize size;
    FrSize parentSize;
    u32 flags;
};
// The slots' grid in an area of w x h.
struct GmSkBarGrid {
    u32 columns, rows;
    float cell;
};
GmSkBarGrid GmSkBarGridFor(u32 style, float w, float h);
// The activation window beside the bar: a bar per activation of the player's own skills that
// last 1.5 seconds or more.
u32 GmSkWarmupProc(const FrMsgRecord* record, void* in, void* out);
// The skill monitor: the skills the current target uses, one panel per agent seen using one
// (child agent + 0x1000000) of which only the target's shows.
u32 GmSkMonitorProc(const FrMsgRecord* record, void* in, void* out);
u32 GmSkMonitorAgentProc(const FrMsgRecord* record, void* in, void* out);
// Test seam: the next child ids of the activation window ({current}) and of a monitor panel
// ({activation, instant}), so that their wrapping can be reached.
enum : u32 { GM_SK_REQUEST_SET_IDS = 0x7FFFFF30 };

// ---- the skill tooltip ----
struct GmTipSkillParam {
    u32 skill;
    u32 flags;  // 1 an active hero slot, 2 a disabled one
    u32 mode;   // 0 at the agent's rank, 1 over the rank range, 2 at the given rank
    u32 agent;
    u32 rank;
};
u32 GmTipSkillProc(const FrMsgRecord* record, void* in, void* out);
// Which statistics a skill shows, in placement order (6, 5, 1, 3, 9, 4, 7); the count.
u32 GmTipSkillStats(u32 skill, u32 out[7]);
const CodedString* GmTipSkillBody(const GmTipSkillParam* param);

// ---- skill texts and rules ----
// The agent's rank in the skill, 0-15.
u32 GmSkGetAttributeRank(u32 skill, u32 agent);
// 1 when the skill may be used on the current map.
u32 GmSkIsAllowedOnMap(u32 skill);
// Uses the skill in a slot (0-7) of the player's bar on the fitting target.
u32 GmSkUseBarSlot(u32 agent, u32 slot);
float GmSkGetQuarterTime(u32 skill);
u32 GmSkGetAttributeText(u32 skill);
const CodedString* GmSkGetTypeTextPlain(u32 skill);
u32 GmSkGetTypeTextId(u32 skill, u32 plain);
const CodedString* GmSkGetDescriptionAtRank(u32 skill, u32 rank);
const CodedString* GmSkGetDescriptionRange(u32 skill);
const CodedString* GmSkBuildDescription(u32 skill, u32 low, u32 high, u32 concise);
const CodedString* GmSkFormatQuarters(float value);

// ---- skill lists: the remembered open groups of each character ----
enum : u32 {
    GM_SK_LIST_NOTICE_STATE = 0x100001B2,  // GmSkListStateNotice, only on a real change
    GM_SK_LIST_NO_SLOT = 39,
    GM_SK_LIST_NO_KEY = 0xFFFFFFFF,
};
struct GmSkListStateNotice {
    u32 agent, kind, grouping, key, state;
};
// Slot 0 the player's own agent, 1 + h the h-th active hero; GM_SK_LIST_NO_SLOT any other.
u32 GmCtlSkListContextSlot(u32 agent);
// 1 expanded, 0 collapsed: agent 0 and kind 5 always 1; attribute groups (kind 1, grouping
// 0, key up to 50) start collapsed, everything else expanded.
u32 GmCtlSkListContextGetState(u32 agent, u32 kind, u32 grouping, u32 key);
void GmCtlSkListContextToggleState(u32 agent, u32 kind, u32 grouping, u32 key);
// Opens or closes the agent's attribute group as its first point comes or its last goes.
void GmCtlSkListContextSetAttribute(u32 agent, u32 attribute);
void GmCtlSkListContextRefreshAgent(u32 agent);
void GmCtlSkListContextRefreshAll();
void GmCtlSkListContextClear();

// ---- skill lists: entries, groupings and groups ----
struct GmCtlSkListEntryData {
    u32 skill;
    u32 flags;  // 1 dimmed, 2 tag 903, 4 tag 904 (2 wins)
};
struct GmSkListGroupInfo {
    u32 key;
    u32 sortIndex;
    const CodedString* name;  // a rotating buffer: copy it at once
};
// The group of a skill under grouping 0-7 for the list's agent (0 none).
void GmCtlSkListGroupOf(u32 grouping, u32 skill, u32 agent, GmSkListGroupInfo* out);
// The shared grouping and view preferences, through their {stored, used} value tables.
u32 GmCtlSkListPrefGrouping();
u32 GmCtlSkListPrefView();
u32 GmCtlSkListGroupingStored(u32 grouping);
void GmCtlSkListPrefSetGrouping(u32 grouping);
void GmCtlSkListPrefSetView(u32 view);
// The tag text of entry flags (903, 904), 0 without a tag.
inline u32 GmCtlSkListTagText(u32 flags) { return (flags & 2) ? 903 : (flags & 4) ? 904 : 0; }

// A list's groups in display order, each with its entries sorted by name; an entry's item id
// inside its group is copy x 65536 + skill.
class GmSkListModel {
public:
    struct Entry {
        u32 skill, copy, flags;
        std::basic_string<wchar> name;
    };
    struct Group {
        u32 key, sortIndex;
        std::basic_string<wchar> title;
        std::vector<Entry> entries;
        u32 expanded;
    };
    // 1 when the list was empty: the new entry became the selection.
    u32 Add(GmCtlSkListEntryData data, const GmSkListGroupInfo& info, u32 expanded);
    // Removes the highest copy of the skill from the group of key (an empty group goes);
    // 1 when that cleared the selection.
    u32 Remove(u32 key, u32 skill);
    void Clear();
    u32 Count(u32 skill) const;
    GmCtlSkListEntryData Selected() const;
    u32 SelectedKey() const { return selectedKey_; }
    u32 SelectedItem() const { return selectedItem_; }
    // Selects copy 0 of the skill; 0 when the list lacks it.
    u32 Select(u32 skill);
    // Selects the entry of item id copy x 65536 + skill in the group of key; 0 when absent.
    u32 SelectItem(u32 key, u32 item);
    void SetName(u32 skill, u32 copy, const wchar* name);
    void Entries(std::vector<GmCtlSkListEntryData>* out) const;
    const std::vector<Group>& Groups() const { return groups_; }
    Group* GroupOf(u32 key);

private:
    static u32 Compare(const Group& a, const Group& b);
    static u32 CopyIndexUsed(const Group& g, u32 skill, u32 copy);
    Group* Find(u32 key);
    void Place(size_t i);
    static void PlaceEntry(Group* g, size_t i);
    std::vector<Group> groups_;
    u32 selectedKey_ = GM_SK_LIST_NO_KEY;
    u32 selectedItem_ = 0;
};

// The skill list control. Requests: 70 empty, 71 add {entry data}, 72 remove one copy of a
// skill, 73 out 1 when empty, 74 out the selected entry data, 75 out the copies of a skill, 76
// select a skill, 77 the agent, 78 the refresh options, 79 the state kind (0-5), 80 the label
// (coded). It tells its owner 6 (drag picture size, in/out {w, h}), 7 (drag permission, out
// word) and 8 (the selection, in = entry data). Style 0x1000: no card.
u32 GmCtlSkListProc(const FrMsgRecord* record, void* in, void* out);
// A selector of the list: 72 the grouping (kind 3), 73 the view (kind 4), 74 the sealed pool
// (kind 5, value 0); a choice tells the parent 8 (grouping) or 9, in = the value.
u32 GmCtlSkListSelectorProc(const FrMsgRecord* record, void* in, void* out);
// The selector's button (on the shell's toggle) and a menu value's icon (parameter: the icon
// index), both drawn from the selectors' pictures.
u32 GmCtlSkListSelectorButtonProc(const FrMsgRecord* record, void* in, void* out);
u32 GmCtlSkListSelectorIconProc(const FrMsgRecord* record, void* in, void* out);
// Test seams: a list's model (out: const GmSkListModel*), a selector's {kind, value}.
enum : u32 { GM_SK_LIST_QUERY_MODEL = 0x7FFFFF32, GM_SK_LIST_QUERY_SELECTOR = 0x7FFFFF33 };

// Registers the skill windows with the game view (the store's reset, the window table rows).
void GmSkInstall();

// ---- the deck builder's content ----
struct GmDeckSealed {
    u32 seed, count;
    u32 switches[5];  // kept and posted; they select nothing
    u32 allProfessions;
};
// The skills the deck builder lists for the agent, copies repeated, in list order.
void GmDeckBuilderPool(u32 agent, const GmDeckSealed* sealed, std::vector<u32>* out);
// Test seam: where sealed pools come from (null: the sealed-deck tables).
typedef void (*GmDeckSealedSource)(Array<u32>* out, u32 seed, u32 count, u32 profession, u32 noElites);
void GmDeckBuilderSetSealedSource(GmDeckSealedSource source);
// 1 on maps whose skills are replaced by their linked variants (map flag 0x40000, type 4).
u32 GmDeckBuilderLinkMaps();
u32 GmDeckBuilderLinked(u32 skill);
// The secondary professions offered (values 0-10 in order); the count.
u32 GmDeckBuilderProfessions(u32 agent, u32 out[11]);
// The window (row 10 "DeckBuilder"; create parameter: a pointer to the agent shown first, or
// null), its deck panel, bar description panel and attribute panel (request 70: the agent).
u32 GmDeckBuilderProc(const FrMsgRecord* record, void* in, void* out);
u32 GmDeckBuilderPanelProc(const FrMsgRecord* record, void* in, void* out);
u32 GmDeckBuilderBarTextProc(const FrMsgRecord* record, void* in, void* out);
u32 GmDeckBuilderAttribProc(const FrMsgRecord* record, void* in, void* out);
// The deck panel's view toggle: a check box (requests as the button) drawn as one of four
// cells of its picture, 5 units above its 64 x 12 rectangle.
u32 GmDeckBuilderToggleProc(const FrMsgRecord* record, void* in, void* out);
// Each character's last selected list skill (the player and active heroes 0-6).
void GmDeckBuilderRemember(u32 agent, u32 skill);
u32 GmDeckBuilderRemembered(u32 agent);
void GmDeckBuilderForget();

// ---- the skill place dialog: an offered skill put into a bar slot of the player's choice ----
// The character client's offer record (notice 0x100000A2), which the game view passes on.
struct GmSkPlaceOffer {
    u32 agent;
    u32 skill;
    u32 owned;  // 1 when the skill is in the unlocked set
};
// Children 9-16 the bar's slots (a press reports code 5), 5 Equip, 6 Cancel. Equip answers the
// chosen slot; every other close declines (-1).
u32 GmSkPlaceProc(const FrMsgRecord* record, void* in, void* out);
// Test seam: the chosen slot (-1 none) into the out word.
enum : u32 { GM_SK_PLACE_QUERY_SLOT = 0x7FFFFF31 };

// ---- the skill card: requests 70 agent, 71 entry flags, 72 skill ----
u32 GmCtlSkCardProc(const FrMsgRecord* record, void* in, void* out);

// ---- the skill tome and the skill capture dialog's rules ----
// The skills a tome teaches, in id order; known ones with entry flags 3.
void GmSkTomeSkills(u32 profession, u32 tomeFlag, std::vector<GmCtlSkListEntryData>* out);
// 1 when the selection is a skill not yet known.
u32 GmSkTomeCanLearn(GmCtlSkListEntryData selected);
// The offered skills (known ones with entry flags 3; none beyond the table); the note's text:
// 867 no skill, 866 every one known, else 865.
u32 GmSkCaptureEntries(u32 count, const u32* skills, std::vector<GmCtlSkListEntryData>* out);
// 1 when the selection may be captured; missingCampaign 1 when only its campaign is lacking
// (the button's tip then names the skill and the chapter).
u32 GmSkCaptureCanCapture(GmCtlSkListEntryData selected, u32* missingCampaign);
// The tome window (row 45 "SkillTome"; create parameter: a pointer to {tome item, profession,
// tome flag}): child 0 uses the tome for the selection (item request 0x73), 1 cancels.
u32 GmSkTomeProc(const FrMsgRecord* record, void* in, void* out);
// A bar slot's icon in the skill place dialog: a skill icon (requests as GmCtlSkImageProc) with
// the skill's tooltip at the player's rank, above its neighbours while the mouse is over it.
u32 GmSkTomeSlotIconProc(const FrMsgRecord* record, void* in, void* out);
// The character client's capture offer (notice 0x10000052), which the game view passes on.
struct GmSkCaptureOffer {
    u32 agentCount;
    const u32* agents;
    u32 skillCount;
    const u32* skills;
};
// The capture dialog (row 43 "DlgSkillCapture"): child 0 captures the selection (0x61 {skill}),
// 1 and every other close decline (0x60); notice 0x10000053 closes it.
u32 GmSkCaptureProc(const FrMsgRecord* record, void* in, void* out);
