// Channel groups: propagation of volume, pitch, mute and pause through the tree.
#include "Snd/Wavr/WavrChannelGroup.h"

#include "Snd/Wavr/WavrChannel.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

bool ChannelGroupI::pausedOnPath() const {
    for (const ChannelGroupI* g = this; g; g = g->parent)
        if (g->paused) return true;
    return false;
}

bool ChannelGroupI::mutedOnPath() const {
    for (const ChannelGroupI* g = this; g; g = g->parent)
        if (g->mute) return true;
    return false;
}

int ChannelGroupI::release() {
    if (system && this == system->masterGroup) return ERR_INVALID_HANDLE;
    return releaseInternal();
}

int ChannelGroupI::releaseInternal() {
    bool isMaster = system && this == system->masterGroup;
    while (!channels.isEmpty()) {
        ChannelI* c = static_cast<ChannelI*>(channels.next->data);
        if (!isMaster && c->hasVoice()) {
            c->setChannelGroup(system->masterGroup);
        } else {
            c->groupNode.removeNode();
            c->group = isMaster ? nullptr : system->masterGroup;
            if (c->group) c->groupNode.addBefore(&c->group->channels);
        }
    }
    if (target && target != head) target->release(true);
    if (head) head->release(true);
    head = target = nullptr;
    if (name) WAVR_FREE(name);
    name = nullptr;
    if (children) {
        while (!children->node.isEmpty()) {
            ChannelGroupI* child = static_cast<ChannelGroupI*>(children->node.next->data);
            if (!isMaster && system && system->masterGroup) {
                system->masterGroup->addGroup(child);
            } else {
                child->node.removeNode();
                child->parent = nullptr;
            }
        }
        WavrDelete(children);
        children = nullptr;
    }
    if (system && system->output && system->output->musicGroup == this) system->output->musicGroup = nullptr;
    node.removeNode();
    systemNode.removeNode();
    WavrDelete(this);
    return OK;
}

int ChannelGroupI::addGroup(ChannelGroupI* child) {
    if (!child) return ERR_INVALID_PARAM;
    // A group cannot sit below itself: the tree walks would never end.
    for (const ChannelGroupI* g = this; g; g = g->parent)
        if (g == child) return ERR_INVALID_PARAM;
    child->node.removeNode();
    if (child->head) child->head->disconnectAllQueued(false, true);
    if (!children) {
        children = WAVR_NEW(ChannelGroupI);
        if (!children) return ERR_MEMORY;
        children->node.initNode();
        children->node.data = children;
    }
    child->node.data = child;
    child->node.addBefore(&children->node);
    child->parent = this;
    if (target && child->head) {
        int r = target->addInputQueued(child->head, false, nullptr);
        if (r != OK) return r;
    }
    child->applyPaused(child->paused, false);
    child->applyMute(child->mute, false);
    child->updateFinalVolume();
    child->updateFinalPitch();
    return OK;
}

int ChannelGroupI::setVolume(float v) {
    volume = v;
    return updateFinalVolume();
}

int ChannelGroupI::setPitch(float p) {
    pitch = p;
    return updateFinalPitch();
}

int ChannelGroupI::updateFinalVolume() {
    finalVolume = (parent ? parent->finalVolume : 1.0f) * volume;
    if (children)
        for (LinkedListNode* n = children->node.next; n != &children->node; n = n->next)
            static_cast<ChannelGroupI*>(n->data)->updateFinalVolume();
    for (LinkedListNode* n = channels.next; n != &channels; n = n->next) {
        ChannelI* c = static_cast<ChannelI*>(n->data);
        if (c->hasVoice()) c->setVolume(c->volume, true);
    }
    return OK;
}

int ChannelGroupI::updateFinalPitch() {
    finalPitch = (parent ? parent->finalPitch : 1.0f) * pitch;
    if (children)
        for (LinkedListNode* n = children->node.next; n != &children->node; n = n->next)
            static_cast<ChannelGroupI*>(n->data)->updateFinalPitch();
    for (LinkedListNode* n = channels.next; n != &channels; n = n->next) {
        ChannelI* c = static_cast<ChannelI*>(n->data);
        if (c->hasVoice()) c->setFrequency(c->frequency);
    }
    return OK;
}

int ChannelGroupI::applyPaused(bool p, bool store) {
    if (store) paused = p;
    if (children)
        for (LinkedListNode* n = children->node.next; n != &children->node; n = n->next)
            static_cast<ChannelGroupI*>(n->data)->applyPaused(p, false);
    for (LinkedListNode* n = channels.next; n != &channels; n = n->next) {
        ChannelI* c = static_cast<ChannelI*>(n->data);
        if (c->hasVoice()) c->applyPaused();
    }
    return OK;
}

int ChannelGroupI::applyMute(bool m, bool store) {
    if (store) mute = m;
    if (children)
        for (LinkedListNode* n = children->node.next; n != &children->node; n = n->next)
            static_cast<ChannelGroupI*>(n->data)->applyMute(m, false);
    for (LinkedListNode* n = channels.next; n != &channels; n = n->next) {
        ChannelI* c = static_cast<ChannelI*>(n->data);
        if (c->hasVoice()) c->applyMute();
    }
    return OK;
}

}  // namespace WAVR
