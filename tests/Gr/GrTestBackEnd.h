// A recording back end for the graphics core's tests: it keeps every stream it is handed,
// answers the enumeration and window records from its settings, and returns the results a
// test scripts per opcode.
#pragma once
#include <string.h>

#include <functional>
#include <map>
#include <vector>

#include "Gr/GrDdi.h"

struct GrTestRecord {
    u32 deviceId;
    u32 buffer;  // the device buffer the stream came from, or 3 for a direct record
    std::vector<u32> words;  // the whole record, header included

    u32 op() const { return words[1]; }
    u32 size() const { return words[0]; }
    template <class T>
    const T* as() const { return (const T*)words.data(); }
    // A 64-bit pointer field starting at the word index.
    template <class P>
    P ptr(size_t word) const {
        P p;
        memcpy(&p, &words[word], sizeof p);
        return p;
    }
};

struct GrTestCall {
    u32 deviceId;
    std::vector<GrTestRecord> records;
};

class GrTestBackEnd {
public:
    // Installs the recorder as the entry point of a back-end kind (2 or 3).
    explicit GrTestBackEnd(u32 kind = GR_BACKEND_DX9);
    ~GrTestBackEnd();

    std::vector<GrTestCall> calls;
    // Results by opcode (default 0); a record whose opcode is listed answers that result.
    std::map<u32, u32> results;
    // Adapter 0's answers.
    u32 adapterFlags = GR_CAPS_VERTEX_SHADERS;
    u32 videoMemory = 64u << 20;
    u32 adapterCount = 1;
    void* window = (void*)0x1234;
    // Run for every record as it executes (inside the flush).
    std::function<void(u32 deviceId, const DdiCommand* record)> onRecord;

    // Every record handed over since the last Clear, in order.
    std::vector<GrTestRecord> All() const;
    std::vector<GrTestRecord> Ops(u32 opcode) const;
    void Clear() { calls.clear(); }

    static u32 Entry(u32 deviceId, u32 byteCount, const DdiCommand* records);

private:
    u32 kind_;
};
