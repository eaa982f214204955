// DSP units: the description record, the parameter record, the state handed to callbacks,
// the unit object with its graph edits, the connections between units with their gain
// matrices and ramps, the connection pool, and the generic mixing read.
#pragma once
#include <atomic>
#include <cstdint>

#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

class DSPI;
class SystemI;
struct DspState;

struct DspParameterDesc {
    float min;
    float max;
    float defaultValue;
    char name[16];
    char label[16];
    const char* description;
};

typedef int (*DspCallback)(DspState* state);
typedef int (*DspReadCallback)(DspState* state, float* in, float* out, unsigned length, int inChannels, int outChannels);
typedef int (*DspSetPositionCallback)(DspState* state, unsigned position);
typedef int (*DspSetParamCallback)(DspState* state, int index, float value);
typedef int (*DspGetParamCallback)(DspState* state, int index, float* value, char* valueText);
typedef int (*DspDialogCallback)(DspState* state, void* window, int show);

enum DspUnitKind : int {
    DSP_KIND_FILTER = 0,
    DSP_KIND_CODEC = 4,
    DSP_KIND_SOUNDCARD = 5,
    DSP_KIND_WAVETABLE = 6,
    DSP_KIND_RESAMPLER_INPUT = 7,
};

struct DspDescription {
    char name[32];
    unsigned version;
    int channels;
    DspCallback create;
    DspCallback release;
    DspCallback reset;
    DspReadCallback read;
    DspSetPositionCallback setPosition;
    int numParameters;
    const DspParameterDesc* parameters;
    DspSetParamCallback setParameter;
    DspGetParamCallback getParameter;
    DspDialogCallback configDialog;
    int configWidth;
    int configHeight;
    void* userData;
    LinkedListNode node;  // factory list
    int reserved;
    int type;
    unsigned instanceSize;
    int kind;
    void* module;
    void* foreignPlugin;
    int format;   // sample format of a sound-card unit
    int blockLength;  // a resampler's own block length (0 = the system's)
};

// Handed to every callback; the unit sets itself before each call.
struct DspState {
    DSPI* instance;
    void* pluginData;
    uint32_t speakerMask;
};

enum : uint32_t {
    DSP_FLAG_PROCESSED = 0x1,
    DSP_FLAG_ACTIVE = 0x2,
    DSP_FLAG_BYPASS = 0x4,
    DSP_FLAG_FINISHED = 0x8,
    DSP_FLAG_READING = 0x10,
    DSP_FLAG_USEDADDDSP = 0x20,
    DSP_FLAG_MIXER = 0x40,
    DSP_FLAG_DISCONNECT_PENDING = 0x100,
};

class DSPConnection {
public:
    static constexpr int kMaxLevels = 16;
    static constexpr int kRampLength = 64;

    void init(float* levelStorage, int rows, int columns);
    void reset();
    void copyFrom(const DSPConnection* other);
    void setIdentity();
    int setMix(float mix);
    float getMix() const { return mMix; }
    int setLevels(const float* levels, int count);
    int getLevels(float* levels, int count) const;
    int setPanLevels(float pan, int outChannels, int inChannels, int speakerMode);
    int isIdentity(int rows, int columns) const;
    void mix(float* dest, const float* src, int destChannels, int srcChannels, unsigned length);

    DSPI* inputUnit() const { return mInput; }
    DSPI* outputUnit() const { return mOutput; }
    int rows() const { return mRows; }
    int columns() const { return mColumns; }
    int rampLeft() const { return mRampLeft; }
    bool levelsSet() const { return mLevelsSet; }
    float targetLevel(int r, int c) const { return mTarget[r][c]; }
    float currentLevel(int r, int c) const { return mCurrent[r][c]; }
    void* userData = nullptr;

    LinkedListNode inputNode;   // in the output unit's list of inputs
    LinkedListNode outputNode;  // in the input unit's list of outputs
    LinkedListNode poolNode;    // in the pool's free or used list

private:
    friend class DSPI;
    friend class DSPConnectionPool;
    friend class DSPFilter;
    void startRamp();

    int16_t mRows = 0;
    int16_t mColumns = 0;
    float* mTarget[kMaxLevels] = {};
    float* mCurrent[kMaxLevels] = {};
    float* mIncrement[kMaxLevels] = {};
    DSPI* mInput = nullptr;
    DSPI* mOutput = nullptr;
    int16_t mRampLeft = 0;
    int16_t mLevelsSet = 0;
    float mMix = 1.0f;
};

class DSPConnectionPool {
public:
    static constexpr int kMaxBlocks = 128;
    int init(SystemI* system, int count, int rows, int columns);
    int alloc(DSPConnection** out, bool takeLock);
    int free(DSPConnection* connection, bool takeLock);
    int close();
    int blocksInUse() const { return mBlocks; }

private:
    int addBlock();

    SystemI* mSystem = nullptr;
    int mBlocks = 0;
    DSPConnection* mConnections[kMaxBlocks] = {};
    void* mRaw[kMaxBlocks] = {};
    float* mLevels[kMaxBlocks] = {};
    int mPerBlock = 0;
    int mRows = 0;
    int mColumns = 0;
    LinkedListNode mFree;
    LinkedListNode mUsed;
};

// The unit object.
class DSPI {
public:
    DSPI();
    virtual ~DSPI();

    // Reads a block: see the generic read.
    virtual int read(float* buffer, float** out, unsigned* length, int channels, int* outChannels, int speakerMode);
    virtual int readForOutput(float* buffer, unsigned* length, int channels, int* outChannels, int speakerMode) {
        float* out = buffer;
        return read(buffer, &out, length, channels, outChannels, speakerMode);
    }
    virtual int init(const DspDescription* description);
    // Releases the unit; frees its memory when asked.
    virtual int release(bool freeMemory = true);
    virtual int setPositionInternal(unsigned position) { return OK; }
    virtual int addInputQueuedExtra(DSPI* input) { return OK; }

    int setPosition(unsigned position, bool recursive);
    int reset();
    int setParameter(int index, float value);
    int getParameter(int index, float* value, char* text, int textCapacity);
    int getNumParameters(int* count) const;
    int getParameterInfo(int index, char* name, char* label, char* description, int descriptionCapacity, float* min,
                         float* max) const;
    int showConfigDialog(void* window, bool show);
    int getInfo(char* name, unsigned* version, int* channels, int* configWidth, int* configHeight) const;
    int getType(int* type) const;
    int setDefaults(float frequency, float volume, float pan, int priority);
    int getDefaults(float* frequency, float* volume, float* pan, int* priority) const;
    int setActive(bool active);
    int setBypass(bool bypass);
    int setFinished(bool finished, bool immediately);

    int getNumInputs(int* count, bool lock);
    int getNumOutputs(int* count, bool lock);
    int getInput(int index, DSPI** unit, DSPConnection** connection, bool lock);
    int getOutput(int index, DSPI** unit, DSPConnection** connection, bool lock);
    int addInput(DSPI* input, bool checkCycle, DSPConnection** connection, bool lock, DSPConnection* supplied = nullptr);
    int disconnectFrom(DSPI* unit, DSPConnection* connection, bool lock);
    int disconnectAll(bool inputs, bool outputs, bool lock);
    int remove(bool lock);
    int insertInput(DSPI* unit, int inputIndex, DSPConnection** connection, bool lock);
    int addInputQueued(DSPI* input, bool checkCycle, DSPConnection** connection);
    int disconnectFromQueued(DSPI* unit);
    int disconnectAllQueued(bool inputs, bool outputs);
    int setTreeLevel(int level);
    // Clears the processed marks of this unit and everything below it.
    void clearProcessed();
    int startHistory(unsigned length);
    int getHistory(float** buffer, unsigned* writePosition, unsigned* length) const;
    int stopHistory();

    SystemI* system = nullptr;
    DspState state{};
    LinkedListNode inputHead;
    int numInputs = 0;
    LinkedListNode outputHead;
    int numOutputs = 0;
    void* ownMemory = nullptr;
    float* ownBuffer = nullptr;
    int treeLevel = -1;
    unsigned auxValue = 0;
    DspDescription description{};
    uint32_t flags = 0;
    std::atomic<uint8_t> pendingFinished{0};
    std::atomic<uint8_t>* pendingFinishedPtr = &pendingFinished;
    float* mixBuffer = nullptr;
    float defaultVolume = 1.0f;
    float defaultFrequency = 44100.0f;
    float defaultPan = 0.0f;
    int defaultPriority = 128;
    void* winampPlugin = nullptr;
    void* foreignPlugin = nullptr;
    LinkedListNode systemNode;  // in the system's list of units
    int cachedChannels = 0;
    int lastOutChannels = 0;
    float* history = nullptr;
    unsigned historyPosition = 0;
    unsigned historyLength = 0;
    int historyChannels = 0;

protected:
    bool reaches(DSPI* target);
    int bufferFloats() const;
};

// The generic unit: mixes its inputs through their connections and runs its read callback.
class DSPFilter : public DSPI {
public:
    int read(float* buffer, float** out, unsigned* length, int channels, int* outChannels, int speakerMode) override;
};

// The root of the graph: converts the mix into the output's sample format.
class DSPSoundCard : public DSPFilter {
public:
    int init(const DspDescription* description) override;
    int readForOutput(float* buffer, unsigned* length, int channels, int* outChannels, int speakerMode) override;
    int release(bool freeMemory = true) override;

private:
    void* mConvertMemory = nullptr;
    float* mConvert = nullptr;
};

// Converts between sample formats; one side must be float. 15 for any other pair.
int convertSamples(void* dest, const void* src, int destFormat, int srcFormat, unsigned count, int destStep,
                   int srcStep, float scale);

}  // namespace WAVR
