// Item avatars: the avatars of the items that lie in the world as agents. An item avatar
// knows its item and the agent the item is assigned to; an item that is marked foreign or
// assigned to someone other than the followed player carries the foreign flag, which keeps
// its name tag from showing by nearness alone.
#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Av/AvGhost.h"
#include "Av/AvInt.h"
#include "Av/AvSound.h"
#include "Av/CpsInt.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstColor.h"
#include "Engine/Agent/Ag.h"
#include "Fr/Fr.h"
#include "Gr/GrTexture.h"
#include "Text/Text.h"

namespace {

const u32 kItemDataComposite = 0x4;
const u32 kItemDataForeign = 0x8;
const u32 kItemDataNoExtra = 0x2000;
const u32 kFlagRevealed = 0x8000;
const u32 kFlagCarried = 0x10000;
// The drop effect the item rides in on, the extra model beside a revealed item, and the link
// of the drop effect that carries the item.
const u32 kDropEffectFile = 84584;
const u32 kExtraFile = 23098;
const u32 kDropLinkKey = 0x8EBF;
const u32 kIdleSequence = 0x303E5306;
const u32 kTrigRevealed = 20;

// Item agents waiting for the agent that hands them over, and {item agent, gadget agent}: the
// items a gadget drops at its activation. Game thread only.
Array<u32> g_pendingSpawn;
struct DropLink {
    u32 item, gadget;
};
Array<DropLink> g_dropLinks;
// {item agent, character agent}: the items a character hands over when it dies or goes.
Array<DropLink> g_charDrops;

// The sounds of an item landing and of the player picking it up, by item type; a type without
// a row of its own sounds like the last row.
struct ItemSounds {
    u8 type;
    u32 drop, pickUp;
};
const ItemSounds kItemSounds[] = {
    {0, 91602, 91603},  {2, 91612, 91613},  {4, 91617, 91618},  {5, 91626, 91627},
    {7, 91604, 91605},  {10, 91619, 91620}, {13, 91617, 91618}, {15, 91612, 91613},
    {16, 91612, 91613}, {19, 91602, 91603}, {20, 91606, 91611}, {24, 91612, 91613},
    {26, 91626, 91627}, {27, 91617, 91618}, {32, 91617, 91618}, {0, 91607, 91614},
};
const u32 kItemSoundRows = sizeof(kItemSounds) / sizeof(kItemSounds[0]);

// The item's drop sound (or its pick-up sound) at a place; an item the item client does not
// know sounds like any other.
void PlayItemSound(u32 item, u32 pickUp, const Vec3& at) {
    CpsItemData d = {};
    const CpsServices* s = CpsGetServices();
    const ItemSounds* row = &kItemSounds[kItemSoundRows - 1];
    if (s->getItemData && s->getItemData(item, &d))
        for (u32 i = 0; i + 1 < kItemSoundRows; i++)
            if (kItemSounds[i].type == d.type) {
                row = &kItemSounds[i];
                break;
            }
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(pickUp ? row->pickUp : row->drop, name);
    AvSoundPlayAt(name, &at, 0);
}

HModel CreateModel(u32 fileId, const Vec3& at) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    const f32 pos[3] = {at.x, at.y, at.z};
    return ModelCreate(name, pos, 2, nullptr);
}

// {item agent, carrier agent}: the items characters are carrying off. Game thread only.
struct CarriedPair {
    u32 item, carrier;
};
Array<CarriedPair> g_carried;

void ForgetCarried(u32 itemAgent) {
    for (u32 i = 0; i < g_carried.count; i++)
        if (g_carried.data[i].item == itemAgent) {
            g_carried.RemoveAtUnordered(i);
            return;
        }
}

struct AvItem : AvAgent {
    u32 item;
    u32 owner = 0;
    u32 rebuilds = 0;

    HModel dropEffect = nullptr;
    HModel extra = nullptr;

    AvItem(u32 agentId, u32 itemId) : AvAgent(agentId, AV_KIND_ITEM), item(itemId) {}
    ~AvItem() override {
        if (flags & kFlagCarried) ForgetCarried(agent);
        HandleCloseSafe(extra);
        HandleCloseSafe(dropEffect);
    }
    u32 Draw(u32 culled, float seconds, Array<HGrModel>* drawn) override {
        if (culled) return 0;
        if (AvIsCinematic()) {
            CpsItemData d = {};
            const CpsServices* s = CpsGetServices();
            if (!s->getItemData || !s->getItemData(item, &d) || (d.type != 6 && d.type != 21)) return 0;
        }
        if (!(flags & kFlagRevealed) || !opacity) return 0;
        // The model layer lends its graphics models; the draw list keeps references of its own.
        static Array<HGrModel> s_lent;
        s_lent.count = 0;
        if (HModel carrier = dropEffect ? dropEffect : model) ModelUpdate(carrier, &s_lent, seconds, 0);
        if (extra) ModelUpdate(extra, &s_lent, seconds, 0);
        for (u32 i = 0; i < s_lent.count; i++) drawn->Add(HandleDuplicate(s_lent.data[i]));
        s_lent.count = 0;
        flags |= AV_FLAG_DRAWN;
        return 1;
    }
    u32 RayHit(const Vec3* origin, const Vec3* dir, float* distance) override {
        float h = bounds[1][1] > 25 ? bounds[1][1] : 25;
        return AvRayHitCylinder(&position, 1.5f * bounds[1][0], h, origin, dir, distance);
    }
    void GetMarkStyle(u32 targeted, u32 out[2]) override {
        out[0] = targeted ? 0xFF00FF00 : 0x6000FF00;
        out[1] = 1;
    }
    void GetTagInfo(AvTagInfo* title, AvTagInfo* subtitle) override;
    void OnTrigger(CTrigger* t) override;
    void Update(float seconds) override {
        if (!(flags & kFlagCarried)) AvAgent::Update(seconds);
    }
    u32 Matches(u32 filter, float* priority) override {
        *priority = 0;
        if (!(filter & AV_KIND_ITEM) || (flags & kFlagCarried)) return 0;
        if (filter & 0x1000000) return !AgIsAgentValid(owner) || owner == AvManagerGetPlayerAgent();
        return 1;
    }
};

AvItem* Find(u32 agent) { return (AvItem*)AvManagerFindItem(agent); }


// Whether the item data marks the item as foreign (0 for an item the item client does not
// know).
u32 DataForeign(u32 item) {
    const CpsServices* s = CpsGetServices();
    CpsItemData d = {};
    return s->getItemData && s->getItemData(item, &d) && (d.flags & kItemDataForeign) ? 1 : 0;
}

void RefreshForeign(AvItem* av) {
    u32 foreign = DataForeign(av->item) || (av->owner && av->owner != AvManagerGetPlayerAgent());
    AvAgentSetFlag(av, AV_FLAG_FOREIGN_ITEM, foreign);
}

// The item's model: a composite item's, or its model file's with texture slot 1 tinted by
// the item's colour; it idles, turned along the item's facing.
void BuildModel(AvItem* av) {
    CpsItemData d = {};
    const CpsServices* s = CpsGetServices();
    if (!s->getItemData || !s->getItemData(av->item, &d)) return;
    const f32 pos[3] = {av->position.x, av->position.y, av->position.z};
    HModel m = nullptr;
    if (d.flags & kItemDataComposite) {
        m = CpsCreateItemModel(av->item, pos);
    } else if (d.fileId) {
        m = CreateModel(d.fileId, av->position);
        if (m && !ConstItemColorIsPlain(d.colour, d.flags)) {
            HGrTexture texture = nullptr;
            ModelGetTextures(m, 1, &texture, nullptr);
            if (texture) {
                ConstColorTransform t;
                ConstItemColorGet(d.colour, d.flags, d.dye, &t);
                GrTextureAdjustColor(texture, t.t[0], t.t[1], t.t[2], t.t[3], t.t[4]);
                HandleClose(texture);
            }
        }
    }
    if (!m) return;
    AvAgentSetModel(av, m);
    HandleClose(m);
    ModelPlaySequence(av->model, kIdleSequence, 3);
    const f32 forward[3] = {av->facing.x, av->facing.y, 0};
    ModelSetPositionForward(av->model, pos, forward);
}

// The end of a reveal: the extra model beside the item, the sound of its landing and the
// foreign flag.
void FinishReveal(AvItem* av) {
    CpsItemData d = {};
    const CpsServices* s = CpsGetServices();
    u32 itemFlags = s->getItemData && s->getItemData(av->item, &d) ? d.flags : 0;
    if (!av->extra && !(itemFlags & kItemDataNoExtra)) av->extra = CreateModel(kExtraFile, av->position);
    PlayItemSound(av->item, 0, av->position);
    RefreshForeign(av);
}

// Shows the item, riding in on the drop effect when asked and the effect has its sequence.
void Reveal(AvItem* av, u32 withDropEffect) {
    av->flags |= kFlagRevealed;
    if (withDropEffect && !av->dropEffect) {
        HModel drop = CreateModel(kDropEffectFile, av->position);
        u32 count = 0, first = 0;
        if (drop) ModelFindSequence(drop, 0, &count, &first);
        if (count) {
            av->dropEffect = drop;
            if (av->model) ModelAttach(drop, kDropLinkKey, av->model, 0);
            AvTriggerAddForAgent(kTrigRevealed, av->agent, AvSeqLength(drop, first), 0, 0);
            return;
        }
        HandleCloseSafe(drop);
    }
    FinishReveal(av);
}

// The name in grey for an item that is someone else's; the description, with the owning
// character's name on a line of its own, under it.
void AvItem::GetTagInfo(AvTagInfo* title, AvTagInfo* subtitle) {
    *title = {};
    if (subtitle) *subtitle = {};
    const AvServices* s = AvGetServices();
    CpsItemData d = {};
    const CpsServices* cps = CpsGetServices();
    if (!cps->getItemData || !cps->getItemData(item, &d)) return;
    u32 valid = owner && AgIsAgentValid(owner);
    u32 own = !valid || owner == AvManagerGetPlayerAgent();
    const wchar* name = s->itemGetName ? s->itemGetName(item, own ? 0xFF : 0xFE) : nullptr;
    const u32 grey = own ? 0 : 0xFF808080;
    *title = {(uintptr_t)name, 1, grey, grey, 0};
    if (!subtitle) return;
    if (!valid) owner = 0;
    const wchar* text = s->itemGetDescription ? s->itemGetDescription(item) : nullptr;
    u32 slot = 0;
    void* object = nullptr;
    if (owner && AgGetExtension(owner, &slot, &object) && slot == 1) {
        const AvCharServices* c = AvCharGetServices();
        if (const wchar* ownerName = c->agentGetName ? c->agentGetName(owner) : nullptr)
            text = text && text[0] ? TextConcatFormat(TextConcatId(text, 2), 2502, 10u, ownerName, 0u)
                                   : TextFormat(2502, 10u, ownerName, 0u);
    }
    *subtitle = {(uintptr_t)text, 0, 0, 0, 0};
}

void AvItem::OnTrigger(CTrigger* t) {
    if (t->kind != kTrigRevealed || !dropEffect) return;
    if (model) ModelDetach(dropEffect, kDropLinkKey, model);
    AvManagerDeferRelease(dropEffect);
    dropEffect = nullptr;
    FinishReveal(this);
}

void RemovePending(u32 itemAgent) {
    for (u32 i = 0; i < g_pendingSpawn.count;)
        if (g_pendingSpawn.data[i] == itemAgent)
            g_pendingSpawn.RemoveAtUnordered(i);
        else
            i++;
}

}  // namespace

void AvCreateItem(u32 agent, u32 item) {
    if (AvAgent* old = AvManagerFindAvatar(agent)) {
        LogPrintf(2, "Agentview type %d replaced by item", old->kind);
        AvManagerRemove(old);
    }
    AvItem* av = new AvItem(agent, item);
    BuildModel(av);
    AvManagerAdd(av);
    // An item that another agent hands over waits for it; any other shows at once.
    u32 pending = 0;
    for (u32 i = 0; i < g_pendingSpawn.count && !pending; i++) pending = g_pendingSpawn.data[i] == agent;
    if (pending)
        RemovePending(agent);
    else
        Reveal(av, 0);
}

// Reveals, with the drop effect, the items of a list that the source hands over.
static void RevealFrom(Array<DropLink>* list, u32 source) {
    for (u32 i = 0; i < list->count;) {
        DropLink link = list->data[i];
        if (link.gadget != source) {
            i++;
            continue;
        }
        list->RemoveAtUnordered(i);
        if (AvItem* av = Find(link.item)) Reveal(av, 1);
    }
}

void AvItemRevealDropped(u32 gadget) { RevealFrom(&g_dropLinks, gadget); }
void AvItemRevealCharacterDrops(u32 character) { RevealFrom(&g_charDrops, character); }

void AvDestroyItem(u32 agent) {
    AvItem* av = Find(agent);
    if (av && !(av->flags & kFlagCarried)) AvManagerRemove(av);
}

void AvSpawnItemFrom(u32 itemAgent, u32 source) {
    AvAgent* from = AvManagerFindAvatar(source);
    if (!from) return;
    g_pendingSpawn.Add(itemAgent);
    if (from->kind == AV_KIND_GADGET) g_dropLinks.Add({itemAgent, source});
    if (from->kind == AV_KIND_CHARACTER) g_charDrops.Add({itemAgent, source});
}

void AvCarryItem(u32 itemAgent, u32 carrier) {
    AvItem* av = Find(itemAgent);
    if (!av || (av->flags & kFlagCarried)) return;
    if (!AvManagerFindCharacter(carrier)) {
        AvManagerRemove(av);
        return;
    }
    // The item stays where it lies, no longer follows its agent, until the pick-up moment.
    g_carried.Add({itemAgent, carrier});
    av->flags |= kFlagCarried;
}

void AvDropCarriedItems(u32 carrier) {
    for (u32 i = 0; i < g_carried.count;) {
        CarriedPair pair = g_carried.data[i];
        if (pair.carrier != carrier) {
            i++;
            continue;
        }
        g_carried.RemoveAtUnordered(i);
        AvItem* av = Find(pair.item);
        if (!av) continue;
        if (carrier == AvManagerGetPlayerAgent()) {
            PlayItemSound(av->item, 1, av->position);
            u32 w[2] = {av->item, carrier};
            FrPostNotice(0x100000F3, w, nullptr);
        }
        av->flags &= ~kFlagCarried;
        AvManagerRemove(av);
    }
}

void AvSetItemOwner(u32 agent, u32 owner) {
    AvItem* av = Find(agent);
    if (!av || av->owner == owner) return;
    av->owner = owner;
    AvSelectRefresh(agent);
    RefreshForeign(av);
}

void AvRebuildItemModel(u32 agent) {
    AvItem* av = Find(agent);
    if (!av) return;
    av->rebuilds++;
    if (av->model) AvAgentReleaseModel(av);
    BuildModel(av);
}

u32 AvGetItemId(u32 agent) {
    AvItem* av = Find(agent);
    return av ? av->item : 0;
}

void AvItemRefreshForeign(u32 agent) {
    if (AvItem* av = Find(agent)) RefreshForeign(av);
}

void AvItemRefreshAllForeign() {
    for (u32 i = 0; i < AvManagerSlotCount(); i++)
        if (AvItem* av = Find(i)) RefreshForeign(av);
}

void AvItemsRelease() {
    for (u32 i = AvManagerSlotCount(); i-- > 0;)
        if (AvItem* av = Find(i)) AvManagerRemove(av);
    g_carried.FreeStorage();
    g_pendingSpawn.FreeStorage();
    g_dropLinks.FreeStorage();
    g_charDrops.FreeStorage();
}

i32 AvItemTestGetOwner(u32 agent) {
    AvItem* av = Find(agent);
    return av ? (i32)av->owner : -1;
}

u32 AvItemTestGetRebuilds(u32 agent) {
    AvItem* av = Find(agent);
    return av ? av->rebuilds : 0;
}
