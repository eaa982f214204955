#include "Snd/Wavr/WavrTag.h"

#include <cstring>

#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOs.h"

namespace WAVR {

namespace {

unsigned AreaSize(unsigned length, int dataType) {
    if (dataType == TAGDATATYPE_STRING) return length + 1;
    if (dataType == TAGDATATYPE_STRING_UTF16 || dataType == TAGDATATYPE_STRING_UTF16BE) return length + 2;
    return length;
}

}  // namespace

int TagNode::init(int t, const char* n, const void* d, unsigned length, int dt) {
    node.initNode();
    node.data = this;
    type = t;
    dataType = dt;
    name = WavrStrDup(n ? n : "");
    if (!name) return ERR_MEMORY;
    unsigned area = AreaSize(length, dt);
    data = WAVR_CALLOC(area ? area : 1);
    if (!data) return ERR_MEMORY;
    if (d && length) memcpy(data, d, length);
    dataLength = area;
    unique = false;
    updated = true;
    return OK;
}

int TagNode::replaceData(const void* d, unsigned length) {
    if (length != dataLength || (length && memcmp(d, data, length) != 0)) {
        void* n = WAVR_REALLOC(data, length ? length : 1);
        if (!n) return ERR_MEMORY;
        data = n;
        if (length) memcpy(data, d, length);
        dataLength = length;
    }
    updated = true;
    return OK;
}

void TagNode::release() {
    node.removeNode();
    WAVR_FREE(name);
    WAVR_FREE(data);
    WAVR_FREE(this);
}

WavrTagList::WavrTagList() { mHead.initNode(); }

WavrTagList::~WavrTagList() { clear(); }

void WavrTagList::clear() {
    while (!mHead.isEmpty()) static_cast<TagNode*>(mHead.next->data)->release();
}

TagNode* WavrTagList::find(const char* name, int type) {
    for (LinkedListNode* n = mHead.next; n != &mHead; n = n->next) {
        TagNode* t = static_cast<TagNode*>(n->data);
        if (t->type == type && !WavrStrCmp(t->name, name)) return t;
    }
    return nullptr;
}

int WavrTagList::add(int type, const char* name, const void* data, unsigned length, int dataType, bool unique) {
    if (unique) {
        if (TagNode* t = find(name, type)) {
            t->unique = true;
            // The stored area keeps the terminator of text data.
            unsigned area = AreaSize(length, dataType);
            if (area == length) return t->replaceData(data, length);
            uint8_t* padded = static_cast<uint8_t*>(WAVR_CALLOC(area));
            if (!padded) return ERR_MEMORY;
            if (data && length) memcpy(padded, data, length);
            int r = t->replaceData(padded, area);
            WAVR_FREE(padded);
            return r;
        }
    }
    TagNode* t = static_cast<TagNode*>(WAVR_CALLOC(sizeof(TagNode)));
    if (!t) return ERR_MEMORY;
    new (t) TagNode();
    int r = t->init(type, name, data, length, dataType);
    if (r != OK) {
        WAVR_FREE(t->name);
        WAVR_FREE(t->data);
        WAVR_FREE(t);
        return r;
    }
    t->unique = unique;
    t->node.addBefore(&mHead);
    return OK;
}

int WavrTagList::merge(WavrTagList* other) {
    if (!other) return ERR_INVALID_PARAM;
    while (!other->mHead.isEmpty()) {
        TagNode* t = static_cast<TagNode*>(other->mHead.next->data);
        t->node.removeNode();
        TagNode* existing = t->unique ? find(t->name, t->type) : nullptr;
        if (existing) {
            int r = existing->replaceData(t->data, t->dataLength);
            existing->unique = true;
            t->node.initNode();
            t->node.data = t;
            t->release();
            if (r != OK) return r;
        } else {
            t->node.addBefore(&mHead);
        }
    }
    return OK;
}

int WavrTagList::count(int* all, int* updated) const {
    int a = 0, u = 0;
    for (const LinkedListNode* n = mHead.next; n != &mHead; n = n->next) {
        a++;
        if (static_cast<const TagNode*>(n->data)->updated) u++;
    }
    if (all) *all = a;
    if (updated) *updated = u;
    return OK;
}

int WavrTagList::get(const char* name, int index, Tag* out) {
    if (!out) return ERR_INVALID_PARAM;
    int seen = 0;
    for (LinkedListNode* n = mHead.next; n != &mHead; n = n->next) {
        TagNode* t = static_cast<TagNode*>(n->data);
        bool match;
        if (index < 0) match = t->updated && (!name || !WavrStrCmp(t->name, name));
        else match = (!name || !WavrStrCmp(t->name, name)) && seen++ == index;
        if (!match) continue;
        out->type = t->type;
        out->dataType = t->dataType;
        out->name = t->name;
        out->data = t->data;
        out->dataLength = t->dataLength;
        out->updated = t->updated;
        t->updated = false;
        return OK;
    }
    return ERR_TAG_NOT_FOUND;
}

}  // namespace WAVR
