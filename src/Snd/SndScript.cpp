// Sound scripts: compiled programs of a small stack machine that play other sounds, wait,
// draw random numbers, read and write sound variables, start and stop music and fade
// categories and the environment. Script files are downloaded content: every operand is
// kept in range and no instruction reads outside its code.
#include <cstring>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Str.h"
#include "Snd/SndInternal.h"

// Runs sound scripts that can pause and resume. SndScriptLoad turns two chunks of a script file
// into strings and code; SndScriptCreateContext gives one running instance its own stack, locals
// and play description. SndScriptRun then executes from the stored pc until the script waits or
// halts, and has to be called again after the time it returns. Setting instructions collect pan,
// volume, envelopes and so on in the description; instruction 13 plays a sound with them and
// resets the flags and envelopes. The started sounds and the music belong to the context and are
// closed with it.
enum : u32 {
    SCRIPT_STACK = 32,
    SCRIPT_LOCALS = 32,
    // The length table and the switch in SndScriptRun both cover exactly this many instructions;
    // all three must change together.
    SCRIPT_OPCODES = 48,
    SCRIPT_BUDGET = 499,  // the 499th instruction of a run halts
    SCRIPT_HALT = 10,
};

// Instruction lengths in bytes, operands included.
static const u8 s_length[SCRIPT_OPCODES] = {
    2, 2, 5, 1, 1, 1, 1, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};

namespace {

// The loaded program, which several contexts can share through its handle. Nothing in it changes
// after SndScriptLoad; what a run alters lives in ScriptContext.
struct ScriptCode : HandleObject {
    Array<u8> code;
    wchar* text = nullptr;
    // Pointers into text, not copies: they are good only as long as that block lives.
    Array<const wchar*> strings;
    // Stays empty when the script was named by a file id; Resolve then uses the strings as they
    // are.
    wchar dir[SND_NAME_CHARS] = {};

    ~ScriptCode() override {
        MemFree(text);
        code.FreeStorage();
        strings.FreeStorage();
    }
};

struct ScriptContext : HandleObject {
    // Held for the context's whole life, since it keeps the object behind the raw code pointer
    // alive.
    HSndScriptCode codeHandle = nullptr;
    ScriptCode* code = nullptr;
    SndPlayDesc desc;
    Array<HSound> children;
    HMusic music = nullptr;
    // Set by instruction 29 and cleared by SndScriptTakeZoneMark, so that each request is reported
    // once.
    u32 zoneMark = 0;
    u32 zonePreset = 0;
    // The flags each new play starts from; ResetPlayFlags puts them back after instruction 13.
    u32 baseFlags = 0;
    u32 mode3d = 3;  // not resolved yet
    i32 pc = 0;      // -1: halted
    u32 depth = 0;
    i32 stack[SCRIPT_STACK] = {};
    i32 locals[SCRIPT_LOCALS] = {};
    SndValueTable values;

    ~ScriptContext() override {
        CloseChildren();
        HandleCloseSafe(codeHandle);
        SndPlayDescFree(&desc);
        children.FreeStorage();
        values.Clear();
    }

    void CloseChildren() {
        for (u32 i = 0; i < children.count; i++) HandleClose(children.data[i]);
        children.Truncate(0);
        if (music) HandleClose(music);
        music = nullptr;
    }

    void Push(i32 v) {
        // A push on a full stack is dropped, so a runaway script cannot write past the array.
        if (depth >= SCRIPT_STACK) return;
        stack[depth++] = v;
    }
    // With nothing on the stack the value of slot 0 is returned and depth stays 0, so it never
    // wraps below zero.
    i32 Pop() { return depth ? stack[--depth] : stack[0]; }
    // Storing through this on an empty stack changes slot 0 but does not make it count as pushed.
    i32& Top() { return depth ? stack[depth - 1] : stack[0]; }
    bool HasChildren() const { return children.count || music; }
};

ScriptContext* ContextOf(HSndScriptContext h) {
    return static_cast<ScriptContext*>(HandleGetObject(h, HandleKey("sctx")));
}

// A value that must lie in a range and does not yields the range's lower bound.
i32 InRange(i32 v, i32 lo, i32 hi) { return v < lo || v > hi ? lo : v; }
// The lower bound also replaces values that are too high: a volume of 150 percent becomes 0.0, not
// 1.0.
float InRangeF(float v, float lo, float hi) { return v < lo || v > hi ? lo : v; }

// The name of string index i: the string itself, or joined to the script's folder.
bool Resolve(ScriptContext* c, i32 index, wchar* out) {
    // On a bad index out is left unwritten, so callers must look at the result before using the
    // name.
    if (index < 0 || (u32)index >= c->code->strings.count) return false;
    const wchar* s = c->code->strings.data[index];
    if (c->code->dir[0])
        PathJoin(out, c->code->dir, s, SND_NAME_CHARS);
    else
        StrCopyW(out, s, SND_NAME_CHARS);
    return true;
}

void RequestMusic(ScriptContext* c, const wchar* name) {
    // A context holds one piece of music at most; the old handle is closed before the new one
    // overwrites it.
    if (c->music) HandleClose(c->music);
    c->music = SndMusicRequest(name, &c->desc);
}

// Gets the description ready for the next play. Only flags and envelopes go back; fields such as
// range and classId keep their last values.
void ResetPlayFlags(ScriptContext* c) {
    c->desc.flags = c->baseFlags;
    for (SndEnvelope& e : c->desc.envelopes) {
        e.points.Truncate(0);
        e.index = 0;
        e.elapsed = 0;
    }
}

// An envelope point: a point earlier than the last is ignored; a first point at a time
// other than 0 is preceded by the same value at time 0.
void AddPoint(SndEnvelope* e, SndEnvelopePoint p) {
    // Keeps the times in rising order. An equal time is accepted, which makes the value jump at
    // that moment.
    if (e->points.count && p.time < e->points.data[e->points.count - 1].time) return;
    if (!e->points.count && p.time) {
        SndEnvelopePoint first = p;
        first.time = 0;
        e->points.Add(first);
    }
    e->points.Add(p);
}

// Takes the bounds in either order. The unsigned arithmetic also holds for the widest span: for 5
// and -3, lo is -3 and span 8, and an offset of 4 wraps round to 1.
u32 Random(i32 a, i32 b) {
    i32 lo = a < b ? a : b, hi = a < b ? b : a;
    u32 span = (u32)hi - (u32)lo;
    return (u32)lo + SndGetRandom()->Range(0, span);
}

}  // namespace

// ---- loading ----

HSndScriptCode SndScriptLoad(const wchar* name, HRiff riff) {
    ScriptCode* s = new (MemAlloc(sizeof(ScriptCode), MEM_FLAG_ZERO, "SndScript", 150)) ScriptCode();
    s->code.growStep = 256;
    u32 size = 0;
    const u8* strings = (const u8*)RiffLockChunk(riff, 1, &size);
    u32 chars = size / 2;
    // The extra character holds the closing 0, so a file without strings still gives a valid empty
    // text.
    s->text = (wchar*)MemAlloc((chars + 1) * (u32)sizeof(wchar), 0, "SndScript", 155);
    if (chars) memcpy(s->text, strings, chars * sizeof(wchar));
    s->text[chars] = 0;
    if (strings) RiffUnlockChunk(riff, 1);
    // The strings are numbered in order; the last one runs to the final 0.
    for (u32 i = 0; i < chars; i++) {
        // The inner loop stops on the closing 0 and the outer step passes it. Two zeros in a row
        // therefore give an empty string with an index of its own, and later numbers stay right.
        s->strings.Add(s->text + i);
        while (i < chars && s->text[i]) i++;
    }
    const u8* code = (const u8*)RiffLockChunk(riff, 2, &size);
    if (size) {
        s->code.GrowCount(size, false);
        memcpy(s->code.data, code, size);
    }
    if (code) RiffUnlockChunk(riff, 2);
    // Code that runs off its end lands on this halt.
    s->code.Add((u8)SCRIPT_HALT);
    if (!FileNameToId(name)) PathGetDir(s->dir, name, SND_NAME_CHARS);
    return HandleCreate(s, "HSndScriptCode", HandleKey("scod"), nullptr, nullptr);
}

HSndScriptContext SndScriptCreateContext(HSndScriptCode code, const float position[3], float range, u32 flags) {
    ScriptContext* c = new (MemAlloc(sizeof(ScriptContext), MEM_FLAG_ZERO, "SndScript", 180)) ScriptContext();
    // A reference of its own, so the caller may close its handle while the context runs.
    c->codeHandle = HandleDuplicate(code);
    c->code = static_cast<ScriptCode*>(HandleGetObject(code, HandleKey("scod")));
    SndPlayDescInit(&c->desc);
    // Only these bits of the caller's flags get through, and bit 0 is set in any case.
    c->desc.flags = (flags & 0x8001A000u) | 1;
    c->desc.range = range;
    memcpy(c->desc.position, position, sizeof c->desc.position);
    c->baseFlags = c->desc.flags;
    c->children.growStep = 64;
    c->values.Init();
    return HandleCreate(c, "HSndScriptContext", HandleKey("sctx"), nullptr, nullptr);
}

// ---- running ----

u32 SndScriptRun(HSndScriptContext h) {
    ScriptContext* c = ContextOf(h);
    // Walks backwards because RemoveAt shifts the entries behind i. Ended children go first, so
    // instruction 27 and the final result see only live ones.
    for (u32 i = c->children.count; i-- > 0;) {
        if (!SndIsActive(c->children.data[i])) {
            HandleClose(c->children.data[i]);
            c->children.RemoveAt(i);
        }
    }
    if (c->music && !SndMusicIsAlive(c->music)) {
        HandleClose(c->music);
        c->music = nullptr;
    }
    const u8* code = c->code->code.data;
    const u32 size = c->code->code.count;
    SndPlayDesc* d = &c->desc;
    u32 result = 0;
    bool waiting = false;
    // The count starts again with each run, so a script that waits regularly can go on without
    // limit.
    for (u32 executed = 0; c->pc >= 0 && !waiting; executed++) {
        u32 pc = (u32)c->pc;
        // The order matters: pc is tested before the code byte is read, and the byte before it
        // indexes the length table. Jump targets need no test of their own, as they pass through
        // here on the next turn.
        if (executed + 1 >= SCRIPT_BUDGET || pc >= size || code[pc] >= SCRIPT_OPCODES || pc + s_length[code[pc]] > size) {
            c->pc = -1;
            break;
        }
        u32 op = code[pc];
        u32 next = pc + s_length[op];
        const u8* operand = code + pc + 1;  // inside the code: the length was checked
        // An absolute offset from the start of the code, low byte first: bytes 0x34 0x12 jump to
        // 4660.
        auto jump = [operand] { return (u32)operand[0] | (u32)operand[1] << 8; };
        switch (op) {
            case 0: c->Push(c->locals[operand[0] < SCRIPT_LOCALS ? operand[0] : 0]); break;
            // The value stays on the stack, so one result can be stored and used again.
            case 1: c->locals[operand[0] < SCRIPT_LOCALS ? operand[0] : 0] = c->Top(); break;
            case 2: c->Push((i32)((u32)operand[0] | (u32)operand[1] << 8 | (u32)operand[2] << 16 | (u32)operand[3] << 24)); break;
            case 3: c->Pop(); break;
            // The top is the right-hand operand here and in the instructions below. Adding as
            // unsigned makes an overflow wrap, where signed overflow would be undefined.
            case 4: { i32 b = c->Pop(); c->Top() = (i32)((u32)c->Top() + (u32)b); break; }
            case 5: { i32 b = c->Pop(); c->Top() = (i32)((u32)c->Top() - (u32)b); break; }
            case 6: { i32 b = c->Pop(); c->Top() = c->Top() < b; break; }
            case 7: if (c->Pop() == 0) next = jump(); break;
            case 8: if (c->Pop() != 0) next = jump(); break;
            case 9: next = jump(); break;
            case 10: c->pc = -1; continue;
            case 11: {
                i32 ms = c->Pop();
                // A wait outside 1 to 300000 ms halts the script; the 1 returned asks for one more
                // run, which then reports the halted state.
                if (ms < 1 || ms > 300000) {
                    c->pc = -1;
                    result = 1;
                } else {
                    // Stored before leaving, so the next run resumes after the wait and does not
                    // repeat it.
                    c->pc = (i32)next;
                    result = (u32)ms;
                }
                waiting = true;
                continue;
            }
            case 12: { i32 b = c->Pop(), a = c->Pop(); c->Push((i32)Random(a, b)); break; }
            case 13: {
                i32 index = c->Pop();
                wchar name[SND_NAME_CHARS];
                if (Resolve(c, index, name)) {
                    if ((d->flags & SND_CATEGORY_MASK) == SND_CATEGORY_MUSIC) {
                        SndMusicSetValues(0, 0, 0);
                        d->flags |= SND_MUSIC_FILE;
                        RequestMusic(c, name);
                    } else {
                        if (c->mode3d == 3) {
                            u32 classId = (d->flags & SND_CLASS) ? d->classId : SND_DEFAULT_CLASS;
                            c->mode3d = SndGetSoundClass(classId)->mode3d;
                            d->flags |= SndClass3dFlags(c->mode3d);
                        }
                        HSound child = SndCreate(name, d);
                        if (child) c->children.Add(child);
                    }
                }
                // Done even when the name did not resolve, so settings meant for this play do not
                // leak into the next.
                ResetPlayFlags(c);
                break;
            }
            case 14: d->pan = InRangeF((float)c->Pop() * 0.01f, -1.0f, 1.0f); d->flags |= SND_PAN; break;
            // The range check also satisfies the assertion in SndLinearToMillibels. 50 percent
            // becomes 0.5 and then -602.
            case 15: d->volumeOffset = SndLinearToMillibels(InRangeF((float)c->Pop() * 0.01f, 0.0f, 1.0f)); d->flags |= SND_KEEP_OFFSET; break;
            case 16: d->frequency = InRangeF((float)c->Pop() * 0.01f, 0.2f, 2.0f); d->flags |= SND_FREQUENCY; break;
            case 17: {
                i32 m = c->Pop();
                // Modes 1 and 2 are ignored once a pan is set; mode 0 is taken either way.
                if (m >= 0 && m <= 2 && (m == 0 || !(d->flags & SND_PAN))) d->flags |= SndClass3dFlags((u32)m);
                break;
            }
            case 18: c->Pop(); break;
            case 19: {
                i32 duration = c->Pop();
                d->duration = (u32)duration;
                if (duration)
                    d->flags |= SND_TIMED;
                else if (!(c->baseFlags & SND_HANDLELESS))
                    d->flags |= SND_LOOP;
                break;
            }
            case 20: {
                d->flags |= SND_KEEP_OFFSET | SND_ENV_VOLUME;
                SndEnvelopePoint p;
                // The value is on top and the time below it, so scripts push the time first.
                p.mb = InRange(c->Pop(), -10000, 0);
                p.time = (u32)c->Pop();
                AddPoint(&d->envelopes[SND_ENV_VOLUME_INDEX], p);
                break;
            }
            case 21: {
                d->flags |= SND_ENV_PAN | SND_PAN;
                SndEnvelopePoint p;
                p.value = InRangeF((float)c->Pop() * 0.01f, -1.0f, 1.0f);
                p.time = (u32)c->Pop();
                AddPoint(&d->envelopes[SND_ENV_PAN_INDEX], p);
                break;
            }
            case 22: {
                d->flags |= SND_ENV_FREQUENCY | SND_FREQUENCY;
                SndEnvelopePoint p;
                p.value = InRangeF((float)c->Pop() * 0.01f, 0.2f, 2.0f);
                p.time = (u32)c->Pop();
                AddPoint(&d->envelopes[SND_ENV_FREQUENCY_INDEX], p);
                break;
            }
            case 23: d->volumeOffset = InRange(c->Pop(), -10000, 0); d->flags |= SND_KEEP_OFFSET; break;
            case 24: {
                u32 id = (u32)c->Pop();
                d->classId = id;
                // The category is a number spread over several bits, so the old one is cleared
                // before the class's own is merged in.
                d->flags = (d->flags & ~SND_CATEGORY_MASK) | SND_CLASS | (SndGetSoundClass(id)->soundType & SND_CATEGORY_MASK);
                break;
            }
            case 25: c->Push((i32)SndGetVariable(SND_VAR_MUSIC_MODE)); break;
            case 26: {
                i32 index = c->Pop();
                i32 a = c->Pop(), b = c->Pop(), v = c->Pop();
                d->flags = (d->flags & ~SND_CATEGORY_MASK) | SND_CATEGORY_MUSIC;
                SndMusicSetValues(a, b, v);
                wchar name[SND_NAME_CHARS];
                if (Resolve(c, index, name)) RequestMusic(c, name);
                break;
            }
            case 27:
                // Leaves pc on this instruction, so each later run tests again until all children
                // and the music have ended.
                if (c->HasChildren()) {
                    result = 500;
                    waiting = true;
                    continue;
                }
                break;
            case 28: { i32 b = c->Pop(); c->Top() = c->Top() == b; break; }
            case 29: c->zonePreset = (u32)c->Pop(); c->zoneMark = 1; break;
            case 30: c->Push(c->music && SndMusicIsAlive(c->music) ? 1 : 0); break;
            case 31: SndMusicStopAll(); break;
            case 32: SndSetMusicState((u32)c->Pop(), 0); break;
            case 33: c->Push((i32)(d->flags & SND_INTERFACE)); break;
            case 34: c->Push((i32)SndGetVariable(SND_VAR_MUSIC_TRACK)); break;
            // Gives the bit itself, not 0 or 1: bit 3 yields 8. The mask keeps the shift below 32.
            case 35: { i32 b = c->Pop(); c->Push((i32)(SndGetVariable(SND_VAR_MUSIC_TRACK) & (1u << (b & 31)))); break; }
            case 36: d->flags |= SND_METERED; break;
            case 37: SndFireHandler((u32)c->Pop()); break;
            case 38: { i32 fade = c->Pop(); SndStopMusic(fade < 0 ? 0 : (u32)fade); break; }
            case 39: {
                i32 b = c->Pop(), a = c->Pop(), x = c->Pop();
                i32 lo = a < b ? a : b, hi = a < b ? b : a;
                i64 r = (i32)Random(lo, hi);
                // x is the value to avoid. With lo 1, hi 4 and a draw of 3 equal to x, an offset
                // of 2 gives 5, which wraps to 1. If lo equals hi, the single value comes back
                // even when it is x.
                if (r == x) {
                    // Wide arithmetic: the operands may lie anywhere in the 32-bit range.
                    i64 span = (i64)hi - lo - 1;
                    if (span < 1) span = 1;
                    r += 1 + (i64)SndGetRandom()->Range(0, (u32)(span - 1));
                    if (r > hi) r = r + lo - hi - 1;
                }
                c->Push((i32)r);
                break;
            }
            case 40: { i32 b = c->Pop(); c->Top() = c->Top() != b; break; }
            case 41: {
                i32 category = c->Pop(), v = c->Pop(), duration = c->Pop();
                // A category outside 0 to 4 becomes 0; SndFadeCategoryVolume asserts on bad
                // categories and targets.
                SndFadeCategoryVolume((u32)InRange(category, 0, 4), (u32)(duration < 0 ? 0 : duration),
                                      InRangeF((float)v * 0.01f, 0.0f, 1.0f));
                break;
            }
            case 42: {
                i32 v = c->Pop(), duration = c->Pop();
                SndFadeOcclusionCeiling((u32)(duration < 0 ? 0 : duration), InRangeF((float)v * 0.01f, 0.0f, 1.0f));
                break;
            }
            case 43: d->range = (float)c->Pop() * 12.0f; break;
            case 44: { i32 k = c->Pop(), v = c->Pop(); c->values.Set((u32)k, (u32)v); break; }
            case 45: c->Push((i32)c->values.Get((u32)c->Pop())); break;
            case 46: { i32 hash = c->Pop(), v = c->Pop(); SndSetVariable((u32)hash, (u32)v); break; }
            case 47: c->Push((i32)SndGetVariable((u32)c->Pop())); break;
        }
        // A function called by an instruction could halt this context through SndScriptStop; the
        // test keeps that halt from being overwritten.
        if (c->pc >= 0) c->pc = (i32)next;
    }
    if (waiting) return result;
    // Reached only when halted: 100 asks to be run again while children or music remain, 0 says
    // that everything has ended.
    return c->HasChildren() ? 100 : 0;
}

// ---- the owner's calls ----

void SndScriptStop(HSndScriptContext h, u32 fadeMs) {
    ScriptContext* c = ContextOf(h);
    // The fade needs the children's handles, so it comes before CloseChildren. The music's handle
    // is closed without this fade.
    for (u32 i = 0; i < c->children.count; i++) SndStop(c->children.data[i], fadeMs);
    c->CloseChildren();
    c->pc = -1;
}

void SndScriptSetPosition(HSndScriptContext h, const float position[3]) {
    ScriptContext* c = ContextOf(h);
    // Kept in the description as well, so sounds started later begin at the new place.
    memcpy(c->desc.position, position, sizeof c->desc.position);
    for (u32 i = 0; i < c->children.count; i++) SndSetPosition(c->children.data[i], position);
}

void SndScriptSetVolume(HSndScriptContext h, float volume) {
    ScriptContext* c = ContextOf(h);
    // Reaches the children and music held at the time of the call; the volume is not stored in the
    // context.
    for (u32 i = 0; i < c->children.count; i++) SndSetVolume(c->children.data[i], volume);
    if (c->music) SndMusicSetVolume(c->music, volume);
}

float SndScriptGetLevel(HSndScriptContext h) {
    ScriptContext* c = ContextOf(h);
    for (u32 i = 0; i < c->children.count; i++) {
        float level = SndGetLevel(c->children.data[i]);
        // The first level that is not zero wins, not the loudest.
        if (level != 0.0f) return level;
    }
    return 0.0f;
}

// Starts the program from the top. The play description, the zone preset and the script's values
// are kept.
void SndScriptRestart(HSndScriptContext h) {
    ScriptContext* c = ContextOf(h);
    c->CloseChildren();
    c->pc = 0;
    c->depth = 0;
    for (u32 i = 0; i < 8; i++) c->stack[i] = c->locals[i] = 0;
}

void SndScriptSetValue(HSndScriptContext h, u32 key, u32 value) { ContextOf(h)->values.Set(key, value); }

bool SndScriptTakeZoneMark(HSndScriptContext h, u32* preset) {
    ScriptContext* c = ContextOf(h);
    if (!c->zoneMark) return false;
    c->zoneMark = 0;
    *preset = c->zonePreset;
    return true;
}

// Reads the preset without clearing the mark; it is 0 until instruction 29 has run.
bool SndScriptZonePreset(HSndScriptContext h, u32* preset) {
    ScriptContext* c = ContextOf(h);
    *preset = c->zonePreset;
    return true;
}
