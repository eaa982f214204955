// Effect models a character shows for a moment: attached to its model at the effect's own
// attach point, or as a ghost that follows the character or stands where it was placed. A file
// that is not in the cache yet is asked for and the attachment waits until it arrives. Also the
// ground models that profession emotes stand at the character's feet.
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Av/AvChar.h"
#include "Av/AvGhost.h"
#include "Av/AvInt.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Const/Const.h"
#include "Engine/Agent/Ag.h"

namespace {

// An effect whose own attach key equals this one is made twice, one model for each of the two hand
// keys below.
const u32 kBothHands = 0x1D0CF4FE;
const u32 kRightHand = 0x5F19EA9B;
const u32 kLeftHand = 0x0932B878;

// One request, held by value so that it can wait in the queue. It names its character by agent id,
// and a waiting request is matched to the AvChar passed in later.
struct Attachment {
    u32 agent;
    // Bits: 1 tries the effect's own attach point first, 2 scales the ghost by the character's
    // bounds, 4 turns it to the character's facing, 8 stands it at position instead of on the
    // agent.
    u32 mode;
    u32 buildFlags;
    u32 fileId;  // 0 for a file by path
    std::u16string name;
    u32 target;
    u32 sequence;
    u32 value;  // the ghost's life in seconds, 0 its sequence's length
    u32 extra;  // the team tinting the ghost, 0 none
    u32 ghostFlags;
    Vec3 position;
};

// The attachments waiting for their files, in submission order.
std::vector<Attachment> g_waiting;

const u32 kProfessionEmote = 0x43394F1D;
// The ground models standing, by agent (ascending), one at most each.
struct Ground {
    u32 agent;
    AvGhost* ghost;
};
std::vector<Ground> g_ground;

// Returns the agent's entry or, if it has none, the place where inserting keeps the order. Callers
// must check both for end and for a matching agent.
std::vector<Ground>::iterator FindGround(u32 agent) {
    return std::lower_bound(g_ground.begin(), g_ground.end(), agent,
                            [](const Ground& g, u32 a) { return g.agent < a; });
}

// A ground model whose life ended plays out and goes by itself: it leaves the table first, so
// that nothing lets go of its record again once another ghost has taken it.
void GroundEnded(AvGhost* ghost) {
    // The table is sorted by agent, so finding a ghost takes a full scan. Finding none is fine:
    // the entry was already removed or given another ghost.
    for (auto it = g_ground.begin(); it != g_ground.end(); ++it)
        if (it->ghost == ghost) {
            g_ground.erase(it);
            return;
        }
}

bool IsPlayerAvatar(const AvChar* av) { return (av->charFlags & AV_CHAR_PLAYER_AVATAR) != 0; }

// Makes the model and links it to the character's model when mode bit 1, a nonzero key, a clear
// file flag 0x200 and a character model all allow it. Otherwise the same model becomes a ghost, so
// a request for an attach point can still end as one. Target, team and scale apply only to ghosts.
void Attach(AvChar* av, const Attachment& r) {
    const float at[3] = {r.position.x, r.position.y, r.position.z};
    HModel m = ModelCreate((const wchar*)r.name.c_str(), at, r.buildFlags, nullptr);
    if (!m) {
        LogPrintf(2, "Character %u: effect model %u could not be made", av->agent, r.fileId);
        return;
    }
    ModelSetCategory(m, 2);
    const u32 fileFlags = ModelGetFileFlags(m);
    const u32 key = ModelGetAttachKey(m);
    if ((r.mode & 1) && key && !(fileFlags & 0x200) && av->model) {
        if (key == kBothHands) {
            HModel second = ModelCreate((const wchar*)r.name.c_str(), at, r.buildFlags, nullptr);
            // If the second model can't be made, the left hand still gets its effect.
            if (second) {
                ModelSetCategory(second, 2);
                ModelAttach(av->model, kRightHand, second, MDL_LINK_ONE_SHOT);
                HandleClose(second);
            }
            ModelAttach(av->model, kLeftHand, m, MDL_LINK_ONE_SHOT);
        } else {
            ModelAttach(av->model, key, m, MDL_LINK_ONE_SHOT);
        }
        HandleClose(m);
        return;
    }
    AvGhost* g = nullptr;
    const float life = (float)r.value;
    if (r.mode & 8) {
        g = AvGhostCreateFromModel(m, r.sequence, life, &r.position, r.ghostFlags | AV_GHOST_NO_PRELOAD);
    } else {
        g = AvGhostCreateAtAgent(m, r.sequence, life, av->agent, r.ghostFlags | AV_GHOST_NO_PRELOAD);
        if (g) {
            AvGhostAttach(g, av->agent);
            // Any one of these four conditions turns the ghost the character's way; a ghost placed
            // by mode bit 8 skips this.
            if ((r.mode & 4) || (ModelGetFlags(m) & 0x10) || (r.ghostFlags & 0x8) || (fileFlags & 0x200)) {
                const Vec2 facing = {av->facing.x, av->facing.y};
                AvGhostSetFacing(g, &facing);
            }
        }
    }
    // Closed before the null check so that a failed ghost doesn't leak the handle. From here on
    // the model is reached through g->model.
    HandleClose(m);
    if (!g) return;
    // The target is checked now because it may have gone while the file was loading; the ghost
    // then stays without one.
    if (r.target && AgIsAgentValid(r.target)) {
        if (fileFlags & 0x200)
            AvGhostFaceAgent(g, r.target);
        else if (ModelGetFlags(g->model) & 0x20)
            AvGhostSetBeamTarget(g, r.target);
    }
    if (r.extra) AvGhostSetTeam(g, r.extra);
    // A bound of 14 gives scale 1, and 21 gives 1.5.
    if (r.mode & 2) AvGhostSetScale(g, av->bounds[1][0] / 14.0f);
}

void Submit(AvChar* av, Attachment r) {
    if (r.name.empty()) return;
    r.agent = av->agent;
    // This is the position at submission; a request that waits keeps it even if the character
    // moves on.
    if (!(r.mode & 8)) r.position = av->position;
    r.fileId = FileNameToId((const wchar*)r.name.c_str());
    // Only a name with a file id can wait, because AvCharProcessPendingAttachments rebuilds the
    // name from the id. A name without one is attached at once.
    if (r.fileId && !ModelPreload((const wchar*)r.name.c_str())) {
        g_waiting.push_back(r);
        return;
    }
    Attach(av, r);
}

Attachment Record(AvChar* av, const wchar* name, u32 target, u32 mode) {
    Attachment r = {};
    r.name = name ? std::u16string((const char16_t*)name) : std::u16string();
    r.target = target;
    r.mode = mode;
    const bool player = IsPlayerAvatar(av);
    // Bit 8 marks a player avatar and bit 2 a request without mode bit 1, so a player's ghost gets
    // 10 and another character's attached effect gets 0.
    r.buildFlags = (mode & 1) ? (player ? 8 : 0) : (player ? 10 : 2);
    return r;
}

}  // namespace

void AvCharAttachEffect(AvChar* av, const wchar* name, u32 target) { Submit(av, Record(av, name, target, 1)); }

void AvCharAttachEffectById(AvChar* av, u32 fileId, u32 target) {
    if (!fileId) return;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    AvCharAttachEffect(av, name, target);
}

void AvCharAttachGhost(AvChar* av, const wchar* name, u32 target, u32 sequence, u32 value, u32 ghostFlags) {
    Attachment r = Record(av, name, target, 0);
    r.sequence = sequence;
    r.value = value;
    r.ghostFlags = ghostFlags;
    Submit(av, r);
}

void AvCharPlaceGhost(AvChar* av, u32 fileId, const Vec3* at, u32 value, u32 ghostFlags, u32 extra) {
    if (!fileId) return;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    Attachment r = Record(av, name, 0, 8);
    r.position = *at;
    r.value = value;
    r.extra = extra;
    r.ghostFlags = ghostFlags;
    Submit(av, r);
}

void AvCharProcessPendingAttachments(AvChar* av) {
    // The index stays put after an erase because the next request moves into the slot: with the
    // second of three ready, the third is then looked at under index 1.
    for (size_t i = 0; i < g_waiting.size();) {
        Attachment& r = g_waiting[i];
        if (r.agent != av->agent) {
            i++;
            continue;
        }
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(r.fileId, name);
        if (!ModelPreload(name)) {
            i++;
            continue;
        }
        // Copied out because r refers to the slot that the erase removes or overwrites.
        Attachment ready = r;
        ready.name = std::u16string((const char16_t*)name);
        g_waiting.erase(g_waiting.begin() + (long)i);
        Attach(av, ready);
    }
}

// Drops only what still waits; effects already attached and ghosts already made stay.
void AvCharDropPendingAttachments(AvChar* av) {
    g_waiting.erase(std::remove_if(g_waiting.begin(), g_waiting.end(),
                                   [av](const Attachment& r) { return r.agent == av->agent; }),
                    g_waiting.end());
}

u32 AvCharPendingAttachmentCount() { return (u32)g_waiting.size(); }

u32 AvCharEffectFile(u32 row) {
    if (row >= CONST_EFFECT_ROWS) return 0;
    const ConstRec4* r = ConstEffectGet(row);
    const AvServices* s = AvGetServices();
    const i32 territory = s->getAccountTerritory ? s->getAccountTerritory() : 0;
    // Territories 5 and 6 take the third value if the row has one, otherwise the second like the
    // rest. A result of 0 is ignored by AvCharAttachEffectById.
    if ((territory == 5 || territory == 6) && r->values[2]) return r->values[2];
    return r->values[1];
}

u32 AvCharPlaceGroundModel(AvChar* av, u32 profession) {
    if (av->morphModel) return 0;
    // The flag decides, not the table: GroundEnded leaves it set, so after the model has ended
    // this still returns 1 and makes nothing until AvCharRemoveGroundModel clears it.
    if (av->charFlags & AV_CHAR_GROUND_MODEL) return 1;
    if (profession != 7 && profession != 8) return 0;
    const bool variant = (av->charFlags & AV_CHAR_VARIANT) != 0;
    const u32 file = profession == 7 ? (variant ? 193192 : 193187) : (variant ? 193194 : 193193);
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(file, name);
    AvGhost* ghost = AvGhostCreate(name, kProfessionEmote, 0, &av->position, 0);
    // Neither flag nor table has changed yet, so a later call can try again.
    if (!ghost) return 0;
    AvGhostSetFacing(ghost, &av->facing);
    AvGhostSetDestroyCallback(ghost, GroundEnded);
    auto it = FindGround(av->agent);
    if (it != g_ground.end() && it->agent == av->agent) {
        AvGhostDestroy(it->ghost);
        it->ghost = ghost;
    } else {
        g_ground.insert(it, Ground{av->agent, ghost});
    }
    av->charFlags |= AV_CHAR_GROUND_MODEL;
    return 1;
}

void AvCharRemoveGroundModel(AvChar* av) {
    // Cleared even when the table has no entry, since GroundEnded may have removed it already.
    av->charFlags &= ~AV_CHAR_GROUND_MODEL;
    auto it = FindGround(av->agent);
    if (it == g_ground.end() || it->agent != av->agent) return;
    // The pointer is saved because the erase invalidates the iterator, and the table no longer
    // names the ghost when it is destroyed.
    AvGhost* ghost = it->ghost;
    g_ground.erase(it);
    AvGhostDestroy(ghost);
}

// Null once the model's life has ended, even while it still plays out, because GroundEnded has
// taken it from the table.
AvGhost* AvCharGetGroundModel(u32 agent) {
    auto it = FindGround(agent);
    return it != g_ground.end() && it->agent == agent ? it->ghost : nullptr;
}

// The ghosts themselves went with the ghosts' own end.
void AvCharGroundModelsShutdown() { g_ground.clear(); }
