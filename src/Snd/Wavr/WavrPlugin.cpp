// The plug-in factory.
#include "Snd/Wavr/WavrPlugin.h"

#include <cstring>

#include "Snd/Wavr/WavrChannelSoftware.h"
#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrDsp.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

namespace {
// A registered record: a copy of the description with its list link.
template <class D>
D* RecordAt(LinkedListNode* head, int position) {
    int i = 0;
    // The list is a ring closed by its head, which carries no record. Reaching the head again
    // means that the position is negative or too large, and the result is null.
    for (LinkedListNode* n = head->next; n != head; n = n->next, i++)
        if (i == position) return static_cast<D*>(n->data);
    return nullptr;
}

// A position is only the current place in the list. Unregistering an earlier record moves all
// later ones down by one.
int PositionOf(LinkedListNode* head, LinkedListNode* node) {
    int i = 0;
    for (LinkedListNode* n = head->next; n != head; n = n->next, i++)
        if (n == node) return i;
    return -1;
}

// The plug-in's own data lies after the object.
void* PluginArea(void* object, size_t objectSize) { return static_cast<char*>(object) + objectSize; }
}  // namespace

// Each head has to be made an empty ring before anything is added, because the walks and
// insertions rely on its links.
PluginFactory::PluginFactory() {
    mCodecs.initNode();
    mDSPs.initNode();
    mOutputs.initNode();
}

int PluginFactory::setPluginPath(const char* path) {
    // A path of up to 255 characters is accepted, which leaves room for the terminator.
    if (!path || WavrStrLen(path) >= 256) return ERR_INVALID_PARAM;
    WavrStrNCpy(mPath, path, 256);
    return OK;
}

int PluginFactory::registerCodec(const CodecDescription* d, int* kind, int* position) {
    if (!d) return ERR_INVALID_PARAM;
    CodecDescription* r = static_cast<CodecDescription*>(WAVR_CALLOC(sizeof(CodecDescription)));
    if (!r) return ERR_MEMORY;
    *r = *d;
    // The assignment also copied the caller's link, so the node is set up afresh. Its data pointer
    // leads back to the record, which RecordAt and unregister depend on. Adding before the head of
    // a ring appends at the end, so positions follow the order of registration.
    r->node.initNode();
    r->node.data = r;
    r->node.addBefore(&mCodecs);
    if (kind) *kind = PLUGIN_CODEC;
    if (position) *position = PositionOf(&mCodecs, &r->node);
    return OK;
}

int PluginFactory::registerConverter(const ConverterDescription* d) {
    if (!d || !d->suggest || !d->open || !d->size || !d->convert || !d->reset || !d->close) return ERR_INVALID_PARAM;
    int at = 0;
    while (at < mConverterCount && mConverters[at].formatTag != d->formatTag) at++;
    if (at == CONVERTER_MAX) return ERR_MEMORY;
    mConverters[at] = *d;
    if (at == mConverterCount) mConverterCount++;
    return OK;
}

// The result points into the factory's own table, so registering the same tag again changes what
// it shows.
const ConverterDescription* PluginFactory::findConverter(uint16_t formatTag) const {
    for (int i = 0; i < mConverterCount; i++)
        if (mConverters[i].formatTag == formatTag) return &mConverters[i];
    return nullptr;
}

int PluginFactory::registerDSP(const DspDescription* d, int* kind, int* position) {
    if (!d) return ERR_INVALID_PARAM;
    DspDescription* r = static_cast<DspDescription*>(WAVR_CALLOC(sizeof(DspDescription)));
    if (!r) return ERR_MEMORY;
    *r = *d;
    memcpy(r->name, d->name, sizeof r->name);
    // Limits the name to 31 characters, even if the plug-in filled the field without a terminator.
    r->name[31] = 0;
    r->node.initNode();
    r->node.data = r;
    r->node.addBefore(&mDSPs);
    if (kind) *kind = PLUGIN_DSP;
    if (position) *position = PositionOf(&mDSPs, &r->node);
    return OK;
}

int PluginFactory::registerOutput(const OutputDescription* d, int* kind, int* position) {
    if (!d) return ERR_INVALID_PARAM;
    OutputDescription* r = static_cast<OutputDescription*>(WAVR_CALLOC(sizeof(OutputDescription)));
    if (!r) return ERR_MEMORY;
    *r = *d;
    r->node.initNode();
    r->node.data = r;
    r->node.addBefore(&mOutputs);
    if (kind) *kind = PLUGIN_OUTPUT;
    if (position) *position = PositionOf(&mOutputs, &r->node);
    return OK;
}

int PluginFactory::getNumCodecs(int* count) const {
    if (!count) return ERR_INVALID_PARAM;
    *count = mCodecs.count();
    return OK;
}

int PluginFactory::getNumDSPs(int* count) const {
    if (!count) return ERR_INVALID_PARAM;
    *count = mDSPs.count();
    return OK;
}

int PluginFactory::getNumOutputs(int* count) const {
    if (!count) return ERR_INVALID_PARAM;
    *count = mOutputs.count();
    return OK;
}

// Gives out the registered record itself, not a copy, so the pointer is good only until that
// record is unregistered. A position outside the list sets the result to null and returns
// ERR_PLUGIN_MISSING.
int PluginFactory::getCodec(int position, CodecDescription** out) const {
    if (!out) return ERR_INVALID_PARAM;
    *out = RecordAt<CodecDescription>(const_cast<LinkedListNode*>(&mCodecs), position);
    return *out ? OK : ERR_PLUGIN_MISSING;
}

int PluginFactory::getDSP(int position, DspDescription** out) const {
    if (!out) return ERR_INVALID_PARAM;
    *out = RecordAt<DspDescription>(const_cast<LinkedListNode*>(&mDSPs), position);
    return *out ? OK : ERR_PLUGIN_MISSING;
}

int PluginFactory::getOutput(int position, OutputDescription** out) const {
    if (!out) return ERR_INVALID_PARAM;
    *out = RecordAt<OutputDescription>(const_cast<LinkedListNode*>(&mOutputs), position);
    return *out ? OK : ERR_PLUGIN_MISSING;
}

// Looks up the record by kind and position, frees the library it came from if it has one, then
// unlinks and frees the record.
int PluginFactory::unregister(int kind, int position) {
    LinkedListNode* node = nullptr;
    void* module = nullptr;
    if (kind == PLUGIN_CODEC) {
        CodecDescription* d = nullptr;
        int r = getCodec(position, &d);
        if (r != OK) return r;
        node = &d->node;
        module = d->module;
    } else if (kind == PLUGIN_DSP) {
        DspDescription* d = nullptr;
        int r = getDSP(position, &d);
        if (r != OK) return r;
        node = &d->node;
        module = d->module;
    } else if (kind == PLUGIN_OUTPUT) {
        OutputDescription* d = nullptr;
        int r = getOutput(position, &d);
        if (r != OK) return r;
        node = &d->node;
        module = d->module;
    } else {
        return ERR_INVALID_PARAM;
    }
    if (module) WavrOsLibraryFree(module);
    // The node lies inside the record, so the pointer is fetched and the node unlinked before the
    // memory is freed.
    void* record = node->data;
    node->removeNode();
    WAVR_FREE(record);
    return OK;
}

// Removes the first record of each list until the list is empty, which also frees the libraries,
// and then deletes the factory itself. The object must not be used after this call.
int PluginFactory::release() {
    while (!mCodecs.isEmpty()) unregister(PLUGIN_CODEC, 0);
    while (!mDSPs.isEmpty()) unregister(PLUGIN_DSP, 0);
    while (!mOutputs.isEmpty()) unregister(PLUGIN_OUTPUT, 0);
    WavrDelete(this);
    return OK;
}

int PluginFactory::createCodec(const CodecDescription* d, Codec** out) {
    if (!d || !out) return ERR_INVALID_PARAM;
    // The object and the plug-in's own data share one allocation, with instanceSize bytes behind
    // the object.
    Codec* c = WAVR_NEW_EXTRA(Codec, d->instanceSize);
    if (!c) return ERR_MEMORY;
    // The codec works from its own copy of the description. The copied link still refers to the
    // factory's list, so it is reset.
    c->description = *d;
    c->description.node.initNode();
    if (!c->description.getWaveFormat) c->description.getWaveFormat = Codec::DefaultGetWaveFormat;
    c->state.pluginData = PluginArea(c, sizeof(Codec));
    c->state.owner = c;
    c->system = mSystem;
    *out = c;
    return OK;
}

// With a null *inOut a unit of the class for d->kind is allocated; otherwise the given unit is
// initialised again and keeps its plug-in data area. *inOut is written only on success.
int PluginFactory::createDSP(const DspDescription* d, DSPI** inOut) {
    if (!d || !inOut) return ERR_INVALID_PARAM;
    DSPI* unit = *inOut;
    bool made = false;
    if (!unit) {
        switch (d->kind) {
        case DSP_KIND_FILTER: unit = WAVR_NEW_EXTRA(DSPFilter, d->instanceSize); break;
        case DSP_KIND_CODEC:
        case DSP_KIND_RESAMPLER_INPUT: unit = WAVR_NEW_EXTRA(DSPResampler, d->instanceSize); break;
        case DSP_KIND_SOUNDCARD: unit = WAVR_NEW_EXTRA(DSPSoundCard, d->instanceSize); break;
        case DSP_KIND_WAVETABLE: unit = WAVR_NEW_EXTRA(DSPWaveTable, d->instanceSize); break;
        case 1:
        case 2:
        case 3: return ERR_FORMAT;
        default: return ERR_INVALID_PARAM;
        }
        if (!unit) return ERR_MEMORY;
        made = true;
        // The size has to belong to the class allocated above, or the plug-in data would overlap
        // the object. The last case covers both kinds that use DSPResampler.
        size_t objectSize = d->kind == DSP_KIND_FILTER      ? sizeof(DSPFilter)
                            : d->kind == DSP_KIND_SOUNDCARD ? sizeof(DSPSoundCard)
                            : d->kind == DSP_KIND_WAVETABLE ? sizeof(DSPWaveTable)
                                                            : sizeof(DSPResampler);
        unit->state.pluginData = d->instanceSize ? PluginArea(unit, objectSize) : nullptr;
    }
    unit->system = mSystem;
    int r = unit->init(d);
    if (r == OK && d->foreignPlugin) {
        if (!memcmp(d->foreignPlugin, "VstP", 4)) unit->foreignPlugin = d->foreignPlugin;
        if (!WavrStrNCmp(d->name, "WINAMP", 6)) unit->winampPlugin = d->foreignPlugin;
    }
    if (r == OK && d->create) {
        // The create callback receives only the state, so the way back to the unit must be in
        // place before the call.
        unit->state.instance = unit;
        r = d->create(&unit->state);
    }
    if (r != OK) {
        // Only a unit made here is released on failure; one passed in stays with the caller. The
        // release callback is cleared first so that the plug-in is not asked to tear down an
        // instance it did not finish creating.
        if (made) {
            unit->description.release = nullptr;
            unit->release(true);
        }
        return r;
    }
    *inOut = unit;
    return OK;
}

int PluginFactory::createOutput(const OutputDescription* d, Output** out) {
    if (!d || !out) return ERR_INVALID_PARAM;
    Output* o;
    size_t objectSize;
    // The polling flag chooses the class, and objectSize must match that choice because the
    // plug-in data begins right after the object.
    if (d->polling) {
        o = WAVR_NEW_EXTRA(OutputPolled, d->instanceSize);
        objectSize = sizeof(OutputPolled);
    } else {
        o = WAVR_NEW_EXTRA(Output, d->instanceSize);
        objectSize = sizeof(Output);
    }
    if (!o) return ERR_MEMORY;
    o->description = *d;
    o->description.node.initNode();
    o->state.pluginData = d->instanceSize ? PluginArea(o, objectSize) : nullptr;
    // The function through which an output pulls mixed samples, as the WAV writer does in its
    // Update.
    o->state.readFromMixer = Output::ReadFromMixer;
    o->state.owner = o;
    o->system = mSystem;
    *out = o;
    return OK;
}

// Registers in a fixed order, which sets the positions, and stops at the first error while keeping
// what is already registered. The tag codec goes in before the WAV codec, so the position reported
// for the latter is at least 1. It is not written if an earlier step fails.
int PluginFactory::registerBuiltins(int* wavCodecPosition) {
    int r = WavrRegisterDeviceOutputs(this);
    if (r == OK) r = registerOutput(WavrOutputWavWriterDescription(), nullptr, nullptr);
    if (r == OK) r = registerOutput(WavrOutputNoSoundDescription(), nullptr, nullptr);
    if (r == OK) r = registerOutput(WavrOutputNoSoundNRTDescription(), nullptr, nullptr);
    if (r == OK) r = registerCodec(WavrCodecTagDescription(), nullptr, nullptr);
    if (r == OK) r = registerCodec(WavrCodecWavDescription(), nullptr, wavCodecPosition);
    if (r == OK) r = registerCodec(WavrCodecRawDescription(), nullptr, nullptr);
    if (r == OK) r = WavrRegisterEffectUnits(this);
    if (r == OK) r = registerCodec(WavrCodecUserDescription(), nullptr, nullptr);
    return r;
}

}  // namespace WAVR
