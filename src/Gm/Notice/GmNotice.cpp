// The game view's answers to the client modules' notices that touch the world: the overlays
// pinned to agents, the camera's shakes, effects and followed agent, the death grey-out, the
// post-processing presets, the cinematic's start and end, and the chat lines the view posts.
#include <cmath>
#include <cstring>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "CommCli/CommCli.h"
#include "Engine/Map/PostProc.h"
#include "Gm/At/At.h"
#include "Gm/Gm.h"
#include "Gm/GmTarget.h"
#include "Gm/Notice/Notice.h"
#include "Gm/Notice/NoticeInt.h"
#include "MsCli/MsCli.h"
#include "Text/ConstKey.h"
#include "Text/Text.h"

namespace {

// One enum holds three kinds of values: notice codes, the child id of the flash, and flag bits of
// separate words. N_PLATE_MESSAGE is a message sent on to a plate child, not a notice the view
// registers for.
enum : u32 {
    N_AVATAR_GONE = 0x10000008,
    N_STATUS = 0x10000009,
    N_SPEECH = 0x1000000C,
    N_FLOAT_TEXT = 0x1000000D,
    N_FLOAT_TEXT_END = 0x1000000E,
    N_NUMBER = 0x1000000F,
    N_NUMBER_END = 0x10000010,
    N_MODEL_TEXT = 0x10000011,
    N_MODEL_TEXT_END = 0x10000012,
    N_ANIM = 0x10000015,
    N_AGENT_TEXT = 0x10000017,
    N_BUBBLE_END = 0x10000018,
    N_PLATE = 0x10000019,
    N_PLATE_END = 0x1000001A,
    N_PLATE_UPDATE = 0x1000001B,
    N_PLATE_MESSAGE = 0x1000001C,
    N_FLASH = 0x1000001F,
    // The skill codes run without a gap from here to N_SKILL_LAST, because SkillText subtracts
    // this one to get an index into its five phrases.
    N_SKILL_FIRST = 0x10000023,
    N_SKILL_LAST = 0x10000027,
    N_PRESET = 0x10000034,
    N_HERO_ACTIVE = 0x10000038,
    N_HERO_BEHAVIOUR = 0x1000003A,
    N_EFFECT_ADDED = 0x10000055,
    N_EFFECT_REMOVED = 0x10000057,
    N_CAMERA_QUERY = 0x1000006E,
    N_CAMERA_POINT = 0x1000006F,
    N_SHAKE = 0x10000070,
    N_SHAKE_SMOOTH = 0x10000071,
    N_SHAKE_AGENT = 0x10000072,
    N_SHAKE_POINT = 0x10000073,
    N_CINEMATIC_START = 0x10000075,
    N_CINEMATIC_END = 0x10000079,
    N_CHAT_TEXT = 0x1000007E,
    N_CHAT_AGENT = 0x1000007F,
    N_CHAT_PLAYER = 0x10000081,
    N_DIED = 0x1000008A,
    N_REVIVED = 0x1000008B,
    N_GUILD_A = 0x100000C8,
    N_GUILD_B = 0x100000C9,
    N_UNLOCK = 0x10000001,
    N_GUILD_INVITE = 0x100000D2,
    N_PARTY_TEXT = 0x10000116,
    N_EXAMINE = 0x10000190,
    N_EXAMINE_MODE = 0x10000191,
    CHILD_FLASH = 9,
    // Either of these two bits holds back the map name banner. The notice that clears the last one
    // still set shows it, so a change to one path has to keep the other in step.
    FLAG_HUD_WAITS = 0x20,
    FLAG_HUD_SUPPRESSED = 0x40,
    FLAG_EXAMINE = 0x8,
    FLAG_CINEMATIC = 0x40000,
    // Same value as FLAG_CINEMATIC but a bit of another word: this one is tested in the map's
    // flags, the other is cleared in the view's target flags.
    MAP_RULE_FLAG = 0x40000,
};

// The notices of this file the view registers for (the skill-use texts only while developer
// key 76 has them registered).
const u32 kWorldNotices[] = {
    N_AVATAR_GONE,    N_STATUS,  N_FLOAT_TEXT,   N_FLOAT_TEXT_END, N_NUMBER,       N_NUMBER_END,     N_MODEL_TEXT,
    N_MODEL_TEXT_END, N_ANIM,    N_AGENT_TEXT,   N_BUBBLE_END,     N_PLATE,        N_PLATE_END,      N_PLATE_UPDATE,
    N_FLASH,          N_PRESET,  N_HERO_ACTIVE,  N_HERO_BEHAVIOUR, N_EFFECT_ADDED, N_EFFECT_REMOVED, N_CAMERA_QUERY,
    N_CAMERA_POINT,   N_SHAKE,   N_SHAKE_SMOOTH, N_SHAKE_AGENT,    N_SHAKE_POINT,  N_CHAT_TEXT,      N_CHAT_AGENT,
    N_CHAT_PLAYER,    N_DIED,    N_REVIVED,      N_GUILD_A,        N_GUILD_B,      N_UNLOCK,         N_GUILD_INVITE,
    N_PARTY_TEXT,     N_EXAMINE, N_EXAMINE_MODE, N_SPEECH,
};

// One look at full strength. The strength scales a, c and weight towards 0 and b towards 1, while
// d, e and the colour are passed on as they stand.
struct PostProcPreset {
    float a, b, c, d, e, weight;
    u8 r, g, bl;
};
// The preset number is the index. GmViewApplyPostProcPreset checks it against a literal 9, so a
// row added here needs that limit raised too.
const PostProcPreset kPresets[9] = {
    {0.6f, 1.01f, 0.015f, 3.4f, 2.0f, 0.75f, 0, 92, 255},
    {0.8f, 1.02f, 0.04f, 0.75757f, 1.0f, 0.0f, 255, 255, 255},
    {0.6f, 1.01f, 0.01f, 2.5757f, 0.5f, 1.0f, 67, 149, 0},
    {0.6f, 1.01f, 0.01f, 1.7575f, 0.5f, 1.0f, 120, 120, 252},
    {0.8f, 1.02f, 0.04f, 1.2f, 2.0f, 1.0f, 28, 240, 248},
    {0.9f, 1.04f, 0.04f, 0.75757f, 1.0f, 0.0f, 255, 255, 255},
    {0.7f, 1.04f, 0.02f, 1.6f, 1.0f, 0.75f, 18, 95, 237},
    {0.6f, 1.01f, 0.01f, 0.75757f, 0.5f, 1.0f, 67, 149, 0},
    {0.6f, 1.01f, 0.01f, 0.75757f, 0.5f, 1.0f, 120, 120, 252},
};

// The view hides the avatars once while a cinematic runs: a second start before the end hides
// them no further, and a view that goes before the end shows them again.
bool g_cinematicHidden = false;

// The calls go through this table so that they can be replaced. Only ready is tested for null
// before use, so a table that supplies ready must fill the other entries as well; a null ready
// switches the effects off.
GmPostProcCalls g_post = {PostProcIsReady,    PostProcBegin,   PostProcEnd,
                          PostProcSetFactors, PostProcSetTint, PostProcSetDistortion};

// Records arrive as untyped 32-bit words. Neither the pointer nor the length is checked here, so
// the caller must know that the record is there and holds word i.
u32 Word(const void* in, u32 i) { return ((const u32*)in)[i]; }
// Copies the bits instead of converting the number: a word of 0x3F800000 comes back as 1.0. The
// memcpy also avoids reading the word through a pointer of the wrong type.
float Float(const void* in, u32 i) {
    float f;
    memcpy(&f, (const u32*)in + i, 4);
    return f;
}

// Creates an overlay child for the record's agent with the view's camera in place.
HFrame MakeOverlay(HFrame view, u32 base, u32 style, FrProc proc, const void* record, i32 z) {
    // Word 0 of the record must be the agent id, since it becomes the key by which DestroyAll and
    // Forward find the child again.
    const u32 key = Word(record, 0);
    const u32 id = GmNoticeChildId(base, key);
    if (!id) return 0;
    // The push tells whether it took effect, and only then is there a camera to pop. An
    // unconditional pop would unbalance the view's camera stack.
    const u32 pushed = GmViewPushCamera();
    HFrame f = FrCreate(view, style, id, proc, (uintptr_t)record, nullptr);
    if (f && z) FrSetZOrder(f, z);
    if (pushed) GmViewPopCamera();
    return f;
}

// Several children may share one id, because float texts are added without removing earlier ones,
// hence the loop. It ends only because a destroyed frame is no longer found by FrGetChild.
void DestroyAll(HFrame view, u32 base, u32 key) {
    const u32 id = GmNoticeChildId(base, key);
    if (!id) return;
    while (HFrame f = FrGetChild(view, id)) FrDestroy(f);
}

// Reaches the one child that FrGetChild returns for the id. With no such child the message is
// silently dropped.
void Forward(HFrame view, u32 base, u32 key, u32 message, void* record) {
    const u32 id = GmNoticeChildId(base, key);
    if (!id) return;
    if (HFrame f = FrGetChild(view, id)) FrSendMsg(f, message, record, nullptr);
}

// A random shake weakened by 0.0032 per unit of the distance from the player's agent.
void ShakeAt(float amplitude, float seconds, float distance) {
    // An amplitude of 10 at 1000 units leaves 10 - 3.2 = 6.8, and at about 3125 units nothing is
    // left. The test below keeps a zero or negative amplitude from reaching the camera.
    const float a = amplitude - 0.0032f * distance;
    if (a > 0) GmCamShakeRandom(a, seconds);
}

// On false the output is left unset, so callers must return before they use it.
bool PlayerPosition(Vec3* out) {
    const u32 own = AvGetPlayerAgent();
    if (!own || !AvIsAgentValid(own)) return false;
    AvGetPosition(out, own);
    return true;
}

// Both conditions must hold to forbid bubbles: a battle instance, and a map whose flags carry the
// rule bit. Either one alone still allows them.
bool BubblesAllowed() {
    return !(MsCliGetInstanceType() == MSCLI_INSTANCE_BATTLE && (MsCliGetMapFlags() & MAP_RULE_FLAG));
}

void ShowEntryTitle(HFrame view) { GmLabelShowMapName(view); }

// The chat line of a skill use (developer texts): the agent's name, what happened, the skill.
void SkillText(u32 code, const void* in) {
    // Ordered as the notice codes are: 0x10000025 less 0x10000023 is 2, which picks " used ".
    // Reordering the phrases would mislabel the events.
    static const char16_t* const kWhat[5] = {u" canceled ", u" executed ", u" used ", u" was interrupted while using ",
                                             u" is warming up "};
    const u32 agent = Word(in, 0), skill = Word(in, 1);
    const wchar* name = AvIsAgentValid(agent) ? ChCliAgentGetName(agent) : nullptr;
    // The name is already coded text and goes in as a coded parameter, while the phrase below is a
    // plain string and needs the STR1 kind. Text 3 takes the place of the name when the agent is
    // gone or has none.
    const CodedString* line = name ? TextFormat(8, (u32)TEXT_PARAM_CODED1, name, 0u) : TextFromId(3);
    line = TextConcat(line, TextFormat(8, (u32)TEXT_PARAM_STR1, (const wchar*)kWhat[code - N_SKILL_FIRST], 0u));
    // A skill without a name id leaves the line ending after the phrase instead of appending text
    // 0.
    const u32 nameId = GmNoticeSkillNameId(skill);
    if (nameId) line = TextConcatId(line, nameId);
    CommCliPostText(5, line);
}

}  // namespace

// The table is copied, so the caller need not keep its own alive. Null brings the engine's calls
// back.
void GmNoticeSetPostProcCalls(const GmPostProcCalls* calls) {
    g_post = calls ? *calls : GmPostProcCalls{PostProcIsReady,    PostProcBegin,   PostProcEnd,
                                              PostProcSetFactors, PostProcSetTint, PostProcSetDistortion};
}

void GmViewApplyPostProcPreset(u32 preset, float strength) {
    if (!g_post.ready || !g_post.ready()) return;
    // Tested before the preset number, so strength 0 ends the effect whatever preset comes with
    // it, even one out of range.
    if (strength == 0) {
        g_post.end(1.0f);
        return;
    }
    if (preset >= 9) {
        LogPrintf(2, "GmView: post-processing preset %u dropped", preset);
        return;
    }
    const PostProcPreset& p = kPresets[preset];
    // Preset 0 follows the strength directly and the others its square, so a strength of 0.5 gives
    // s = 0.5 for preset 0 but 0.25 for the rest.
    const float s = preset == 0 ? strength : strength * strength;
    // The second factor is neutral at 1, not 0, so only its excess over 1 is scaled: preset 0 at
    // strength 0.5 passes 0.3 and 1.005.
    g_post.factors(p.a * s, (p.b - 1) * s + 1);
    const u8 tint[4] = {p.bl, p.g, p.r, 255};  // memory order: blue first
    g_post.tint(tint, p.weight * s, 1.0f);
    g_post.preset(p.c * s, p.d, p.e);
    g_post.begin(1.0f);
}

// An agent has one bubble at a time: the old one is destroyed before the new one is made. The
// descriptor lives on this stack frame, so the bubble must not hold on to its address after
// creation.
void GmViewSpeechBubble(HFrame view, u32 agent, const wchar* text, u32 ms, u32 truncate) {
    AtMonologDesc d{agent, text, ms, truncate};
    DestroyAll(view, AT_CHILD_BUBBLE, agent);
    MakeOverlay(view, AT_CHILD_BUBBLE, 0, AtMonologProc, &d, -7);
}

// Returns 0 for a refused key. Callers must test for it, because 0 is also the id of the animation
// monitor, which an unchecked DestroyAll would remove.
u32 GmNoticeChildId(u32 base, u32 key) {
    // Keys from 0x1000000 on would reach the next kind's ids: server data, dropped.
    if (key >= AT_KEY_LIMIT) {
        LogPrintf(2, "GmView: agent id %u beyond the overlay range dropped", key);
        return 0;
    }
    return base + key;
}

// The cinematic start and end are handled by GmNoticeWorld but are not in this list, so they have
// to be registered elsewhere, like the skill texts.
void GmNoticeWorldRegister(HFrame view) {
    for (u32 code : kWorldNotices) FrRegisterNotice(view, code);
}

// The hidden state is global and outlives the view, so it is cleared here; otherwise the next
// cinematic would take the avatars for already hidden.
void GmNoticeWorldDestroyed() {
    if (g_cinematicHidden) AvShowAll();
    g_cinematicHidden = false;
}

// With a HUD flag set the title is only postponed: GmNoticeWorld shows it once the end of the
// cinematic or a guild notice clears the last of the two.
void GmNoticeWorldCreated(HFrame view) {
    if (!(GmViewGetFlags() & (FLAG_HUD_WAITS | FLAG_HUD_SUPPRESSED))) ShowEntryTitle(view);
}

// A result of 0 leaves the notice to further handling, as the chat and cinematic cases rely on; 1
// means it is dealt with here.
u32 GmNoticeWorld(HFrame view, u32 code, void* in, void* out) {
    // The codes named here may come with a null record, so their cases must check it themselves or
    // pass it on unread. A new case is covered by the null test below unless it is added to this
    // list.
    const bool needRecord =
        code != N_AVATAR_GONE && code != N_FLOAT_TEXT_END && code != N_NUMBER_END && code != N_MODEL_TEXT_END &&
        code != N_BUBBLE_END && code != N_PLATE_END && code != N_EFFECT_REMOVED && code != N_DIED &&
        code != N_REVIVED && code != N_CINEMATIC_START && code != N_CINEMATIC_END && code != N_GUILD_A &&
        code != N_GUILD_B && code != N_UNLOCK && code != N_EXAMINE && code != N_EXAMINE_MODE && code != N_CAMERA_POINT;
    if (needRecord && !in) return 0;
    switch (code) {
    // ---- overlays ----
    case N_STATUS: {
        const u32* w = (const u32*)in;
        // Tests the top bit of the third word: 0x80000000 and above reach the name plate, smaller
        // values are consumed without effect.
        if ((i32)w[2] < 0) Forward(view, AT_CHILD_NAME, w[0], N_STATUS, in);
        return 1;
    }
    case N_FLOAT_TEXT: MakeOverlay(view, AT_CHILD_FLOAT, 0, AtFloatProc, in, -7); return 1;
    case N_NUMBER: MakeOverlay(view, AT_CHILD_FLOAT, 0, AtModelNumberProc, in, -7); return 1;
    case N_MODEL_TEXT: MakeOverlay(view, AT_CHILD_FLOAT, 0, AtModelTextProc, in, -7); return 1;
    // The three kinds share one id base, so the end notice of any of them removes all float texts,
    // numbers and model texts of that agent.
    case N_FLOAT_TEXT_END:
    case N_NUMBER_END:
    case N_MODEL_TEXT_END:
        if (in) DestroyAll(view, AT_CHILD_FLOAT, Word(in, 0));
        return 1;
    case N_AGENT_TEXT: {
        const AtMonologDesc* d = (const AtMonologDesc*)in;
        GmViewSpeechBubble(view, (u32)d->agent, d->text, (u32)d->ms, (u32)d->truncate);
        return 1;
    }
    case N_BUBBLE_END:
        if (in) DestroyAll(view, AT_CHILD_BUBBLE, Word(in, 0));
        return 1;
    case N_PLATE: MakeOverlay(view, AT_CHILD_NAME, 256, AtNameProc, in, 0); return 1;
    case N_PLATE_END:
        if (in) DestroyAll(view, AT_CHILD_NAME, Word(in, 0));
        return 1;
    // The plate gets the record under N_PLATE_MESSAGE, not under the code of the notice; N_STATUS,
    // by contrast, keeps its own code on the way.
    case N_PLATE_UPDATE: Forward(view, AT_CHILD_NAME, Word(in, 0), N_PLATE_MESSAGE, in); return 1;
    case N_FLASH: {
        HFrame flash = FrCreate(view, 128, CHILD_FLASH, GmOverlayProc, (uintptr_t)in, nullptr);
        if (!flash) return 1;
        FrSetZOrder(flash, 1);
        // Fades from half opacity to none in a quarter of a second and then destroys the frame, so
        // no end notice is needed.
        FrFade(flash, FR_FADE_DESTROY | FR_FADE_FROM_START, 0.5f, 0, 0.25f);
        return 1;
    }
    case N_ANIM:
        // The monitor is made on the first such notice. It did not exist when that notice was
        // sent, so the record is handed to it directly; once child 0 exists, nothing more is done
        // here.
        if (!FrGetChild(view, 0)) {
            if (HFrame m = FrCreate(view, 0, 0, GmAnimMonitorProc, 0, u"AnimMonitor")) {
                FrApplyLayout(view, u"GmView");
                FrSendMsg(m, N_ANIM, in, nullptr);
            }
        }
        return 1;
    case N_CHAT_AGENT: {
        struct Line {
            u32 channel;
            const CodedString* text;
            const wchar* tag;
            u32 agent;
            u32 flag;
        };
        const Line* l = (const Line*)in;
        // Only unflagged lines of channels 1 and 11 also appear over the speaker's head. A line
        // without text would have nothing to show.
        if (l->flag == 0 && (l->channel == 1 || l->channel == 11) && l->text && BubblesAllowed())
            GmViewSpeechBubble(view, l->agent, l->text, 3000, 0);
        return 0;  // the chat shows it too
    }
    case N_CHAT_PLAYER: {
        struct Line {
            u32 kind;
            const CodedString* text;
            u32 player;
        };
        const Line* l = (const Line*)in;
        if ((l->kind == 1 || l->kind == 3 || l->kind == 11) && l->text && BubblesAllowed()) {
            // The record names a player, while bubbles are keyed by agent. A player without an
            // agent gives 0 and has no bubble, though the chat still gets the line.
            const u32 agent = ChCliPlayerGetAgentId(l->player);
            if (agent) GmViewSpeechBubble(view, agent, l->text, 3000, 1);
        }
        return 0;
    }
    // ---- the camera ----
    case N_AVATAR_GONE: GmCamClearAgent(in ? Word(in, 0) : 0); return 0;
    case N_CAMERA_QUERY: {
        struct Query {
            float* eye;
            float* lookAt;
            float* fov;
        };
        const Query* q = (const Query*)in;
        Vec3 eye, target;
        float fov;
        GmCamGetCamera(&eye, &target, &fov);
        // The asker may leave any of the three pointers null to skip that part.
        if (q->eye) q->eye[0] = eye.x, q->eye[1] = eye.y, q->eye[2] = eye.z;
        if (q->lookAt) q->lookAt[0] = target.x, q->lookAt[1] = target.y, q->lookAt[2] = target.z;
        if (q->fov) *q->fov = fov;
        return 1;
    }
    case N_CAMERA_POINT: GmCamSetPoint(in ? Word(in, 0) : 0); return 0;
    case N_SHAKE: GmCamShakeRandom(Float(in, 0), Float(in, 1)); return 1;
    case N_SHAKE_SMOOTH: GmCamShakeSmooth(Float(in, 0), Float(in, 1), Float(in, 2)); return 1;
    case N_SHAKE_AGENT: {
        const u32 agent = Word(in, 2);
        Vec3 own, at;
        // The distance needs both ends, so without a valid player agent or a valid source there is
        // no shake at all, not one at full strength.
        if (!PlayerPosition(&own) || !AvIsAgentValid(agent)) return 1;
        AvGetPosition(&at, agent);
        const float dx = at.x - own.x, dy = at.y - own.y, dz = at.z - own.z;
        ShakeAt(Float(in, 0), Float(in, 1), std::sqrt(dx * dx + dy * dy + dz * dz));
        return 1;
    }
    case N_SHAKE_POINT: {
        Vec3 own;
        if (!PlayerPosition(&own)) return 1;
        // The distance to a point is taken in the x-y plane, unlike the agent case, which counts
        // height too. Offsets of 300 and 400 make 500 units and take 1.6 off the amplitude.
        const float dx = Float(in, 2) - own.x, dy = Float(in, 3) - own.y;
        ShakeAt(Float(in, 0), Float(in, 1), std::sqrt(dx * dx + dy * dy));
        return 1;
    }
    case N_EFFECT_ADDED: {
        struct Added {
            u32 agent;
            const ChCliBuffTarget* entry;
        };
        const Added* a = (const Added*)in;
        // Only effects on the player's own agent reach the camera. The separate test for 0 keeps a
        // record without an agent from matching while the player has none.
        if (a->entry && a->agent && a->agent == ChCliGetPlayerAgentId())
            GmCamAddEffect(a->entry->skill, a->entry->value, a->entry->buffId);
        return 1;
    }
    // The pointer itself carries the number instead of leading to a record, so it must not be
    // dereferenced, and a null is simply 0.
    case N_EFFECT_REMOVED: GmCamRemoveEffect((u32)(uintptr_t)in); return 1;
    case N_PRESET: {
        const u32 preset = Word(in, 0);
        GmViewApplyPostProcPreset(preset, Float(in, 1));
        return 1;
    }
    case N_DIED:
        // The camera request is raised even while observing; only the screen effect is held back
        // then. N_REVIVED withdraws the same request.
        GmCamSetRequest(1, 1);
        if (!MsCliIsObserving() && g_post.ready && g_post.ready()) {
            g_post.begin(4.0f);
            const u8 black[4] = {0, 0, 0, 255};
            g_post.tint(black, 0, 0.3f);
        }
        if (!MsCliIsObserving()) GmLogNotBuilt("the death and revival sounds");
        return 1;
    case N_REVIVED:
        GmCamSetRequest(1, 0);
        GmWalkStopAutoRun();
        if (!MsCliIsObserving() && g_post.ready && g_post.ready()) g_post.end(1.0f);
        return 1;
    // ---- the cinematic: the view's own steps run after these ----
    case N_CINEMATIC_START:
        FrUnregisterNotice(view, N_AGENT_TEXT);
        // The first argument holds the bits to set and the second those to clear, so this clears
        // FLAG_CINEMATIC.
        GmViewSetTargetFlags(0, FLAG_CINEMATIC);
        if (!g_cinematicHidden) AvHideAll();
        g_cinematicHidden = true;
        GmLabelHideAll();
        return 0;
    case N_CINEMATIC_END: {
        FrRegisterNotice(view, N_AGENT_TEXT);
        if (g_cinematicHidden) AvShowAll();
        g_cinematicHidden = false;
        // Read once before the change, so that both tests below see the same state. The title
        // belongs to the first end only: later cinematics find FLAG_HUD_WAITS already clear.
        const u32 flags = GmViewGetFlags();
        if (flags & FLAG_HUD_WAITS) {
            GmViewSetFlags(0, FLAG_HUD_WAITS);
            if (!(flags & FLAG_HUD_SUPPRESSED)) ShowEntryTitle(view);
        }
        return 0;
    }
    case N_GUILD_A:
    case N_GUILD_B: {
        // Mirrors the cinematic's end for the other flag. With both set, the first of the two
        // events only clears its own bit and the second shows the title. A later guild notice
        // finds the bit clear and does nothing.
        const u32 flags = GmViewGetFlags();
        if (flags & FLAG_HUD_SUPPRESSED) {
            GmViewSetFlags(0, FLAG_HUD_SUPPRESSED);
            if (!(flags & FLAG_HUD_WAITS)) ShowEntryTitle(view);
        }
        return 0;
    }
    // ---- chat lines ----
    case N_UNLOCK: GmNoticeUnlock(in); return 1;
    case N_SKILL_FIRST:
    case N_SKILL_FIRST + 1:
    case N_SKILL_FIRST + 2:
    case N_SKILL_FIRST + 3:
    case N_SKILL_LAST: SkillText(code, in); return 1;
    case N_HERO_ACTIVE: GmNoticeHeroActivated(in); return 1;
    case N_HERO_BEHAVIOUR: {
        struct Behaviour {
            u32 hero, agent, unused, behaviour;
        };
        const Behaviour* b = (const Behaviour*)in;
        // Behaviours 0 to 2 map to the texts 56359 to 56361; a larger value would pick an
        // unrelated text.
        if (b->behaviour > 2) return 1;
        const wchar* name = ChCliAgentGetName(b->agent);
        CommCliPostText(11, TextFormat(1643, (u32)TEXT_PARAM_CODED1, name ? name : TextFromId(3), 11u,
                                       TextFromId(56359 + b->behaviour), 0u));
        return 1;
    }
    case N_GUILD_INVITE: GmNoticeGuildInvite(in); return 1;
    case N_PARTY_TEXT: {
        struct Text {
            u32 unused;
            const CodedString* text;
        };
        const Text* t = (const Text*)in;
        if (t->text) CommCliPostText(7, t->text);
        return 1;
    }
    case N_EXAMINE:
        if (MsCliIsDevMode()) {
            const u32 target = AvSelectGetTarget();
            if (target) CommCliSendChat(u"/.examine", target);
        }
        return 1;
    case N_EXAMINE_MODE:
        if (MsCliIsDevMode()) {
            // Reads the present state and moves the flag to the set or the clear argument
            // accordingly, so each notice flips the mode.
            const bool on = !(GmViewGetTargetFlags() & FLAG_EXAMINE);
            GmViewSetTargetFlags(on ? (u32)FLAG_EXAMINE : 0u, on ? 0u : (u32)FLAG_EXAMINE);
            CommCliPostText(
                10, TextFormat(8, (u32)TEXT_PARAM_STR1, on ? u"Examine mode enabled." : u"Examine mode disabled.", 0u));
        }
        return 1;
    case N_CHAT_TEXT: {
        const CommCliTextNotice* t = (const CommCliTextNotice*)in;
        // Channel 7 lines get a popup in addition to the chat line, which is why the result stays
        // 0.
        if (t->channel == 7 && t->text) GmNoticeErrorPopup(view, t->text);
        return 0;
    }
    case N_SPEECH: GmNoticeSpeech(view, in); return 1;
    default: return 0;
    }
}
