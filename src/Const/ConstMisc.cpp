// The small families: titles, heroes, competitive items, feats, streaks, tournaments,
// observer texts, guild services, effects, NPC marks, auras, glows and manifests. Their
// records are game content that this build does not carry: they are zero, except the keys
// that a record repeats in its first value, the guild costs, the start-up list's portal
// login library and the manifest total.
#include "Const/ConstInternal.h"

enum : u32 { EFFECTS = CONST_EFFECT_ROWS, NPC_BANGS = 8, AURAS = 44, GLOWS = 11 };

namespace {

const ConstTitleRec s_titles[48] = {};
ConstHeroRec s_heroes[38] = {};
ConstPvpUpgradeRec s_pvpUpgrades[340] = {};
ConstPvpItemRec s_pvpItems[390] = {};
const ConstRec4 s_feats[13] = {};
// Streak types: segment count, fade time (f32 bits, seconds), texture file id, dye word.
const ConstRec4 s_streaks[12] = {
    {{0, 0, 0, 0}},
    {{128, 0x3DCCCCCD, 0, 0x20649C00}},      {{128, 0x3DCCCCCD, 0, 0x40649C00}},
    {{128, 0x3E99999A, 0, 0x80F60013}},      {{128, 0x3E99999A, 0, 0x800A3206}},
    {{128, 0x3E4CCCCD, 9192, 0xC01E0A23}},   {{128, 0x3E4CCCCD, 9192, 0xC0000000}},
    {{128, 0x3E4CCCCD, 85014, 0xC0F9045B}},  {{128, 0x3E4CCCCD, 85014, 0xC0006227}},
    {{128, 0x3FC00000, 9192, 0xC8888888}},   {{128, 0x3F000000, 0, 0x647D142E}},
    {{128, 0x3F800000, 9192, 0x807878FE}},
};
const u32 s_tournaments[32] = {};
const u32 s_observe[10] = {};
// The gold a guild hall service costs (services 0-14).
const u32 s_guildCosts[15] = {1000,  10000, 100000, 50000, 100000, 100000, 25000, 50000,
                              100000, 10000, 25000,  10000, 10000,  10000,  10000};
const ConstGuildEntry s_guildEntries[8] = {};
// The start-up list names the portal login library (archive file 376457): the session loads it
// once, when it starts, so a fresh archive must hold it by then or no login can succeed. It
// also names the form file (96337), which the interface's start reads at once: without it no
// screen gets its layout, and the first screen stays an empty black window. The composite
// data file (13290) is read once at start too: without it no character model can be built.
// The character select screen builds its previews from the player figure's part files
// (skeleton, face, hair and body parts, 13320-13326) and lights them with the default cube
// map (13296) before any map has named a file: those come at start as well. So do the
// interface's frame pictures that the login screen draws first: the dialog box (134710), the
// edit fields (134716, 134717), the drop-down list (134713, 134715, 300838) and the button
// faces (134702-134705, 134707-134709, 195338); without them the login dialog's box and
// fields stay invisible. The character selection's strip draws its plain card (164398) and
// the portraits' backdrops of the first and of the default region (164400, 164404), and the
// login screen's news panel fades in on the panel background (164437). The
// ground marker's model (9097) comes too: a click on the ground places it in any map, while
// no map names it among its files. The pre-game screen's stage stands behind the login and
// the selection from the first frame: its floor with the stage spot (301007), the
// surroundings for simple and for capable devices (300852, 300851), the pedestal (164377), the
// highlight over the framed character (301072), the surface that shows the post-processing
// picture (229360), the two extra models (301016, 301026) and the sky (301069); without them
// the characters stand in an empty haze. The skill icons draw their picture inside a frame
// shape cut from one atlas (265556), and an icon whose skill names no picture, an empty slot's
// among them, shows the default picture (265559); the skill bar stands on its backdrop
// (143021-143024, by side and art set); the icons glow when ready, hovered and active
// (143776, 144753, 143774) and show their number key's label (143032). The game view shows
// the bar from the first world frame on: without them its icons draw as an opaque black strip.
// The start reads the material-effects data (206255), the sound's categories (175192) and
// reverb presets (175191) once, and the pre-game screen plays its opening sound (96693) at
// once: those come at start too, or they stay unloaded for the whole run. The interface's
// pictures are loaded when drawn and never asked for: so come the game windows' frames (134711,
// 134712, 293020, 293021, the tinted one 158484), title band (134731) and close box (134733),
// the chat's tab face (134756), the scroll bars' arrows, tracks and thumbs (134723-134728),
// the tabbed pages' panel and tab faces (134720-134722), the open drop list's box (134714),
// the check boxes' marks (134699), the buttons' hover glow (134700), the caption buttons of full
// screen (143762), the chat's state button (143014), the collapsible lists' expand toggles
// (193142), the separators' line (143760), the start menu's panel
// (143778) and entries' icons (143781), the attribute rows' buttons (109042), the message
// boxes' icons (144535, loaded once when the interface starts), the flat buttons' and
// bordered panels' faces (134696, 134697), the highlight borders (122679, 122681, 122683),
// the tips' panels (143005, the tinted one 284000), the name entry's completion pop-up
// (142998), the edit boxes' language indicator (8959), the art bars' frame and pulses
// (205423-205425), the sliders' tracks and thumbs (134729, 134730, the disabled ones 205451,
// 205452),
// the progress bars' fills, frames, rims and pips (205419-205422, 205426-205441,
// 198581-198583, 31522: the player's health, energy and experience among them), the weapon
// sets' slot (144758), the header banner (164469), the guild cape's shading mask (107270), the
// character dolls' platform (122669, 122670) and their chosen and hovered borders (257163,
// 265544), the templates menu's icons (265577, 265579, 152636) and the template browser's
// (283991), and character creation's camera help, download icons, step bar, chapter cards and advertisements, appearance and
// height art, fixed portraits, kinds of character and profession cards (164441-164450,
// 164455-164459, 164461, 164462, 164471, 164473, 164484-164493); without them the bars and
// tabs draw nothing, the scroll bars no arrows, track or thumb, the options' pages no panel, the
// check boxes no box, the sliders no track or thumb, the menus' separators no line, the tips no panel, the
// windows' words float over the scene, the start menu's entries lie bare over what is behind
// them, the questions show no icon and the creation's cards are black; a button under the
// pointer turns black, full screen shows no way out, the closed chat no way to open it and the
// news no toggle.
const u32 s_manifest0[4711] = {
    376457, 96337,  13290,  13296,  13320,  13321,  13322,  13323,  13324,  13325,  13326,  134710, 134716,
    134717, 134713, 134715, 300838, 134702, 134703, 134704, 134705, 134707, 134708, 134709, 195338, 164398,
    164400, 164404, 9097,   301007, 300852, 300851, 164377, 301069, 301072, 229360, 301016, 301026, 265556,
    265559, 143021, 143022, 143023, 143024, 143776, 144753, 143774, 143032, 206255, 175192, 175191, 96693,
    164437, 134711, 134712, 293020, 293021, 158484, 134731, 134733, 134756, 134723, 134724, 134725, 134726,
    134727, 134728, 134720, 134721, 134722, 134714, 134699, 143760, 134696, 134697, 122679, 122681, 122683,
    143005, 284000, 142998, 8959,   205423, 205424, 205425, 134729, 134730, 205451, 205452, 205419, 205420,
    205421, 205422,
    // The store's own pictures, loaded when drawn as well: its top bar (200563), the headings' and
    // the text panel's cell (296979), the product tiles' frames (341296, 341298), the panels'
    // frames (200552, 200554), the details' tiles (366331), the logo (134737) and the promotion's
    // decoration (200548); and the strip of a pair of opponents on the tournament's party view
    // (294240).
    200563, 296979, 341296, 341298, 200552, 200554, 366331, 134737, 200548, 294240,
    205426, 205427, 205428, 205429, 205430, 205431, 205432, 205433, 205434, 205435, 205436, 205437, 205438,
    205439, 205440, 205441, 198581, 198582, 198583, 31522,  144758, 164469, 107270, 164441, 164442, 164443, 164444,
    164445, 164446, 164447, 164448, 164449, 164450, 164455, 164456, 164457, 164458, 164459, 164461, 164462,
    164471, 164473, 164484, 164485, 164486, 164487, 164488, 164489, 164490, 164491, 164492, 164493, 143778, 144535,
    122669, 122670, 257163, 265544, 265577, 265579, 152636, 283991, 143781, 109042, 134700, 143762, 143014, 193142,
    // The loading screen's art of each region kind, its header picture and its lower band: the
    // screen draws them from its first frame over what the screen before it left, and one
    // fetched only when asked for would let that screen show through until it came.
    134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522, 164516, 164520, 164518, 205497,
    205495, 205491, 205493, 205499, 283969, 283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359,
    369352, 205453, 205455,
    // Pictures that any map may show while no map's list names them, loaded when drawn as well:
    // the floating numbers' glyph sheets (265565-265569: damage, healing and experience over any
    // agent), and the capes' base and border pictures of every cape shape (13297-13314): the
    // guild windows' tabards and any guild member's cape draw the shape the guild chose.
    265565, 265566, 265567, 265568, 265569, 13297, 13298, 13299, 13300, 13301, 13302, 13303, 13304, 13305,
    13306, 13307, 13308, 13309, 13310, 13311, 13312, 13313, 13314};
const u32 s_manifest1[3649] = {};
const u32 s_manifest2[109] = {};
const ConstWorldPair s_manifestPairs[1] = {};
const u32 MANIFEST_PAIRS = 0;  // none carried

// Records whose first value repeats their key.
template <class Rec, u32 N>
struct KeyedTable {
    Rec recs[N];
    KeyedTable() : recs() {
        for (u32 i = 0; i < N; ++i) recs[i].values[0] = i;
    }
};
struct GlowTable {
    ConstGlowRec recs[GLOWS];
    GlowTable() : recs() {
        for (u32 i = 0; i < GLOWS; ++i) recs[i].glow = i;
    }
};

KeyedTable<ConstRec4, EFFECTS> s_effects;
const KeyedTable<ConstRec4, NPC_BANGS> s_npcBangs;
const KeyedTable<ConstRec3, AURAS> s_auras;
const GlowTable s_glows;

}  // namespace

const ConstTitleRec* ConstTitleGet(u32 title) {
    CONST_CHECK(title < 48, "ConstTitle");
    return &s_titles[title];
}

const ConstHeroRec* ConstHeroGet(u32 hero) {
    CONST_CHECK(hero < 38, "ConstHero");
    return &s_heroes[hero];
}

void ConstHeroTestSet(u32 hero, const ConstHeroRec* record) {
    CONST_CHECK(hero < 38, "ConstHero");
    s_heroes[hero] = record ? *record : ConstHeroRec{};
}

const ConstPvpUpgradeRec* ConstItemPvpGetUpgrade(u32 index) {
    CONST_CHECK(index < 340, "ConstItemPvp");
    return &s_pvpUpgrades[index];
}

void ConstItemPvpTestSetUpgrade(u32 index, const ConstPvpUpgradeRec* record) {
    CONST_CHECK(index < 340, "ConstItemPvp");
    s_pvpUpgrades[index] = record ? *record : ConstPvpUpgradeRec{};
}

const ConstPvpItemRec* ConstItemPvpGetItem(u32 index) {
    CONST_CHECK(index < 390, "ConstItemPvp");
    return &s_pvpItems[index];
}

void ConstItemPvpTestSetItem(u32 index, const ConstPvpItemRec* record) {
    CONST_CHECK(index < 390, "ConstItemPvp");
    s_pvpItems[index] = record ? *record : ConstPvpItemRec{};
}

const ConstRec4* ConstFeatGet(u32 feat) {
    CONST_CHECK(feat < 13, "ConstFeat");
    return &s_feats[feat];
}

const ConstRec4* ConstStreakGet(u32 streak) {
    CONST_CHECK(streak < 12, "ConstStreak");
    return &s_streaks[streak];
}

u32 ConstTournamentGet(u32 index) {
    CONST_CHECK(index < 32, "ConstTournament");
    return s_tournaments[index];
}

u32 ConstObserveGet(u32 index) {
    CONST_CHECK(index < 10, "ConstObserve");
    return s_observe[index];
}

u32 ConstObserveGetTextId(u32 index) {
    // Indexes 1-24 and 100-102 name texts of the content; none is carried.
    (void)index;
    return CONST_TEXT_NONE;
}

u32 ConstGuildGetCost(u32 service, u32* second) {
    CONST_CHECK(service < 15, "ConstGuild");
    if (second) *second = 0;
    return s_guildCosts[service];
}

const ConstGuildEntry* ConstGuildGetEntry(u32 index) { return index < 8 ? &s_guildEntries[index] : nullptr; }

const ConstRec4* ConstEffectGet(u32 effect) {
    CONST_CHECK(effect < EFFECTS, "ConstEffect");
    return &s_effects.recs[effect];
}

void ConstEffectTestSet(u32 effect, const ConstRec4* record) {
    CONST_CHECK(effect < EFFECTS, "ConstEffect");
    if (record) {
        s_effects.recs[effect] = *record;
    } else {
        s_effects.recs[effect] = ConstRec4{};
        s_effects.recs[effect].values[0] = effect;
    }
}

const ConstRec4* ConstNpcBangGet(u32 index) {
    CONST_CHECK(index < NPC_BANGS, "ConstNpcBang");
    return &s_npcBangs.recs[index];
}

const ConstRec3* ConstAuraGet(u32 aura) {
    CONST_CHECK(aura < AURAS, "ConstAura");
    return &s_auras.recs[aura];
}

void ConstMusicGet(u32 cue, u32* mode, u32* track) {
    static const u32 tracks[CONST_MUSIC_CUES] = {
        0x3060A72D, 0x30000644, 0xDEC204ED, 0x301455B5, 0x8F9F524F, 0x38971ACC, 0x38AD32DA, 0x746F4345,
        0x8F7126FE, 0x9CF5CEBB, 0x30028B4E, 0xF87CE8BA, 0x36E8942E, 0x30034C44, 0x30079165, 0x300BD686,
        0x36F128D3, 0x3FC40204, 0x4896DB35, 0x5169B466, 0x5A3C8D97, 0x5443E1CD, 0x3000074B,
    };
    *mode = cue == CONST_MUSIC_CUES - 1 ? 0 : 4;
    *track = tracks[cue];
}

const ConstGlowRec* ConstGlowGet(u32 glow) {
    CONST_CHECK(glow < GLOWS, "ConstGlow");
    return &s_glows.recs[glow];
}

const u32* ConstManifestGet(u32 manifest, u32* count) {
    CONST_CHECK(manifest < 3, "ConstManifest");
    static const u32 counts[3] = {4711, 3649, 109};
    static const u32* const lists[3] = {s_manifest0, s_manifest1, s_manifest2};
    *count = counts[manifest];
    return lists[manifest];
}

u32 ConstManifestGetTotal() { return 379763; }

const ConstWorldPair* ConstManifestGetPair(u32 index) {
    CONST_CHECK(index < MANIFEST_PAIRS, "ConstManifest");
    return &s_manifestPairs[index];
}
