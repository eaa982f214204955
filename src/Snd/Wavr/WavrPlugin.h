// The plug-in factory of a system: the registered codecs, DSP units and outputs, and the
// creation of instances from their descriptions.
#pragma once
#include "Snd/Wavr/WavrConverter.h"
#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

class Codec;
class DSPI;
class Output;
class SystemI;
struct CodecDescription;
struct DspDescription;
struct OutputDescription;

enum PluginKind : int { PLUGIN_OUTPUT = 0, PLUGIN_CODEC = 1, PLUGIN_DSP = 2 };

class PluginFactory {
public:
    PluginFactory();
    int setSystem(SystemI* system) {
        mSystem = system;
        return OK;
    }
    int setPluginPath(const char* path);
    const char* pluginPath() const { return mPath; }
    int registerCodec(const CodecDescription* d, int* kind, int* position);
    int registerDSP(const DspDescription* d, int* kind, int* position);
    int registerOutput(const OutputDescription* d, int* kind, int* position);
    int getNumCodecs(int* count) const;
    int getNumDSPs(int* count) const;
    int getNumOutputs(int* count) const;
    int getCodec(int position, CodecDescription** out) const;
    int getDSP(int position, DspDescription** out) const;
    int getOutput(int position, OutputDescription** out) const;
    int unregister(int kind, int position);
    int release();
    int createCodec(const CodecDescription* d, Codec** out);
    int createDSP(const DspDescription* d, DSPI** inOut);
    int createOutput(const OutputDescription* d, Output** out);
    // Registers the library's own plug-ins in their fixed order.
    int registerBuiltins(int* wavCodecPosition);
    // Converters of compressed WAV data, one per format tag (a later one for a tag replaces
    // the earlier): 37 for a description without its calls, 42 past CONVERTER_MAX tags.
    int registerConverter(const ConverterDescription* d);
    // The converter of a format tag, or null.
    const ConverterDescription* findConverter(uint16_t formatTag) const;

private:
    char mPath[256] = {};
    LinkedListNode mCodecs;
    LinkedListNode mDSPs;
    LinkedListNode mOutputs;
    ConverterDescription mConverters[CONVERTER_MAX] = {};
    int mConverterCount = 0;
    SystemI* mSystem = nullptr;
};

// Descriptions of the built-in plug-ins.
const CodecDescription* WavrCodecTagDescription();
const CodecDescription* WavrCodecWavDescription();
const CodecDescription* WavrCodecRawDescription();
const OutputDescription* WavrOutputNoSoundDescription();
const OutputDescription* WavrOutputNoSoundNRTDescription();
const OutputDescription* WavrOutputWavWriterDescription();
const OutputDescription* WavrOutputOpenALDescription();
const OutputDescription* WavrOutputWinMMDescription();
const OutputDescription* WavrOutputAsioDescription();
const OutputDescription* WavrOutputWasapiDescription();
const OutputDescription* WavrOutputDSoundDescription();
// The device outputs, registered together in their fixed order.
int WavrRegisterDeviceOutputs(PluginFactory* factory);
// The sixteen effect units, in their fixed order.
int WavrRegisterEffectUnits(PluginFactory* factory);

}  // namespace WAVR
