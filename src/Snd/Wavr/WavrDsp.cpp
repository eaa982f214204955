// The DSP unit object: description, parameters, defaults and the graph edits of a unit.
#include "Snd/Wavr/WavrDsp.h"

#include <cstring>

#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

DSPI::DSPI() {
    inputHead.initNode();
    outputHead.initNode();
    systemNode.initNode();
    systemNode.data = this;
    state.instance = this;
    state.speakerMask = 0xFFFFFFFFu;
}

DSPI::~DSPI() = default;

// Room for one block at the wider of the two channel counts: a block of 1024 with 6 outputs and 2
// inputs needs 6144 floats.
int DSPI::bufferFloats() const {
    if (!system) return 0;
    int ch = system->outputChannels > system->maxInputChannels ? system->outputChannels : system->maxInputChannels;
    return (int)system->dspBlockLength * ch;
}

// Checks the channel count against the kind before anything is changed, so a refused description
// leaves the unit as it was. A null system skips the output channel check.
int DSPI::init(const DspDescription* d) {
    if (!d || d->channels < 0) return ERR_INVALID_PARAM;
    switch (d->kind) {
    case DSP_KIND_FILTER:
        if (system && d->channels > system->outputChannels) return ERR_TOO_MANY_CHANNELS;
        break;
    case 1:
    case 2:
    case 3:
    case DSP_KIND_CODEC:
        if (d->channels <= 0) return ERR_INVALID_PARAM;
        break;
    case DSP_KIND_RESAMPLER_INPUT:
        if (d->channels != 0) return ERR_INVALID_PARAM;
        break;
    default: break;
    }
    // The description carries a list node of its own. Copying over it would replace this unit's
    // links with those of the caller's struct, so the node is saved and put back.
    LinkedListNode keep = description.node;
    description = *d;
    description.node = keep;
    flags &= ~(DSP_FLAG_ACTIVE | DSP_FLAG_USEDADDDSP);
    state.instance = this;
    state.speakerMask = 0xFFFFFFFFu;
    return OK;
}

// Takes the unit out of the graph and the system before freeing its memory. The locks end with the
// inner block, so the description's release callback runs without them. With freeMemory false the
// object itself stays with the caller.
int DSPI::release(bool freeMemory) {
    if (system) {
        // Edits already queued are carried out first, so that the disconnect below sees the final
        // connections.
        system->runConnectionRequests(true);
        CriticalScope dsp(system->dspLock);
        CriticalScope conn(system->connectionLock);
        if (numInputs || numOutputs) disconnectAll(true, true, false);
        systemNode.removeNode();
        // Requests that still name this unit are dropped.
        for (LinkedListNode* n = system->pendingRequests.next; n != &system->pendingRequests;) {
            // Saved before the node may move to the free list, where its next pointer would lead
            // the loop out of the pending list.
            LinkedListNode* next = n->next;
            ConnectionRequest* r = static_cast<ConnectionRequest*>(n->data);
            if (r->unit == this || r->other == this) {
                n->removeNode();
                n->addBefore(&system->freeRequests);
            }
            n = next;
        }
    }
    if (ownMemory) WAVR_FREE(ownMemory);
    ownMemory = nullptr;
    ownBuffer = nullptr;
    if (history) WAVR_FREE(history);
    history = nullptr;
    if (description.release) {
        state.instance = this;
        description.release(&state);
    }
    if (freeMemory) WavrDelete(this);
    return OK;
}

// With recursive set, the inputs are moved before this unit. Their results are dropped, and what
// is returned comes from this unit's own callback. An input that is reached by two paths is set
// twice.
int DSPI::setPosition(unsigned position, bool recursive) {
    if (recursive) {
        for (LinkedListNode* n = inputHead.next; n != &inputHead; n = n->next)
            static_cast<DSPConnection*>(n->data)->inputUnit()->setPosition(position, true);
    }
    setPositionInternal(position);
    if (description.setPosition) {
        state.instance = this;
        return description.setPosition(&state, position);
    }
    return OK;
}

int DSPI::reset() {
    if (!description.reset) return ERR_UNSUPPORTED;
    state.instance = this;
    return description.reset(&state);
}

int DSPI::setParameter(int index, float value) {
    if (!description.setParameter) return ERR_UNSUPPORTED;
    if (index < 0 || index >= description.numParameters || !description.parameters) return ERR_INVALID_PARAM;
    const DspParameterDesc& p = description.parameters[index];
    // Values out of range are clamped, not refused: with a range of 0 to 1, a value of 1.5 reaches
    // the callback as 1.
    if (value < p.min) value = p.min;
    if (value > p.max) value = p.max;
    state.instance = this;
    return description.setParameter(&state, index, value);
}

int DSPI::getParameter(int index, float* value, char* text, int capacity) {
    if (!description.getParameter) return ERR_UNSUPPORTED;
    if (index < 0 || index >= description.numParameters) return ERR_INVALID_PARAM;
    float v = 0;
    char t[32] = {};
    state.instance = this;
    int r = description.getParameter(&state, index, &v, t);
    if (r != OK) return r;
    t[31] = 0;
    if (value) *value = v;
    if (text && capacity > 0) {
        // The text is cut to 16 bytes including its terminator, even if the caller has more room.
        // A capacity of 4 gives three characters.
        int n = capacity < 16 ? capacity : 16;
        WavrStrNCpy(text, t, n);
        text[n - 1] = 0;
    }
    return OK;
}

int DSPI::getNumParameters(int* count) const {
    if (!count) return ERR_INVALID_PARAM;
    *count = description.numParameters;
    return OK;
}

// The name and label buffers must hold 16 bytes each, because `capacity` applies to the
// description text alone.
int DSPI::getParameterInfo(int index, char* name, char* label, char* desc, int capacity, float* min, float* max) const {
    if (index < 0 || index >= description.numParameters || !description.parameters) return ERR_INVALID_PARAM;
    const DspParameterDesc& p = description.parameters[index];
    if (name) {
        memcpy(name, p.name, 16);
        name[15] = 0;
    }
    if (label) {
        memcpy(label, p.label, 16);
        label[15] = 0;
    }
    if (desc && capacity > 0) {
        desc[0] = 0;
        if (p.description) {
            WavrStrNCpy(desc, p.description, capacity - 1);
            desc[capacity - 1] = 0;
        }
    }
    if (min) *min = p.min;
    if (max) *max = p.max;
    return OK;
}

int DSPI::showConfigDialog(void* window, bool show) {
    if (!description.configDialog) return ERR_UNSUPPORTED;
    state.instance = this;
    return description.configDialog(&state, window, show ? 1 : 0);
}

int DSPI::getInfo(char* name, unsigned* version, int* channels, int* w, int* h) const {
    if (name) {
        // The caller's buffer must hold the full 32 bytes, as no capacity is passed.
        memcpy(name, description.name, 32);
        name[31] = 0;
    }
    if (version) *version = description.version;
    if (channels) *channels = description.channels;
    if (w) *w = description.configWidth;
    if (h) *h = description.configHeight;
    return OK;
}

int DSPI::getType(int* type) const {
    if (!type) return ERR_INVALID_PARAM;
    *type = description.type;
    return OK;
}

// Volume is clamped to 0..1, pan to -1..1 and priority to 0..256, while the frequency is stored as
// given.
int DSPI::setDefaults(float frequency, float volume, float pan, int priority) {
    defaultFrequency = frequency;
    defaultVolume = volume < 0 ? 0 : volume > 1 ? 1 : volume;
    defaultPan = pan < -1 ? -1 : pan > 1 ? 1 : pan;
    defaultPriority = priority < 0 ? 0 : priority > 256 ? 256 : priority;
    return OK;
}

int DSPI::getDefaults(float* frequency, float* volume, float* pan, int* priority) const {
    if (frequency) *frequency = defaultFrequency;
    if (volume) *volume = defaultVolume;
    if (pan) *pan = defaultPan;
    if (priority) *priority = defaultPriority;
    return OK;
}

int DSPI::setActive(bool active) {
    if (active) flags |= DSP_FLAG_ACTIVE;
    else flags &= ~DSP_FLAG_ACTIVE;
    return OK;
}

int DSPI::setBypass(bool bypass) {
    if (bypass) flags |= DSP_FLAG_BYPASS;
    else flags &= ~DSP_FLAG_BYPASS;
    return OK;
}

// Finishing can wait for the end of a pass: the pending value set here is turned into the flag by
// clearProcessed, or by disconnectFrom when the unit loses its last output. The immediate form
// sets the flag under dspLock, and clearing drops a finish that is still pending.
int DSPI::setFinished(bool finished, bool immediately) {
    if (!finished) {
        *pendingFinishedPtr = 0;
        flags &= ~DSP_FLAG_FINISHED;
        return OK;
    }
    if (immediately) {
        CriticalScope lock(system ? system->dspLock : nullptr);
        *pendingFinishedPtr = 0;
        flags |= DSP_FLAG_FINISHED;
        return OK;
    }
    *pendingFinishedPtr = 1;
    return OK;
}

int DSPI::getNumInputs(int* count, bool lock) {
    if (!count) return ERR_INVALID_PARAM;
    // Queued edits are run first so that the count includes them.
    if (lock && system) system->runConnectionRequests(true);
    *count = numInputs;
    return OK;
}

int DSPI::getNumOutputs(int* count, bool lock) {
    if (!count) return ERR_INVALID_PARAM;
    if (lock && system) system->runConnectionRequests(true);
    *count = numOutputs;
    return OK;
}

namespace {

// `count` must match the list, since the walk does not look for the head. An empty list gives
// ERR_INTERNAL and a bad index ERR_INVALID_PARAM.
int NthConnection(LinkedListNode* head, int count, int index, DSPConnection** out) {
    if (count == 0) return ERR_INTERNAL;
    if (index < 0 || index >= count) return ERR_INVALID_PARAM;
    LinkedListNode* n = head->next;
    for (int i = 0; i < index; i++) n = n->next;
    *out = static_cast<DSPConnection*>(n->data);
    return OK;
}

}  // namespace

int DSPI::getInput(int index, DSPI** unit, DSPConnection** connection, bool lock) {
    if (lock && system) system->runConnectionRequests(true);
    // Held while the list is walked, but not beyond the return: the caller gets plain pointers
    // that a later disconnect can make stale.
    CriticalScope cs(lock && system ? system->connectionLock : nullptr);
    DSPConnection* c = nullptr;
    int r = NthConnection(&inputHead, numInputs, index, &c);
    if (r != OK) return r;
    if (unit) *unit = c->inputUnit();
    if (connection) *connection = c;
    return OK;
}

int DSPI::getOutput(int index, DSPI** unit, DSPConnection** connection, bool lock) {
    if (lock && system) system->runConnectionRequests(true);
    CriticalScope cs(lock && system ? system->connectionLock : nullptr);
    DSPConnection* c = nullptr;
    int r = NthConnection(&outputHead, numOutputs, index, &c);
    if (r != OK) return r;
    if (unit) *unit = c->outputUnit();
    if (connection) *connection = c;
    return OK;
}

// Whether `target` is reachable through this unit's inputs (depth first).
bool DSPI::reaches(DSPI* target) {
    // A unit reaches itself, so addInput with the cycle check on also refuses a unit as its own
    // input. The search relies on the graph having no cycle yet.
    if (this == target) return true;
    for (LinkedListNode* n = inputHead.next; n != &inputHead; n = n->next)
        if (static_cast<DSPConnection*>(n->data)->inputUnit()->reaches(target)) return true;
    return false;
}

// Links `input` as a source of this unit. A supplied connection, already taken from the pool by
// addInputQueued, is used as it is; otherwise one is allocated, which needs a system.
int DSPI::addInput(DSPI* input, bool checkCycle, DSPConnection** connection, bool lock, DSPConnection* supplied) {
    if (!input) return ERR_INVALID_PARAM;
    if ((description.kind == DSP_KIND_RESAMPLER_INPUT && input->numOutputs > 0) ||
        input->description.kind == DSP_KIND_SOUNDCARD)
        return ERR_DSP_CONNECTION;
    if (checkCycle && input->reaches(this)) {
        if (system && system->errorCallback) system->errorCallback(system, 3, this, input);
        return ERR_DSP_CONNECTION;
    }
    CriticalScope dsp(lock && system ? system->dspLock : nullptr);
    CriticalScope conn(lock && system ? system->connectionLock : nullptr);
    DSPConnection* c = supplied;
    if (!c) {
        if (!system) return ERR_UNINITIALISED;
        int r = system->connectionPool.alloc(&c, false);
        if (r != OK) return r;
        c->reset();
    }
    // Adding before the head appends to the circular list, so a new input gets the highest index.
    c->inputNode.addBefore(&inputHead);
    c->outputNode.addBefore(&input->outputHead);
    numInputs++;
    input->numOutputs++;
    c->mInput = input;
    c->mOutput = this;
    // A level of zero or more means that this unit is in the tree, so the new input and what feeds
    // it go one level deeper. The output count is raised before this, because setTreeLevel looks
    // at it.
    if (treeLevel >= 0) {
        int r = input->setTreeLevel(treeLevel + 1);
        if (r != OK) return r;
    }
    // Level buffers are shared by units of the same level, so a result that several outputs read
    // needs memory that other branches do not overwrite.
    if (input->numOutputs > 1 && !input->ownMemory) {
        int floats = input->bufferFloats();
        input->ownMemory = WAVR_CALLOC(floats * sizeof(float) + 16);
        if (!input->ownMemory) return ERR_MEMORY;
        // Rounds up to a multiple of 16, for which the 16 extra bytes make room: 0x1004 becomes
        // 0x1010. The unrounded pointer is kept in ownMemory because that is the one to free.
        input->ownBuffer = reinterpret_cast<float*>(((uintptr_t)input->ownMemory + 15) & ~(uintptr_t)15);
        input->mixBuffer = input->ownBuffer;
    }
    if (connection) *connection = c;
    return OK;
}

int DSPI::setTreeLevel(int level) {
    // A unit with several outputs keeps its deepest level: at level 5, a request for 2 changes
    // nothing, neither here nor in its inputs.
    if (numOutputs > 1 && level < treeLevel) return OK;
    // The limit also ends the recursion if the graph contains a cycle.
    if (level >= 128) return ERR_INTERNAL;
    treeLevel = level;
    if (system && !ownMemory) {
        float* buffer = system->levelBufferFor(level);
        if (!buffer) return ERR_MEMORY;
        mixBuffer = buffer;
    }
    for (LinkedListNode* n = inputHead.next; n != &inputHead; n = n->next) {
        int r = static_cast<DSPConnection*>(n->data)->inputUnit()->setTreeLevel(level + 1);
        if (r != OK) return r;
    }
    return OK;
}

namespace {

// Called after the output count has dropped. With at most one reader left the unit goes back to
// the shared buffer of its level, or to none when it is outside the tree.
void FreeOwnIfSingle(DSPI* u) {
    if (u->numOutputs <= 1 && u->ownMemory) {
        WAVR_FREE(u->ownMemory);
        u->ownMemory = nullptr;
        u->ownBuffer = nullptr;
        u->mixBuffer = (u->system && u->treeLevel >= 0) ? u->system->levelBufferFor(u->treeLevel) : nullptr;
    }
}

}  // namespace

// Removes one connection from `unit` into this unit, or with a null unit cuts this one off on both
// sides. Two units can be connected more than once; `connection` then says which link goes, and
// null takes the first found.
int DSPI::disconnectFrom(DSPI* unit, DSPConnection* connection, bool lock) {
    CriticalScope dsp(lock && system ? system->dspLock : nullptr);
    CriticalScope conn(lock && system ? system->connectionLock : nullptr);
    if (!unit) {
        // The recursive call lowers numInputs by one, which ends the loop. It passes lock as false
        // because the scopes above already cover it.
        while (numInputs > 0) {
            DSPConnection* c = static_cast<DSPConnection*>(inputHead.next->data);
            int r = disconnectFrom(c->inputUnit(), c, false);
            if (r != OK) return r;
        }
        while (numOutputs > 0) {
            DSPConnection* c = static_cast<DSPConnection*>(outputHead.next->data);
            // A link is removed from its consuming side, so for outputs the call goes to the other
            // unit with this one as its source.
            int r = c->outputUnit()->disconnectFrom(this, c, false);
            if (r != OK) return r;
        }
        return OK;
    }
    DSPConnection* c = nullptr;
    for (LinkedListNode* n = inputHead.next; n != &inputHead; n = n->next) {
        DSPConnection* k = static_cast<DSPConnection*>(n->data);
        if (k->inputUnit() == unit && (!connection || k == connection)) {
            c = k;
            break;
        }
    }
    if (!c) return ERR_DSP_NOT_FOUND;
    c->inputNode.removeNode();
    c->outputNode.removeNode();
    numInputs--;
    unit->numOutputs--;
    FreeOwnIfSingle(unit);
    if (unit->numOutputs == 0) {
        unit->treeLevel = -1;
        // No pass reaches a unit without outputs: a finish waiting for the end of a pass
        // takes effect now.
        if (*unit->pendingFinishedPtr) {
            unit->flags |= DSP_FLAG_FINISHED;
            *unit->pendingFinishedPtr = 0;
        }
    }
    flags &= ~DSP_FLAG_PROCESSED;
    unit->flags &= ~DSP_FLAG_PROCESSED;
    // The connection returns to the pool last, after both lists have let go of it.
    if (system) system->connectionPool.free(c, false);
    return OK;
}

int DSPI::disconnectAll(bool inputs, bool outputs, bool lock) {
    CriticalScope dsp(lock && system ? system->dspLock : nullptr);
    CriticalScope conn(lock && system ? system->connectionLock : nullptr);
    if (inputs) {
        while (numInputs > 0) {
            DSPConnection* c = static_cast<DSPConnection*>(inputHead.next->data);
            int r = disconnectFrom(c->inputUnit(), c, false);
            if (r != OK) return r;
        }
    }
    if (outputs) {
        while (numOutputs > 0) {
            DSPConnection* c = static_cast<DSPConnection*>(outputHead.next->data);
            int r = c->outputUnit()->disconnectFrom(this, c, false);
            if (r != OK) return r;
        }
    }
    return OK;
}

// A unit with exactly one input and one output is bridged: A -> this -> B becomes A -> B. In other
// cases the neighbours are just cut off, as there is no single pair to join.
int DSPI::remove(bool lock) {
    CriticalScope dsp(lock && system ? system->dspLock : nullptr);
    CriticalScope conn(lock && system ? system->connectionLock : nullptr);
    int r = OK;
    if (numInputs == 1 && numOutputs == 1) {
        flags &= ~DSP_FLAG_ACTIVE;
        DSPConnection* in = static_cast<DSPConnection*>(inputHead.next->data);
        DSPConnection* out = static_cast<DSPConnection*>(outputHead.next->data);
        // Both neighbours are fetched before the disconnect, which gives the connections back to
        // the pool.
        DSPI* input = in->inputUnit();
        DSPI* output = out->outputUnit();
        r = disconnectAll(true, true, false);
        // No cycle check is needed, since the path from input to output existed already through
        // this unit.
        if (r == OK) r = output->addInput(input, false, nullptr, false);
    } else {
        r = disconnectAll(true, true, false);
    }
    flags &= ~DSP_FLAG_USEDADDDSP;
    return r;
}

// Places `unit` between this unit and its input at inputIndex, so old -> this becomes old -> unit
// -> this. An index out of range, such as -1, just adds the unit as a further input. The returned
// connection is the one from the unit to this.
int DSPI::insertInput(DSPI* unit, int inputIndex, DSPConnection** connection, bool lock) {
    if (!unit) return ERR_INVALID_PARAM;
    CriticalScope dsp(lock && system ? system->dspLock : nullptr);
    CriticalScope conn(lock && system ? system->connectionLock : nullptr);
    // The unit leaves its former place first; if it was put there by the add-DSP path, remove
    // joins its old neighbours again. The index is therefore applied to the inputs as they stand
    // afterwards.
    int r = (unit->flags & DSP_FLAG_USEDADDDSP) ? unit->remove(false) : unit->disconnectAll(true, true, false);
    if (r != OK) return r;
    DSPI* old = nullptr;
    if (inputIndex >= 0 && inputIndex < numInputs) {
        DSPConnection* c = nullptr;
        NthConnection(&inputHead, numInputs, inputIndex, &c);
        old = c->inputUnit();
        r = disconnectFrom(old, c, false);
        if (r != OK) return r;
    }
    r = addInput(unit, false, connection, false);
    if (r != OK) return r;
    if (old) r = unit->addInput(old, false, nullptr, false);
    return r;
}

// The connection is allocated at once so that the caller can have its pointer before the link
// exists. The link itself is made when the request runs, through the system's queue.
int DSPI::addInputQueued(DSPI* input, bool checkCycle, DSPConnection** connection) {
    if (!system) return ERR_UNINITIALISED;
    if (!input) return ERR_INVALID_PARAM;
    DSPConnection* c = nullptr;
    {
        CriticalScope conn(system->connectionLock);
        int r = system->connectionPool.alloc(&c, false);
        if (r != OK) return r;
        c->reset();
    }
    if (connection) *connection = c;
    return system->queueRequest(checkCycle ? 1 : 0, this, input, c, 0);
}

int DSPI::disconnectFromQueued(DSPI* unit) {
    if (!system) return ERR_UNINITIALISED;
    (unit ? unit : this)->flags |= DSP_FLAG_DISCONNECT_PENDING;
    return system->queueRequest(2, this, unit, nullptr, 0);
}

int DSPI::disconnectAllQueued(bool inputs, bool outputs) {
    if (!system) return ERR_UNINITIALISED;
    // Request kinds: 5 cuts both sides, 3 the inputs and 4 the outputs.
    int kind = inputs && outputs ? 5 : inputs ? 3 : 4;
    if (outputs) flags |= DSP_FLAG_DISCONNECT_PENDING;
    return system->queueRequest(kind, this, nullptr, nullptr, 0);
}

// Prepares the unit and everything feeding it for the next pass. Pending finishes take effect
// here, between passes, so a unit is not stopped halfway through one.
void DSPI::clearProcessed() {
    flags &= ~DSP_FLAG_PROCESSED;
    if (*pendingFinishedPtr) {
        flags |= DSP_FLAG_FINISHED;
        *pendingFinishedPtr = 0;
    }
    for (LinkedListNode* n = inputHead.next; n != &inputHead; n = n->next)
        static_cast<DSPConnection*>(n->data)->inputUnit()->clearProcessed();
}

int DSPI::startHistory(unsigned length) {
    if (!system) return ERR_UNINITIALISED;
    CriticalScope lock(system->dspLock);
    // Asking again for the same length keeps the recorded samples and the write position.
    if (history && historyLength == length) return OK;
    if (history) WAVR_FREE(history);
    int ch = system->outputChannels > system->maxInputChannels ? system->outputChannels : system->maxInputChannels;
    history = static_cast<float*>(WAVR_CALLOC((size_t)length * ch * sizeof(float)));
    // After a failed allocation the length is zero, so it agrees with the null buffer; the earlier
    // history is already gone.
    historyLength = history ? length : 0;
    historyPosition = 0;
    return history ? OK : ERR_MEMORY;
}

// Returns the live buffer, not a copy. It is valid until the history is stopped, restarted with
// another length or the unit is released.
int DSPI::getHistory(float** buffer, unsigned* writePosition, unsigned* length) const {
    if (buffer) *buffer = history;
    if (writePosition) *writePosition = historyPosition;
    if (length) *length = historyLength;
    return OK;
}

int DSPI::stopHistory() {
    CriticalScope lock(system ? system->dspLock : nullptr);
    if (history) WAVR_FREE(history);
    history = nullptr;
    historyLength = 0;
    return OK;
}

}  // namespace WAVR
