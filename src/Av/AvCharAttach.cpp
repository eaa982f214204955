// Effect models a character shows for a moment: attached to its model at the effect's own
// attach point, or as a ghost that follows the character or stands where it was placed. A file
// that is not in the cache yet is asked for and the attachment waits until it arrives.
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Av/AvChar.h"
#include "Av/AvGhost.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/Ag.h"

namespace {

const u32 kBothHands = 0x1D0CF4FE;
const u32 kRightHand = 0x5F19EA9B;
const u32 kLeftHand = 0x0932B878;

struct Attachment {
    u32 agent;
    u32 mode;
    u32 buildFlags;
    u32 fileId;  // 0 for a file by path
    std::u16string name;
    u32 target;
    u32 sequence;
    u32 value;
    u32 ghostFlags;
    Vec3 position;
};

// The attachments waiting for their files, in submission order.
std::vector<Attachment> g_waiting;

bool IsPlayerAvatar(const AvChar* av) { return (av->charFlags & AV_CHAR_PLAYER_AVATAR) != 0; }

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
    if (r.mode & 8) {
        g = AvGhostCreateFromModel(m, r.sequence, 0, &r.position, r.ghostFlags | AV_GHOST_NO_PRELOAD);
    } else {
        g = AvGhostCreateAtAgent(m, r.sequence, 0, av->agent, r.ghostFlags | AV_GHOST_NO_PRELOAD);
        if (g) {
            AvGhostAttach(g, av->agent);
            if ((r.mode & 4) || (ModelGetFlags(m) & 0x10) || (r.ghostFlags & 0x8) || (fileFlags & 0x200)) {
                const Vec2 facing = {av->facing.x, av->facing.y};
                AvGhostSetFacing(g, &facing);
            }
        }
    }
    HandleClose(m);
    if (!g) return;
    if (r.target && AgIsAgentValid(r.target)) {
        if (fileFlags & 0x200)
            AvGhostFaceAgent(g, r.target);
        else if (ModelGetFlags(g->model) & 0x20)
            AvGhostSetBeamTarget(g, r.target);
    }
    if (r.mode & 2) AvGhostSetScale(g, av->bounds[1][0] / 14.0f);
}

void Submit(AvChar* av, Attachment r) {
    if (r.name.empty()) return;
    r.agent = av->agent;
    if (!(r.mode & 8)) r.position = av->position;
    r.fileId = FileNameToId((const wchar*)r.name.c_str());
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

void AvCharPlaceGhost(AvChar* av, u32 fileId, const Vec3* at, u32 value, u32 ghostFlags) {
    if (!fileId) return;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    Attachment r = Record(av, name, 0, 8);
    r.position = *at;
    r.value = value;
    r.ghostFlags = ghostFlags;
    Submit(av, r);
}

void AvCharProcessPendingAttachments(AvChar* av) {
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
        Attachment ready = r;
        ready.name = std::u16string((const char16_t*)name);
        g_waiting.erase(g_waiting.begin() + (long)i);
        Attach(av, ready);
    }
}

void AvCharDropPendingAttachments(AvChar* av) {
    g_waiting.erase(std::remove_if(g_waiting.begin(), g_waiting.end(),
                                   [av](const Attachment& r) { return r.agent == av->agent; }),
                    g_waiting.end());
}

u32 AvCharPendingAttachmentCount() { return (u32)g_waiting.size(); }
