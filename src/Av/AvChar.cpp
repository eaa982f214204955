// The character avatar: created and destroyed for the character client, its per-frame update
// and draw, and the operations and queries the character client and the windows reach it by.
#include "Av/AvChar.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>

#include "Av/Av.h"
#include "Av/AvGhost.h"
#include "Av/AvInt.h"
#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Const/Const.h"
#include "Engine/Agent/Ag.h"
#include "Fr/Fr.h"
#include "Mdl/Mdl.h"

namespace {

const char kAvCharSrc[] = "AvApi";
// The trigger kind that ends a link's removal: value1 carries the link's kind and value2 its key,
// as OnTrigger reads them.
const u32 kTrigLinkDone = 21;
// Glow ids run from 0 to 10.
const u32 kGlows = 11;

AvCharServices g_services;
// A character with agent 0, so without model or stored data. It is owned here from AvCharInit to
// AvCharShutdown and never handed to the manager, so lookups by agent do not find it.
AvChar* g_placeholder;

void Post(u32 code, u32* words) { FrPostNotice(code, words, nullptr); }

// The words are cleared before the service is asked, so without the service they read as 0 and a
// caller such as RefreshParty may test bits without looking at the result.
u32 TypeWords(u32 typeCode, u32 out[8]) {
    for (u32 i = 0; i < 8; i++) out[i] = 0;
    return g_services.getCharTypeWords ? g_services.getCharTypeWords(typeCode, out) : 0;
}

// An avatar-layer operation that needs the agent's character avatar; a missing one is the
// caller's fault.
AvChar* Required(u32 agent) {
    AvChar* av = agent ? AvGetCharacter(agent) : nullptr;
    if (!av) EdAssertFail("", kAvCharSrc, ED_LINE(1));
    return av;
}

// Party membership: in an explorable instance only the characters the character client
// remembers; elsewhere every player character and the henchmen.
void RefreshParty(AvChar* av) {
    const AvServices* s = AvGetServices();
    u32 instance = s->getInstanceType ? s->getInstanceType() : 0;
    u32 words[8];
    TypeWords(av->typeCode, words);
    u32 member;
    if (instance == 1)
        member = g_services.isAgentRemembered && g_services.isAgentRemembered(av->agent);
    else
        member = av->playerNumber != 0 || (words[4] & 0x10) != 0;
    // Taken before the flag changes, to tell below whether membership really moved.
    u32 was = av->charFlags & AV_CHAR_PARTY;
    if (member)
        av->charFlags |= AV_CHAR_PARTY;
    else
        av->charFlags &= ~AV_CHAR_PARTY;
    // The manager counts party members in alert, so an alert character that joins or leaves must
    // move the count by one. The negations bring a mask bit and a 0/1 value to the same form: a
    // set flag and member 1 both give 0, which is no change.
    if ((av->charFlags & AV_CHAR_ALERT) && !was != !member) AvManagerAlertCount(member ? 1 : -1);
}

// Avatars live while the avatar layer runs (its end removes every agent first).
void Create(u32 agent, u32 typeCode, u32 playerNumber) {
    if (!AvApiIsRunning() || !agent) return;
    if (AvAgent* old = AvManagerFindAvatar(agent)) {
        // The server announced the agent again: the new avatar replaces the old one.
        LogPrintf(2, "Agentview type %d replaced by character", old->kind);
        // Done before the new avatar is built, so that one agent number does not stand for two
        // avatars in the manager.
        AvManagerRemove(old);
    }
    const AvServices* s = AvGetServices();
    // 7 stands in when the service is missing. It lies outside the 1 to 6 that Matches accepts, so
    // such a character is not chosen by allegiance.
    u32 allegiance = s->agentGetAllegiance ? s->agentGetAllegiance(agent) : 7;
    AvChar* av = new AvChar(agent, typeCode, allegiance, playerNumber);
    // Registered before the selection and the notice's listeners hear of the agent, so that their
    // lookups by number can find the avatar.
    AvManagerAdd(av);
    AvSelectOnAvatarCreated(agent);
    u32 w[1] = {agent};
    Post(0x10000007, w);
}

void ReleaseShadow(AvChar* av) {
    HandleCloseSafe(av->shadow);
    // Zeroed because Draw may release the shadow many times and the destructor does so again; a
    // stale handle would be closed twice.
    av->shadow = 0;
}

// The shadow of a drawn character: shown while its model casts one, its models were drawn in
// the last frame, it stands within the shadow range of the camera and it is not posing.
// True when a silhouette was rendered.
bool UpdateShadow(AvChar* av, float seconds, float step) {
    float far = AvShadowFarQuality() ? 2500.0f : 1500.0f;
    float distance = AvDistanceToEye(&av->position);
    // Written as a negated <= so that a distance that is not a number also drops the shadow; a
    // plain > would let it pass. modelCount still holds the last frame's result here, as this
    // frame's models are not drawn yet.
    if ((ModelGetFlags(av->model) & 0x20) || !av->modelCount || !(distance <= far) ||
        (av->shown.status & AV_CHAR_STATUS_POSE)) {
        ReleaseShadow(av);
        return false;
    }
    if (!av->shadow) av->shadow = AvShadowCreate(av->model, &av->position, av->agent == AvGetPlayerAgent());
    bool drawn = false;
    // The shadow takes the animation speed as a ratio: a step of 0.03 in a frame of 0.02 s gives
    // 1.5. A frame of zero length gives 0 instead of a division by zero.
    AvShadowUpdate(av->shadow, av->model, &av->position, av->plane, seconds, seconds > 0 ? step / seconds : 0,
                   distance, &drawn);
    return drawn;
}

}  // namespace

void AvCharRefreshParty(AvChar* av) { RefreshParty(av); }

void AvCharSetServices(const AvCharServices* services) { g_services = services ? *services : AvCharServices(); }
const AvCharServices* AvCharGetServices() { return &g_services; }

void AvCharLog(const AvChar* av, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Output beyond 255 characters is cut off, and the text is still terminated.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const wchar* name = g_services.agentGetName ? g_services.agentGetName(av->agent) : nullptr;
    // The finished text goes in as an argument, not as the format, so percent signs in it are not
    // read as conversions.
    AvLogCoded(2, name, "%s", text);
}

// The model is built before the stored record is read, since the effect, pose and extra model that
// the record asks for are put on it. With agent 0 both steps are skipped, which gives the bare
// placeholder.
AvChar::AvChar(u32 agentId, u32 type, u32 allegianceValue, u32 player)
    : AvAgent(agentId, AV_KIND_CHARACTER), typeCode(type), playerNumber(player), allegiance((u8)allegianceValue) {
    overhead = new AvCharOverheadBar();
    AvCharOverheadBarCreate(overhead);
    u32 own = g_services.getOwnPlayerNumber ? g_services.getOwnPlayerNumber() : 0;
    // The first test matters: 0 means no player, and without it every NPC would count as the local
    // player while the own number is still 0.
    if (player && player == own) charFlags |= AV_CHAR_LOCAL_PLAYER;
    if (agent) AvCharBuildModel(this);
    u32 words[8];
    if (TypeWords(typeCode, words) && (words[3] & 1)) charFlags |= AV_CHAR_VARIANT;  // appearance field 6
    data = agent ? AvCharDataGetOrCreate(agent) : nullptr;
    if (data) {
        // Level 255 counts as unset and takes the type's word 7, so 255 with a word of 20 becomes
        // 20. The words were filled by the TypeWords call above, which runs whatever its answer.
        if (data->level == 255 && words[7] < 255) data->level = (u8)words[7];
        // From here on there are two copies: the record, which can exist before the avatar does,
        // and shown, which this avatar displays.
        shown = *data;
    }
    // A status set while the agent had no avatar went only into the record, with no queued effect
    // to present it. This and the next tests bring the figure in line with it.
    if (shown.status & AV_CHAR_STATUS_EFFECT3) {
        if (model) ModelAddEffect(model, 3);
    }
    if (shown.status & AV_CHAR_STATUS_DEAD) {
        charFlags |= AV_CHAR_DEAD;
        AvAgentSetGroundAligned(this, 1);
    }
    if (shown.status & AV_CHAR_STATUS_POSE) AvCharStartPose(this);
    if (shown.status & AV_CHAR_STATUS_EXTRA_MODEL) AvCharSetExtraModel(this, 1);
    RefreshParty(this);
    AvCharArmFidget(this);
    AvCharOverheadBarSetColour(overhead, AvCharIdentityColour(this, 0));
}

AvChar::~AvChar() {
    // A party member's record is kept, so a later avatar of the same agent starts from its last
    // known state; any other agent's record is reset.
    if (!(charFlags & AV_CHAR_PARTY) && agent) AvCharDataReset(agent);
    AvCharCancelAllEvents(this);
    // An avatar destroyed in alert has to leave that state first, or the manager's count of alert
    // party members would stay too high.
    if (charFlags & AV_CHAR_ALERT) AvCharLeaveAlert(this, 0);
    AvCharReleaseAnimTable(this);
    AvCharFreeQueues(this);
    ReleaseShadow(this);
    AvCharReleaseModels(this);
    AvCharReleaseSounds(this);
    AvCharDropPendingAttachments(this);
    if (charFlags & AV_CHAR_GROUND_MODEL) AvCharRemoveGroundModel(this);
    // The model goes after the shadow, attachments and ground model, which were made for it or
    // hang on it.
    if (model) AvAgentReleaseModel(this);
    AvCharOverheadBarDestroy(overhead);
    delete overhead;
}

// The selection mark in the identity colour, stronger when targeted; enemies on maps with team
// colours take mark kind 0.
void AvChar::GetMarkStyle(u32 targeted, u32 out[2]) {
    // Keeps the low 24 bits and replaces the top byte: a colour of 0xFF3366CC becomes 0xC03366CC
    // when targeted and 0x603366CC otherwise.
    out[0] = (AvCharIdentityColour(this, 0) & 0x00FFFFFFu) | (targeted ? 192u : 96u) << 24;
    out[1] = allegiance == 3 && (AvMapGetMapInfo() & 0x40000) ? 0 : 1;
}

// The base update comes first, so the focus and footprints below use the position it leaves.
// Actions are processed before the animation update, and the fade, emote cleanup and bars follow
// once the current action is settled.
void AvChar::Update(float seconds) {
    AvAgent::Update(seconds);
    if (charFlags & AV_CHAR_PLAYER_AVATAR) AvManagerSetFocus(&position);
    AvCharProcessPendingAttachments(this);
    AvCharUpdateWater(this);
    AvCharPresentEffects(this);
    AvCharProcessActions(this);
    // The animation update may change currentAction; the water ring gets the earlier value so that
    // it can tell.
    const u32 before = currentAction;
    AvCharUpdateAnimation(this);
    AvCharFollowWaterRing(this, before);
    if ((charFlags & AV_CHAR_LOCAL_PLAYER) && !AvIsObserving()) AvFootprintTrailMark(position.x, position.y);
    AvCharUpdateSounds(this);
    if (alphaRate != 0) {
        alpha += alphaRate * seconds;
        // The sign of the rate decides which side of the target counts as arrived. From 0.9 at 0.5
        // per second towards 1, a step of 0.4 s gives 1.1, which is set to exactly 1, and the zero
        // rate ends the fade.
        if ((alphaRate > 0 && alpha >= targetAlpha) || (alphaRate < 0 && alpha <= targetAlpha)) {
            alpha = targetAlpha;
            alphaRate = 0;
        }
        // Conversion follows the clamp, so an overshoot such as 1.1 cannot leave the byte's range.
        // Fractions are cut: 0.5 gives 127.
        AvAgentSetDesiredOpacity(this, (u8)(alpha * 255));
    }
    // An emote's props and ground model last while the emote shows (once or looping).
    const u32 emoteParts = AV_CHAR_PROFESSION_LINK | AV_CHAR_GROUND_MODEL;
    // Actions 12 and 13 are the emote played once and looping; any other action ends the emote's
    // parts.
    if ((charFlags & emoteParts) && currentAction != 12 && currentAction != 13) {
        if (charFlags & AV_CHAR_PROFESSION_LINK) {
            AvCharRemoveLink(this, 5, 0);
            AvCharRemoveLink(this, 1, 0);
        }
        if (charFlags & AV_CHAR_GROUND_MODEL) AvCharRemoveGroundModel(this);
        // With the flags cleared the cleanup runs once per emote, and the destructor does not
        // remove the ground model again.
        charFlags &= ~emoteParts;
    }
    // A dead character's bars stand still.
    if (!(charFlags & AV_CHAR_DEAD))
        for (AvCharBar& b : shown.bars) AvCharBarAdvance(&b, seconds);
    AvCharUpdateOverheadBar(this);
}

void AvChar::OnRemove() {
    AvCharFlush(this);
    AvItemRevealCharacterDrops(agent);
}

// An invisible character cannot be hit. A living one is tested from 20% to 80% of its height, a
// dead one only in the lowest 20%. With height 100 at z 0 that is z -20 to -80 alive and 0 to -20
// dead, as up is negative.
u32 AvChar::RayHit(const Vec3* origin, const Vec3* dir, float* distance) {
    if (!opacity) return 0;
    float h = bounds[1][1];
    float radius = bounds[1][0];
    if (charFlags & AV_CHAR_DEAD) return AvRayHitCylinder(&position, radius, 0.2f * h, origin, dir, distance);
    const Vec3 base = {position.x, position.y, position.z - 0.2f * h};
    return AvRayHitCylinder(&base, radius, 0.6f * h, origin, dir, distance);
}

u32 AvChar::Draw(u32 culled, float seconds, Array<HGrModel>* drawn) {
    if (culled || !model || !opacity) {
        // A character that is not drawn keeps no shadow; UpdateShadow makes a new one when it is
        // drawn again.
        ReleaseShadow(this);
        return 0;
    }
    // Colours are applied at the first real draw, so an avatar that stays culled never pays for
    // them.
    if (!firstDrawn) {
        firstDrawn = 1;
        AvCharApplyColours(this);
    }
    // The model layer lends its graphics models; the manager's draw list holds its own
    // references (it closes them at the next draw).
    static Array<HGrModel> s_lent;
    // The array is static to reuse its storage from call to call, so it must be emptied before the
    // model layer appends to it.
    s_lent.count = 0;
    float step = AvCharAnimateStep(this, seconds) * speedScale;
    // A silhouette shadow advances the model itself (it draws the model's pose of this frame).
    if (UpdateShadow(this, seconds, step)) step = 0;
    ModelUpdate(model, &s_lent, step, 0);
    for (u32 i = 0; i < s_lent.count; i++) drawn->Add(HandleDuplicate(s_lent.data[i]));
    u32 added = s_lent.count;
    // The entries are borrowed, so they are forgotten here and not closed.
    s_lent.count = 0;
    // The flag speaks for the figure's models alone, while the return value also counts an
    // overhead bar drawn without them.
    if (added) flags |= AV_FLAG_DRAWN;
    u32 before = drawn->count;
    AvCharDrawOverheadBar(this, drawn);
    return added || drawn->count > before;
}

// Whether the character belongs to a target filter: at once by what it is (player, flagged
// type, bang), else by kind and allegiance, then alive or dead by allegiance, and never the
// player's own when the filter says so.
u32 AvChar::Matches(u32 filter, float* priority) {
    *priority = 0;
    u32 words[8];
    // An unknown type reads as no flags, which also means that a dead character of that type
    // matches nothing by kind.
    const u32 typeFlags = TypeWords(typeCode, words) ? words[4] : 0;
    // This type bit keeps the character out of every filter, even those that ask for players.
    if (typeFlags & 0x10000) return 0;
    // A yes given here leaves priority at 0 and skips the allegiance, alive, dead and own-avatar
    // tests below.
    if (((filter & 0x100) && playerNumber) || ((filter & 0x20) && (typeFlags & 0x10)) ||
        ((filter & 0x4) && (charFlags & AV_CHAR_BANG)))
        return 1;
    const u32 a = allegiance;
    // Indexed by allegiance 1 to 6; entry 0 is unused. The six bits together are 219, the
    // character kind, so the bits that make a filter reach characters at all also name the
    // allegiances wanted: a filter of 0x8 takes only allegiance 3.
    static const u32 kWanted[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};
    if (!(filter & kind) || a < 1 || a > 6 || !(filter & kWanted[a])) return 0;
    if (charFlags & AV_CHAR_DEAD) {
        // The dead match only when their type carries this bit.
        if (!(typeFlags & 0x8)) return 0;
        // Six exclusion bits, one per allegiance: 0x800 for 1 up to 0x10000 for 6, so 0x2000
        // leaves out the dead of allegiance 3. The living have the same row starting at 0x40000,
        // where allegiance 3 is 0x100000.
        if ((filter & 0x1F800) && a >= 1 && a <= 6 && (filter & (0x800u << (a - 1)))) return 0;
        if ((shown.status & 0x4) && (filter & 0x20000)) return 0;
        if (filter & 0x4000000) *priority = 1.0f;
    } else if ((filter & 0xFC0000) && a >= 1 && a <= 6 && (filter & (0x40000u << (a - 1)))) {
        return 0;
    }
    if ((filter & 0x2000000) && (charFlags & AV_CHAR_PLAYER_AVATAR)) return 0;
    // Like the dead under 0x4000000, allegiance 6 is not filtered here but reported with priority
    // 1.
    if ((filter & 0x8000000) && a == 6) *priority = 1.0f;
    return 1;
}

void AvChar::OnTrigger(CTrigger* t) {
    // The event code sees every trigger first; a nonzero answer means it has dealt with it.
    if (AvCharOnEvent(this, t)) return;
    if (t->kind != kTrigLinkDone) return;
    // The index moves on only when nothing was erased, since erasing shifts the next link into the
    // current place.
    for (size_t i = 0; i < links.size();) {
        IAgentView::LinkObject* l = links[i];
        // Testing removing as well as kind and key spares a link of the same kind and key that was
        // put on after the removal began.
        if (l->removing && l->kind == t->value1 && l->key == t->value2) {
            for (u32 k = 0; k < 2; k++)
                if (l->models[k]) {
                    // The link hangs on the figure it was put on, which a morph may have taken
                    // the place of since.
                    for (HModel parent : {baseModel, morphModel})
                        if (parent) ModelDetach(parent, l->points[k], l->models[k]);
                    AvManagerDeferRelease(l->models[k]);
                }
            delete l;
            links.erase(links.begin() + (long)i);
        } else {
            i++;
        }
    }
}

// ---- module ----

void AvCharInit() {
    // Comes before the placeholder, whose constructor already creates an overhead bar.
    AvCharOverheadBarInit();
    if (!g_placeholder) g_placeholder = new AvChar(0, 0, 1, 0);
}

void AvCharShutdown() {
    // Deleted before the modules below end, because its destructor still uses the overhead bar and
    // action code.
    delete g_placeholder;
    g_placeholder = nullptr;
    AvCharGroundModelsShutdown();
    AvCharOverheadBarShutdown();
    AvCharActionsShutdown();
    AvCharDataShutdown();
}

AvChar* AvCharGetPlaceholder() { return g_placeholder; }

// ---- creation ----

void AvCreateNpc(u32 agent, u32 typeCode) { Create(agent, typeCode, 0); }

// A nonzero player number is what makes a character a player; AvCreateNpc passes 0.
void AvCreatePlayer(u32 agent, u32 typeCode, u32 playerNumber) { Create(agent, typeCode, playerNumber); }

void AvDestroyCharacter(u32 agent) {
    // Looks for characters only, so an item or gadget under this number stays. The notice goes out
    // even when no character was found.
    if (AvAgent* av = AvManagerFindCharacter(agent)) AvManagerRemove(av);
    u32 w[1] = {agent};
    Post(0x10000008, w);
}

void AvResetCharData(u32 agent) { AvCharDataReset(agent); }

AvChar* AvGetCharacter(u32 agent) { return agent ? (AvChar*)AvManagerFindCharacter(agent) : nullptr; }

// ---- queries ----

u32 AvGetLevel(u32 agent) {
    // Queries prefer the displayed copy and fall back to the stored record, where the setters put
    // values for agents without an avatar.
    AvChar* av = AvGetCharacter(agent);
    return av ? av->shown.level : AvCharDataGetLevel(agent);
}

u32 AvGetStatusFlags(u32 agent) {
    AvChar* av = AvGetCharacter(agent);
    return av ? av->shown.status : AvCharDataGetStatus(agent);
}

void AvGetProfessions(u32 agent, u32* primary, u32* secondary) {
    AvChar* av = AvGetCharacter(agent);
    if (!av) {
        *primary = AvCharDataGetProfession(agent, 0);
        *secondary = AvCharDataGetProfession(agent, 1);
        return;
    }
    *primary = av->shown.primary;
    *secondary = av->shown.secondary;
    u32 words[8];
    // Only a missing primary profession is filled from the type, and only for types with one of
    // these flags; the secondary stays 0.
    if (!*primary && TypeWords(av->typeCode, words) && (words[4] & 0x2030)) *primary = words[5];
}

u32 AvGetPlayerNumber(u32 agent) {
    AvChar* av = AvGetCharacter(agent);
    return av ? av->playerNumber : 0;
}

u32 AvGetAllegiance(u32 agent) {
    AvChar* av = AvGetCharacter(agent);
    return av ? av->allegiance : 7;
}

// Also 1 for an agent that has no avatar yet but a stored level.
u32 AvHasCharacter(u32 agent) { return AvGetCharacter(agent) || AvCharDataHasLevel(agent) ? 1 : 0; }

void AvGetCharBar(u32 agent, u32 bar, AvCharBarInfo* out) {
    if (!out) {
        EdAssertFail("", kAvCharSrc, ED_LINE(2));
        return;
    }
    AvChar* av = AvGetCharacter(agent);
    // The displayed copy is indexed by bars 0 and 1 only; any other index is left to the record's
    // own query.
    if (!av || bar > 1) {
        AvCharDataGetBar(agent, bar, out);
        return;
    }
    AvCharBarInfoOf(&av->shown.bars[bar], av->shown.status, out);
}

u32 AvIsCharPlayer(u32 agent) {
    AvChar* av = AvGetCharacter(agent);
    return av && av->playerNumber ? 1 : 0;
}

u32 AvGetCharActivity(u32 agent) {
    AvChar* av = Required(agent);
    return av ? av->activity : 0;
}

u32 AvGetCharTeamColor(u32 agent) {
    AvChar* av = Required(agent);
    return av ? av->shown.teamColour : 0;
}

// ---- setters ----

void AvSetCharLevel(u32 agent, u32 level) {
    AvChar* av = AvGetCharacter(agent);
    if (!av) {
        AvCharDataSetLevel(agent, level);
        return;
    }
    av->shown.level = (u8)level;
    // Both copies are written so that a later avatar starts from the same level. Levels are kept
    // in a byte, so 300 becomes 44, and the notice carries that stored value.
    if (av->data) av->data->level = (u8)level;
    u32 w[2] = {agent, (u8)level};
    Post(0x10000014, w);
}

void AvSetCharLevelWithEffect(u32 agent, u32 level) {
    AvChar* av = AvGetCharacter(agent);
    if (!av) {
        AvCharDataSetLevel(agent, level);
        return;
    }
    AvCharArgs args;
    args.a = (u8)level;
    // With an avatar the level changes when the queued effect is presented, not at this call;
    // without one it is stored at once.
    AvCharQueueEffect(agent, 6, args);
}

void AvSetCharProfessions(u32 agent, u32 primary, u32 secondary) {
    if (!agent) {
        LogPrintf(2, "AvSetCharProfessions: no agent");
        return;
    }
    AvChar* av = AvGetCharacter(agent);
    if (!av) {
        AvCharDataSetProfessions(agent, primary, secondary);
        return;
    }
    av->shown.primary = (u8)primary;
    av->shown.secondary = (u8)secondary;
    if (av->data) {
        av->data->primary = (u8)primary;
        av->data->secondary = (u8)secondary;
    }
    u32 w[3] = {agent, (u8)primary, (u8)secondary};
    Post(0x1000001D, w);
}

void AvSetCharTeamColor(u32 agent, u32 colour) {
    if (!agent) return;
    AvChar* av = AvGetCharacter(agent);
    if (!av) {
        AvCharDataSetTeamColour(agent, colour);
        return;
    }
    // Compared after narrowing to a byte, as it is stored, so repeating a colour does not recolour
    // the figure.
    if (!av->data || av->data->teamColour == (u8)colour) return;
    av->data->teamColour = (u8)colour;
    AvCharApplyColours(av);
}

void AvSetCharByte7(u32 agent, u32 pose) {
    if (!agent) return;
    // The record is written whether or not an avatar exists, so one created later starts with this
    // pose.
    AvCharDataSetPose(agent, pose);
    if (AvChar* av = AvGetCharacter(agent)) av->shown.pose = (u8)pose;
}

void AvSetCharGuild(u32 agent, u32 guild, u32 always) {
    AvChar* av = AvGetCharacter(agent);
    // With always set the colours are applied again even for the same guild, but an agent without
    // an avatar is ignored. Otherwise such an agent's guild is stored, and colours are applied
    // only on a change.
    if (always) {
        if (!av) return;
        if (av->data) av->data->guild = (u16)guild;
        AvCharApplyColours(av);
        return;
    }
    if (!av) {
        AvCharDataSetGuild(agent, guild);
        return;
    }
    if (!av->data || av->data->guild == (u16)guild) return;
    av->data->guild = (u16)guild;
    AvCharApplyColours(av);
}

void AvSetCharShowColors(u32 agent, u32 on) {
    AvChar* av = AvGetCharacter(agent);
    if (!av) return;
    // The flag means colours off, the reverse of the argument; keeping its old state avoids
    // recolouring when nothing changed.
    u32 was = av->charFlags & AV_CHAR_COLOURS_OFF;
    if (on)
        av->charFlags &= ~AV_CHAR_COLOURS_OFF;
    else
        av->charFlags |= AV_CHAR_COLOURS_OFF;
    if (was != (av->charFlags & AV_CHAR_COLOURS_OFF)) AvCharApplyColours(av);
}

void AvSetCharGlow(u32 agent, u32 glow) {
    AvChar* av = AvGetCharacter(agent);
    if (!av) return;
    // A glow past the table changes nothing: marking the tint on without its effect would
    // keep a team colour from ever switching it on.
    if (glow >= kGlows) {
        LogPrintf(2, "AvSetCharGlow: glow %u out of range", glow);
        return;
    }
    // Set before the model test, so the character counts as glowing even while it has no model to
    // carry the effect.
    av->charFlags |= AV_CHAR_TINT | AV_CHAR_GLOW;
    if (!av->model) return;
    ModelAddEffect(av->model, 10);
    const ConstGlowRec* colour = ConstGlowGet(glow);
    // Byte colours become floats from 0 to 1, passed as raw bits: 51 gives 0.2 and 255 gives 1.
    // The fourth value is fixed at 1.
    const u32 record[4] = {AvCharFloatBits(colour->rgb[0] / 255.0f), AvCharFloatBits(colour->rgb[1] / 255.0f),
                           AvCharFloatBits(colour->rgb[2] / 255.0f), AvCharFloatBits(1.0f)};
    ModelSetMaterialParam(av->model, 0, record);
}

void AvFlagNextCharHit(u32 agent) {
    // The flag is not tied to the agent, which only decides whether it is set.
    if (AvGetCharacter(agent)) AvCharSetNextHitFlag();
}

void AvRebuildCharModel(u32 agent) {
    AvChar* av = AvGetCharacter(agent);
    if (!av) return;
    AvCharRefreshComposite(av);
}

void AvSetCharAnimSpeed(u32 agent, float a, float b) {
    AvChar* av = Required(agent);
    if (!av) return;
    // A factor without a finite value would leave every attack waiting forever for its moments.
    if (!isfinite(a) || !isfinite(b)) {
        LogPrintf(2, "AvSetCharAnimSpeed: agent %u factors %g and %g dropped", agent, (double)a, (double)b);
        return;
    }
    // Zero is refused for either factor before anything is written, so a bad pair leaves the old
    // speeds whole.
    if (a == 0 || b == 0) {
        EdAssertFail("", kAvCharSrc, ED_LINE(3));
        return;
    }
    av->animFactors[0] = a;
    av->animFactors[1] = b;
    av->attackTime = a;
    av->attackSpeed = b;
}

void AvRefreshCharWeapons(u32 agent, u32 reset) {
    AvCharArgs args;
    // A reset queues action 27 for both weapon slots, as AvCharRemoveItem does. Otherwise the
    // equipped items are queued again through action 9, and an empty slot is passed over, not
    // cleared.
    if (reset) {
        args.a = 0;
        AvCharQueueAction(agent, 27, args);
        args.a = 1;
        AvCharQueueAction(agent, 27, args);
        return;
    }
    for (u32 slot = 0; slot < 2; slot++) {
        u32 item = g_services.agentGetEquipped ? g_services.agentGetEquipped(agent, slot) : 0;
        if (!item) continue;
        args.a = slot;
        args.b = item;
        AvCharQueueAction(agent, 9, args);
    }
}

void AvCharSetItem(u32 agent, u32 slot, u32 item) {
    AvChar* av = Required(agent);
    if (!av) return;
    // Slots 0 and 1 go through the action queue, so the change keeps its order with other queued
    // actions; other slots change at once.
    if (slot < 2) {
        AvCharArgs args;
        args.a = slot;
        args.b = item;
        AvCharQueueAction(agent, 9, args);
        return;
    }
    AvCharEquip(av, slot, item);
}

void AvCharRemoveItem(u32 agent, u32 slot) {
    AvChar* av = Required(agent);
    if (!av) return;
    if (slot < 2) {
        AvCharArgs args;
        args.a = slot;
        AvCharQueueAction(agent, 27, args);
        return;
    }
    AvCharUnequip(av, slot);
}

void AvSetCharBarTarget(u32 agent, u32 bar, float cap, float rate) {
    if (!agent || bar > 1) return;
    AvCharArgs args;
    args.a = bar;
    // The queue's arguments are plain words, so floats are stored as their bits and must be read
    // back the same way.
    args.b = AvCharFloatBits(cap);
    args.c = AvCharFloatBits(rate);
    AvCharQueueEffect(agent, 12, args);
}

void AvSetCharBarValue(u32 agent, u32 bar, float value) {
    if (!agent || bar > 1) return;
    // Written at once to both copies, unlike the cap, maximum and rate, which pass through the
    // effect queue; this value can therefore overtake a change queued earlier.
    IAgentView::CCharData* d = AvCharDataGetOrCreate(agent);
    if (d) d->bars[bar].current = value;
    if (AvChar* av = AvGetCharacter(agent)) av->shown.bars[bar].current = value;
}

void AvSetCharBarMax(u32 agent, u32 bar, u32 max) {
    if (!agent || bar > 1) return;
    AvCharArgs args;
    args.a = bar;
    args.b = max;
    AvCharQueueEffect(agent, 14, args);
}

void AvSetCharBarRate(u32 agent, u32 bar, float rate) {
    if (!agent || bar > 1) return;
    AvCharArgs args;
    args.a = bar;
    args.b = AvCharFloatBits(rate);
    AvCharQueueEffect(agent, 15, args);
}

void AvAdjustCharBar0(u32 agent, u32 bar, float delta) {
    if (!agent) return;
    // Only bar 0 can be adjusted by a difference, so args.a is left unset.
    if (bar != 0) {
        EdAssertFail("", kAvCharSrc, ED_LINE(4));
        return;
    }
    AvCharArgs args;
    args.b = AvCharFloatBits(delta);
    AvCharQueueEffect(agent, 16, args);
}

void AvSetCharStatus(u32 agent, u32 status) {
    if (!agent) return;
    AvChar* av = AvGetCharacter(agent);
    // Without an avatar there is nothing to show, so the status goes straight into the record and
    // the next avatar's constructor presents it.
    if (!av) {
        AvCharDataSetStatus(agent, status);
        return;
    }
    AvCharArgs args;
    args.a = status;
    AvCharQueueEffect(agent, 17, args);
}

void AvUpdateCharStatus(u32 agent, u32 status) {
    if (!agent) return;
    AvChar* av = AvGetCharacter(agent);
    if (!av) {
        AvCharDataUpdateStatus(agent, status);
        return;
    }
    AvCharArgs args;
    args.a = status;
    AvCharQueueEffect(agent, 18, args);
}

void AvCharRefreshAllegiance(u32 agent) {
    if (!AvGetCharacter(agent)) return;
    const AvServices* s = AvGetServices();
    AvCharArgs args;
    // Asked now and carried in the effect, so a change between queueing and presenting needs
    // another call.
    args.a = s->agentGetAllegiance ? s->agentGetAllegiance(agent) : 7;
    AvCharQueueEffect(agent, 8, args);
}

void AvCharSetPlayerAvatar(u32 oldAgent, u32 agent) {
    // Cleared before the new mark is set, so passing the same agent twice leaves it marked.
    if (AvChar* av = AvGetCharacter(oldAgent)) av->charFlags &= ~AV_CHAR_PLAYER_AVATAR;
    AvChar* av = AvGetCharacter(agent);
    if (!av) return;
    av->charFlags |= AV_CHAR_PLAYER_AVATAR;
    // In the world the server names the own character only after its avatar was made: it is
    // the local player's from now on, and its figure the look that the interface shows of the
    // player (rebuilt figures follow, as for a character known as the own one at creation).
    const u32 own = g_services.getOwnPlayerNumber ? g_services.getOwnPlayerNumber() : 0;
    // Number 0 is excluded because it means no player, even when the own number is still 0. A
    // character already known as the local player's needs nothing more.
    if (!av->playerNumber || av->playerNumber != own || (av->charFlags & AV_CHAR_LOCAL_PLAYER)) return;
    av->charFlags |= AV_CHAR_LOCAL_PLAYER;
    if (av->baseComposite) CpsSetDefaultComposite(av->baseComposite);
}
