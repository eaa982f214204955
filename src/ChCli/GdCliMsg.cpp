// The gadget client's 15 server messages (0x10A-0x118 on the game channel): gadget kinds,
// texts, gadgets' launch, team, name and state, and the props of the map.
#include <string.h>

#include <vector>

#include "Av/Av.h"
#include "Av/Cps.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCliInt.h"
#include "Const/ConstColor.h"
#include "Gr/GrTexture.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/CharMsgInt.h"
#include "ChCli/GdCliInt.h"
#include "Engine/Map/Map.h"
#include "Fr/Fr.h"

namespace {

// Checks each gadget message against its word format and hands it to the handler for its code.
// Kind messages fill the context's table, gadget messages change the agent's object and its
// avatar, and prop messages act on the loaded map. Long text arrives in pieces that gather in one
// static buffer until a closing message posts and empties it. Handlers read the record by fixed
// word offsets with no checks of their own, so they must be reached through Entry.
const u32 kIn10A[] = {0x10A, 0x10, 0x404, 0x404, 0x104, 0x2017};
const u32 kIn10B[] = {0x10B, 0x10};
const u32 kIn10C[] = {0x10C, 0x404, 0x7A17};
const u32 kIn10D[] = {0x10D, 0x104, 0x7A17, 0x404, 0x204};
const u32 kIn10E[] = {0x10E, 0x7A17};
const u32 kIn10F[] = {0x10F, 0x404};
const u32 kIn110[] = {0x110, 0x404};
const u32 kIn111[] = {0x111, 0x204, 0x104, 0x404};
const u32 kIn112[] = {0x112, 0x204, 0x104};
const u32 kIn113[] = {0x113, 0x204, 0x404};
const u32 kIn114[] = {0x114, 0x204, 0x404, 0x404};
const u32 kIn115[] = {0x115, 0x404, 0x104};
const u32 kIn116[] = {0x116, 0x404, 0x2017};
const u32 kIn117[] = {0x117, 0x404, 0x404};
const u32 kIn118[] = {0x118, 0x404, 0x404};

// The sequence ids a prop's animation index names.
const u32 kAnimations[26] = {0,          904310313,  1025477234, 835972552,  810560450,  816996793, 823433136,
                             829869479,  836305822,  921722417,  4150473917, 3431545460, 806624759, 1858019780,
                             808890604,  808890604,  808720841,  1253176130, 3003372722, 2340664798, 870100343,
                             1018136232, 1166172121, 829243557,  977279446,  1125315335};

// The pieces of a long text; one per process, emptied by every 0x10F.
std::vector<u16> s_text;

// Skips the message code, so index 0 is the first field after it.
const u32* Words(void* record) { return (const u32*)record + 1; }
// The offset counts 32-bit words, not characters.
const wchar* Text(void* record, u32 wordOffset) { return (const wchar*)(Words(record) + wordOffset); }

// A hidden gadget has no avatar, so handlers test this before they call the avatar functions.
bool Hidden(const GdCliGadget* g) { return g->kindFlags & 1; }

// Makes room up to the asked kind: kind 7 on a table of 3 resizes it to 8, with zeroed entries
// between. The returned pointer holds only until the table next grows.
GdCliKind* GrowTo(u32 code, u32 kind) {
    GdCliContext* c = GdCliGetCtx();
    if (kind >= GDCLI_KIND_LIMIT) {
        CharMsgDrop(code, "gadget kind beyond the kind table's limit");
        return nullptr;
    }
    if (kind >= c->kinds.size()) c->kinds.resize(kind + 1, GdCliKind{});
    return &c->kinds[kind];
}

// 0x10A {kind, model, flags, scale, name}
int OnKind(void* record, void*) {
    const u32* w = Words(record);
    GdCliKind* k = GrowTo(0x10A, w[0]);
    if (!k) return 1;
    // The model file the kind's gadgets show: an id no file can have leaves them without one.
    k->entry.model = w[1];
    if (w[1] > FILE_ID_NAME_MAX_ID) {
        LogPrintf(2, "GdCli: message 0x10A: the model 0x%x of gadget kind %u is no file id; its gadgets show none",
                  w[1], w[0]);
        k->entry.model = 0;
    }
    k->entry.flags = w[2];
    k->entry.scale = w[3];
    const wchar* name = Text(record, 4);
    // An empty name keeps the one the kind already had.
    if (*name) k->name = (const char16_t*)name;
    return 1;
}

// Replaces the whole flags word with 1 and adds the kind if the table lacks it, so its later
// gadgets get no avatar.
int OnKindFlag(void* record, void*) {
    if (GdCliKind* k = GrowTo(0x10B, Words(record)[0])) k->entry.flags = 1;
    return 1;
}

int OnText(void* record, void*) {
    struct {
        u32 zero, value;
        const wchar* text;
    } n{0, Words(record)[0], Text(record, 1)};
    FrPostNotice(GDCLI_NOTICE_TEXT, &n, nullptr);
    return 1;
}

int OnServerMessage(void* record, void*) {
    const u32* w = Words(record);
    // The text fills 61 words (122 characters of 16 bits) from word 1 on, so the two fields after
    // it are words 62 and 63.
    ChCliServerMessage m{w[0], Text(record, 1), w[1 + 61], w[2 + 61]};
    ChCliMsgOnServerMessage(&m);
    return 1;
}

int OnTextPiece(void* record, void*) {
    const u16* piece = (const u16*)Text(record, 0);
    // Dropping the old terminator joins the pieces into one string: "ab" followed by "cd" is held
    // as "abcd" and a single zero.
    if (!s_text.empty()) s_text.pop_back();  // over the terminator
    while (*piece) s_text.push_back(*piece++);
    s_text.push_back(0);
    // A text no window could show is not collected further.
    if (s_text.size() > 0x10000) s_text = {0};
    return 1;
}

// A buffer with no more than a terminator counts as no text and is posted as null.
int OnLongText(void* record, void*) {
    struct {
        uintptr_t zero, value;
        const wchar* text;
    } n{0, Words(record)[0], s_text.size() > 1 ? (const wchar*)s_text.data() : nullptr};
    FrPostNotice(GDCLI_NOTICE_LONG_TEXT, &n, nullptr);
    // Must come after the notice, whose text points into this buffer. Swapping with an empty
    // vector gives the memory back too, which clear() need not do.
    std::vector<u16>().swap(s_text);
    return 1;
}

// Clears state bit 0, the bit by which OnFlags tells an active gadget. A hidden gadget keeps its
// flags unchanged.
int OnLaunch(void* record, void*) {
    if (GdCliGadget* g = GdCliFindGadget(Words(record)[0])) {
        if (Hidden(g)) return 1;
        AvGadgetLaunch(g->agent);
        g->stateFlags &= ~1u;
    }
    return 1;
}

// The props belong to the current map: without one there is nothing to change.
bool NoMap(u32 code) {
    if (MapIsLoaded()) return false;
    CharMsgDrop(code, "no map loaded");
    return true;
}

int OnPropAnimate(void* record, void*) {
    const u32* w = Words(record);
    if (NoMap(0x111)) return 1;
    // The table has 26 animations; another index names none.
    if (w[1] >= 26) return CharMsgDrop(0x111, "no such prop animation");
    // Bit 0 adds 3 and bit 1 adds 4, so a field of 1 gives mode 3, 2 gives 4 and 3 gives 7.
    u32 mode = (w[2] & 1 ? 3 : 0) + (w[2] & 2 ? 4 : 0);
    MapPropPlaySequence(w[0], kAnimations[w[1]], mode);
    return 1;
}

// A team tint record keeps the float bits of its five colour adjustments.
void TintValues(u32 colour, float out[5]) {
    const ConstTeamTint* tint = ConstColorGetTeamTint(colour);
    // The stored words already are float bits, so they are copied; a plain assignment would
    // convert them as integers.
    for (u32 i = 0; i < 5; i++) memcpy(&out[i], &tint->values[i], 4);
}

int OnPropColor(void* record, void*) {
    const u32* w = Words(record);
    if (NoMap(0x112)) return 1;
    // Colour 0 takes the tint off by resetting texture slots 1 and 2.
    if (w[1] == 0) {
        MapPropResetTextureSlot(w[0], 1);
        MapPropResetTextureSlot(w[0], 2);
        return 1;
    }
    float tint[5];
    TintValues(w[1], tint);
    MapPropSetVariant(w[0], tint);
    return 1;
}

int OnPropTexture(void* record, void*) {
    const u32* w = Words(record);
    if (NoMap(0x113)) return 1;
    // Key 0 removes the skin. Another key is handed on with the callback, which looks up the team
    // when the texture is painted.
    if (w[1] == 0)
        MapPropSetSkin(w[0], 0, nullptr);
    else
        MapPropSetSkin(w[0], w[1], GdCliPropTextureCallback);
    return 1;
}

int OnPropBits(void* record, void*) {
    const u32* w = Words(record);
    if (NoMap(0x114)) return 1;
    for (u32 i = 0; i < 32; i++) {
        // The third word picks the bits to change and the second gives their new values. With a
        // mask of 6 and values of 2, bit 1 becomes impassable with sight state 2, bit 2 becomes
        // passable with sight state 1, and the other bits are left alone.
        if (!(w[2] >> i & 1)) continue;
        bool set = w[1] >> i & 1;
        MapSetPropPassable(w[0], i, !set);
        MapSetSightBlockerState(w[0], set ? 2 : 1);
    }
    return 1;
}

int OnTeam(void* record, void*) {
    const u32* w = Words(record);
    GdCliGadget* g = GdCliFindGadget(w[0]);
    if (g && !Hidden(g)) AvGadgetSetTeam(g->agent, w[1]);
    return 1;
}

int OnName(void* record, void*) {
    GdCliGadget* g = GdCliFindGadget(Words(record)[0]);
    const wchar* name = Text(record, 1);
    // An empty name is ignored, so the gadget keeps its own name or goes on showing its kind's.
    if (g && *name) g->name = (const char16_t*)name;
    return 1;
}

int OnTeamByName(void* record, void*) {
    const u32* w = Words(record);
    GdCliGadget* g = GdCliFindGadget(w[0]);
    if (!g || Hidden(g)) return 1;
    const ChCliMissionServices* m = ChCliGetMissionServices();
    // The services are function pointers that may be unset; without teamExists every team counts
    // as unknown.
    if (!m->teamExists || !m->teamExists(w[1])) return CharMsgDrop(0x117, "a team the mission client does not hold");
    AvGadgetSetTeamByName(g->agent, w[1]);
    return 1;
}

int OnFlags(void* record, void*) {
    const u32* w = Words(record);
    GdCliGadget* g = GdCliFindGadget(w[0]);
    if (!g) return 1;
    u32 old = g->stateFlags, flags = w[1];
    // Stored for hidden gadgets as well, so GdCliGetGadgetFlags answers for them too.
    g->stateFlags = flags;
    if (!Hidden(g)) {
        if (flags & 1)
            AvGadgetActivate(g->agent, flags);
        else
            AvGadgetDeactivate(g->agent, flags);
    }
    // Only a change of bit 5 is passed on: going from 0x01 to 0x21 calls with 1, while 0x21 to
    // 0x20 makes no call here.
    if ((old ^ flags) & 0x20) AvGadgetSetDisabled(g->agent, flags >> 5 & 1);
    return 1;
}

// The first word of codes is the message code that Entry compares; count includes it.
struct Row {
    const u32* codes;
    u32 count;
    MsgHandler stub;
};
// Needs the array itself, since sizeof on a pointer would give a wrong count.
#define GDCLI_ROW(a, stub) {a, sizeof(a) / sizeof(a[0]), stub}
// Entry searches by code, so the order of rows is free. The size of 15 is repeated in
// GdCliMsgRegister and must change with it.
const Row kRows[15] = {
    GDCLI_ROW(kIn10A, OnKind),        GDCLI_ROW(kIn10B, OnKindFlag),    GDCLI_ROW(kIn10C, OnText),
    GDCLI_ROW(kIn10D, OnServerMessage), GDCLI_ROW(kIn10E, OnTextPiece), GDCLI_ROW(kIn10F, OnLongText),
    GDCLI_ROW(kIn111, OnPropAnimate), GDCLI_ROW(kIn112, OnPropColor),   GDCLI_ROW(kIn113, OnPropTexture),
    GDCLI_ROW(kIn114, OnPropBits),    GDCLI_ROW(kIn115, OnTeam),        GDCLI_ROW(kIn116, OnName),
    GDCLI_ROW(kIn117, OnTeamByName),  GDCLI_ROW(kIn118, OnFlags),       GDCLI_ROW(kIn110, OnLaunch),
};
#undef GDCLI_ROW

// Every gadget message enters here: its record checked against its format first.
int Entry(void* record, void* user) {
    u32 code;
    memcpy(&code, record, 4);
    for (const Row& row : kRows)
        if (row.codes[0] == code) {
            if (!CharMsgRecordValid(row.codes, row.count, (const u8*)record))
                return CharMsgDrop(code, "record breaks its format");
            return row.stub(record, user);
        }
    return CharMsgDrop(code, "not a gadget message");
}

}  // namespace

// On 0 neither output is written, so callers set their own defaults first. On 1 both are written,
// with 0 and null standing in for services that are unset.
u32 GdCliTeamByKey(u32 key, u32* value, const u32** cape) {
    const ChCliMissionServices* m = ChCliGetMissionServices();
    if (!m->teamExists || !m->teamExists(key)) return 0;
    const u32 party = m->teamFindParty ? m->teamFindParty(key, 0) : 0;
    *value = m->teamGetValue ? m->teamGetValue(party) : 0;
    *cape = m->teamGetGuild ? m->teamGetGuild(party) : nullptr;
    return 1;
}

void GdCliPropTextureCallback(HGrTexture texture, uintptr_t teamKey, u32 detail) {
    u32 team = (u32)teamKey;
    u32 colour = 0;
    const u32* cape = nullptr;
    // The team key came from the server: a team the mission client does not hold leaves the
    // prop's texture as it is.
    if (!GdCliTeamByKey(team, &colour, &cape)) {
        LogPrintf(2, "GdCli: prop texture of unknown team %u", team);
        return;
    }
    // The cape replaces the whole colouring step: once it is built the tint below is not applied.
    // Without detail or a cape the team colour is used.
    if (detail && cape) {
        CpsCapeDesc desc;
        memcpy(&desc, cape, sizeof desc);
        CpsBuildCapeTexture(texture, 0, colour, &desc);
        return;
    }
    if (!colour) return;  // no team colour: nothing to tint with
    float tint[5];
    TintValues(colour, tint);
    GrTextureAdjustColor(texture, tint[0], tint[1], tint[2], tint[3], tint[4]);
}

void GdCliMsgRegister() {
    MsgInFormat in[15];
    // All formats share Entry as handler, so no stub runs on a record that has not been checked.
    for (u32 i = 0; i < 15; i++) in[i] = {kRows[i].codes, kRows[i].count, Entry};
    MsgChannelRegister(0, 0, nullptr, 0, in, 15);
}
