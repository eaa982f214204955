// The Direct3D 9 shader cache.
#include "Dx9/Dx9ShaderCache.h"

#include <string.h>

#include <algorithm>
#include <list>
#include <map>
#include <string>
#include <unordered_map>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Dx9/Dx9ShaderGen.h"

namespace {

// Turns vertex and pixel programs into Direct3D 9 shader objects and hands each back with its
// sorted list of constant bindings. Programs are added from blobs, shared by content under a
// reference count and addressed by an index; vertex shaders without a program are generated from a
// light key, a vertex format and coordinate sources. Both kinds of vertex shader sit in one map of
// entries, while a pixel shader sits in its program. A program must be added before its index is
// used, and releasing its last reference also drops the vertex entry made from it.
const char kCacheFile[] = "Dx9ShaderCache.cpp";

// Sorted by name, for the binary search.
const char* const kEngineNames[GR_CONST_ENGINE_COUNT] = {
    "grBones", "grCameraPosition", "grHazeColor", "grHazeHeight", "grHazeParams", "grLightAmbient",
    "grLightDirDiffuse0", "grLightDirDiffuse1", "grLightDirDiffuse2", "grLightDirDiffuse3", "grLightDirDiffuse4",
    "grLightDirDiffuse5", "grLightDirDiffuse6", "grLightDirDiffuse7", "grLightDirDir0", "grLightDirDir1",
    "grLightDirDir2", "grLightDirDir3", "grLightDirDir4", "grLightDirDir5", "grLightDirDir6", "grLightDirDir7",
    "grLightPtDiffuse0", "grLightPtDiffuse1", "grLightPtDiffuse2", "grLightPtDiffuse3", "grLightPtDiffuse4",
    "grLightPtDiffuse5", "grLightPtDiffuse6", "grLightPtDiffuse7", "grLightPtPos0", "grLightPtPos1", "grLightPtPos2",
    "grLightPtPos3", "grLightPtPos4", "grLightPtPos5", "grLightPtPos6", "grLightPtPos7", "grModelColor",
    "grProjection", "grTexTrans0", "grTexTrans1", "grTexTrans2", "grTexTrans3", "grTexTrans4", "grTexTrans5",
    "grTexTrans6", "grTexTrans7", "grTime", "grView", "grViewProj", "grWorld", "grWorldView", "grWorldViewProj",
};
// Parallel to the names above: position i here is the id of name i, so both tables must change
// together. "grView" is at position 49, which gives id 1.
const u8 kEngineIds[GR_CONST_ENGINE_COUNT] = {
    53, 47, 50, 51, 52, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
    28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 48, 0, 39, 40, 41, 42, 43, 44, 45, 46, 49, 1, 2, 3, 4, 5,
};

struct Key {
    u32 lightKey, format, program, count;
    u32 sources[8];
    // Only the first `count` sources take part, so whatever lies beyond them cannot make two equal
    // keys differ.
    bool operator==(const Key& o) const {
        return lightKey == o.lightKey && format == o.format && program == o.program && count == o.count &&
               memcmp(sources, o.sources, count * 4) == 0;
    }
};
struct KeyHash {
    // Must stay in step with the equality above and hash no source past `count`. XOR ignores
    // order, so sources {1, 2} and {2, 1} share a hash and only the comparison separates them.
    size_t operator()(const Key& k) const {
        u32 h = k.lightKey ^ k.format ^ k.program;
        for (u32 i = 0; i < k.count; i++) h ^= k.sources[i];
        return h;
    }
};

// Owns one reference to its shader, with no destructor to drop it: DestroyEntry has to run before
// an entry is erased. A null shader is a remembered failure.
struct CacheEntry {
    std::vector<u32> bindings;
    IDirect3DVertexShader9* shader = nullptr;
};

struct Program {
    u32 refs = 0;
    std::vector<u8> blob;
    // The program's slot in the cache's `programs`; lookups check that the two agree.
    u32 index = 0;
    bool pixel = false;
    std::string content;  // counts, tokens, bindings and names: what makes two programs equal
    std::vector<u32> bindings;
    // Used by pixel programs only, and created at the first request. The shader of a vertex
    // program lives in its cache entry.
    IDirect3DPixelShader9* shader = nullptr;
    std::vector<Key> entries;  // vertex program: the entries made for it
};

u32 R32(const u8* p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}

// Views of a program blob (checked when its chunk was read).
const u8* At(const u8* field) { return field + (i32)R32(field); }
// Offsets are relative to the field that holds them: 16 stored at byte 12 points to byte 28. The
// fields are the token count at 8, tokens at 12, constant count at 16, binding words at 20 and the
// name table at 24, whose slots are again relative to themselves.
const u8* Tokens(const std::vector<u8>& b) { return At(&b[12]); }
u32 ConstantCount(const std::vector<u8>& b) { return R32(&b[16]); }
u32 BindingWord(const std::vector<u8>& b, u32 i) { return R32(At(&b[20]) + 4 * i); }
const char* CacheName(const std::vector<u8>& b, u32 i) { return (const char*)At(At(&b[24]) + 4 * i); }

}  // namespace

struct Dx9ShaderCache {
    IDirect3DDevice9* device;
    Dx9ConstRegisterFn registerConstant;
    // Scratch buffer for generated tokens, reused from one generation to the next.
    std::vector<u32> tokens;
    std::unordered_map<Key, CacheEntry, KeyHash> entries;
    // Indexed by program index; a released slot is null until its index is handed out again.
    std::vector<Program*> programs;
    std::vector<u32> freeIndices;
    // [0] holds vertex programs, [1] pixel programs, each found by its content string.
    std::map<std::string, Program*> byContent[2];
    u32 generations = 0;
};

namespace {

// The blob is copied with its payload: offsets inside it point into the copy's own bytes
// only when the copy keeps the record's layout, so the copy is the record and everything
// after it that its offsets reach, as one block.
std::vector<u8> CopyBlob(const u8* blob, std::string* content) {
    u32 tokens = R32(blob + 8), constants = R32(blob + 16);
    const u8* t = At(blob + 12);
    // The content key: the token and constant counts, then the tokens, the binding words and
    // the names. With the counts in front, programs whose parts merely run on into each other
    // (three tokens, or one token and a constant) are not taken for one program.
    std::string c((const char*)&tokens, 4);
    c.append((const char*)&constants, 4);
    c.append((const char*)t, tokens * 4);
    if (constants) {
        c.append((const char*)At(blob + 20), constants * 4);
        for (u32 i = 0; i < constants; i++) {
            // The append stops at the terminator, so it is put back by hand; without it the names
            // "ab", "c" would read the same as "a", "bc".
            c.append((const char*)At(At(blob + 24) + 4 * i));
            c.push_back('\0');
        }
    }
    *content = c;
    // A self-contained copy: header words, then tokens, bindings, name offsets and names.
    std::vector<u8> out(28, 0);
    auto put = [&](u32 at, u32 v) { memcpy(&out[at], &v, 4); };
    // Returns where the data starts and pads the end with zeros to a multiple of four, so the next
    // part is aligned. Growing may move the buffer, hence byte positions rather than pointers.
    auto append = [&](const void* p, size_t n) {
        u32 at = (u32)out.size();
        out.insert(out.end(), (const u8*)p, (const u8*)p + n);
        while (out.size() % 4) out.push_back(0);
        return at;
    };
    // With one token and the single constant "grView", tokens land at 28, the binding word at 32,
    // the name table at 36 and the name at 40. The stored offsets are then 16, 12, 12 and 4, and
    // the copy is 48 bytes long.
    put(8, tokens);
    put(16, constants);
    u32 tokAt = append(t, tokens * 4);
    put(12, tokAt - 12);
    if (constants) {
        u32 bindAt = append(At(blob + 20), constants * 4);
        put(20, bindAt - 20);
        // The table is reserved with zeros first, because a name's position is known only once it
        // has been appended.
        std::vector<u32> nameOffsets(constants, 0);
        u32 tableAt = append(nameOffsets.data(), constants * 4);
        put(24, tableAt - 24);
        for (u32 i = 0; i < constants; i++) {
            const char* n = (const char*)At(At(blob + 24) + 4 * i);
            u32 nameAt = append(n, strlen(n) + 1);
            u32 field = tableAt + 4 * i;
            u32 rel = nameAt - field;
            memcpy(&out[field], &rel, 4);
        }
    }
    // The size leaves out the first two header words: 40 for a copy of 48 bytes.
    put(4, (u32)out.size() - 8);
    return out;
}

void BuildBindings(Dx9ShaderCache* c, const std::vector<u8>& blob, std::vector<u32>* out) {
    out->clear();
    std::vector<std::pair<u32, u32>> pairs;
    for (u32 i = 0; i < ConstantCount(blob); i++) {
        const char* name = CacheName(blob, i);
        u32 word = BindingWord(blob, i);
        u32 id = Dx9EngineConstantId(name);
        // Names outside the engine table get ids from GR_CONST_ENGINE_COUNT up, so they sort after
        // the engine constants. With no callback they all get that first id.
        if (id == ~0u) id = GR_CONST_ENGINE_COUNT + (c->registerConstant ? c->registerConstant(name, word >> 16) : 0);
        pairs.push_back({id, word});
    }
    // Stable, so constants with the same id keep the blob's order.
    std::stable_sort(pairs.begin(), pairs.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& p : pairs) {
        out->push_back(p.first);
        out->push_back(p.second);
    }
}

void DestroyEntry(CacheEntry& e) {
    if (e.shader) e.shader->Release();
    e.shader = nullptr;
}

}  // namespace

u32 Dx9EngineConstantId(const char* name) {
    if (strncmp(name, "gr", 2) != 0) return ~0u;
    // The search yields the first name not below the one asked for, so an exact comparison must
    // follow: "grFoo" lands on "grHazeColor" and is rejected.
    auto it = std::lower_bound(std::begin(kEngineNames), std::end(kEngineNames), name,
                               [](const char* a, const char* b) { return strcmp(a, b) < 0; });
    if (it == std::end(kEngineNames) || strcmp(*it, name) != 0) return ~0u;
    return kEngineIds[it - std::begin(kEngineNames)];
}

Dx9ShaderCache* Dx9ShaderCacheCreate(IDirect3DDevice9* device, Dx9ConstRegisterFn registerConstant) {
    auto* c = new Dx9ShaderCache();
    c->device = device;
    c->registerConstant = registerConstant;
    c->tokens.reserve(512);
    return c;
}

// Reference counts are ignored here. Vertex shaders go with the entries, including those made from
// programs, so the programs have only pixel shaders left to release.
void Dx9ShaderCacheDestroy(Dx9ShaderCache* c) {
    for (auto& e : c->entries) DestroyEntry(e.second);
    for (Program* p : c->programs)
        if (p) {
            if (p->shader) p->shader->Release();
            delete p;
        }
    delete c;
}

IDirect3DVertexShader9* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* c, const std::vector<u32>** bindings,
                                                      u32 programIndex, u32 lightKey, u32 vertexFormat,
                                                      u32 sourceCount, const u32* sources, u32 boneCount) {
    Key k{};
    k.program = programIndex;
    if (programIndex != ~0u) {
        // A program's shader depends on nothing but its index, so the other key parts are cleared
        // and each program gets a single entry.
        lightKey = vertexFormat = sourceCount = 0;
    } else if (sourceCount > 7) {
        EdAssertFail("", kCacheFile, __LINE__);
    }
    k.lightKey = lightKey;
    k.format = vertexFormat;
    k.count = sourceCount;
    for (u32 i = 0; i < sourceCount; i++) k.sources[i] = sources[i];
    auto found = c->entries.find(k);
    if (found != c->entries.end()) {
        *bindings = &found->second.bindings;
        return found->second.shader;
    }
    // The entry is stored before creation is tried, so a failure is kept and later calls return
    // null without another attempt. Map elements do not move on a rehash, so the bindings pointer
    // holds until the entry is erased.
    CacheEntry& e = c->entries[k];
    *bindings = &e.bindings;
    if (programIndex != ~0u) {
        if (programIndex >= c->programs.size()) EdAssertFail("", kCacheFile, __LINE__);
        Program* p = c->programs[programIndex];
        if (!p || p->index != programIndex || p->pixel) EdAssertFail("", kCacheFile, __LINE__);
        // Recorded so that releasing the program can find and drop this entry.
        p->entries.push_back(k);
        BuildBindings(c, p->blob, &e.bindings);
        // A downloaded program the runtime refuses leaves the entry without a shader.
        if (FAILED(c->device->CreateVertexShader((const u32*)Tokens(p->blob), &e.shader))) {
            LogPrintf(2, "Failed to create vertex shader from program %u.\n", programIndex);
            e.shader = nullptr;
        }
        return e.shader;
    }
    u32 key = lightKey;
    while (true) {
        // Each attempt starts empty, so the bindings kept belong to the shader that was finally
        // created.
        c->tokens.clear();
        e.bindings.clear();
        c->generations++;
        Dx9ShaderGenerate(&c->tokens, &e.bindings, key, vertexFormat, sourceCount, sources, boneCount);
        if (SUCCEEDED(c->device->CreateVertexShader(c->tokens.data(), &e.shader))) break;
        e.shader = nullptr;
        LogPrintf(2, "Failed to create vertex shader, reducing complexity.\n");
        // Lowers the three-bit count at bits 3-5 first, then the one at bits 0-2, then sets bits
        // 6-7 to 2, and gives up after that. A key of 0x4A goes through 0x42, 0x41, 0x40 and 0x80.
        // The entry stays under the key first asked for, so the search is not repeated.
        if (key & 0x38) key -= 0x8;
        else if (key & 0x7) key = (key & ~0x3Fu) | ((key & 7) - 1);
        else if ((key >> 6 & 3) != 2) key = (key & ~0xFFu) | 0x80;
        else break;
    }
    return e.shader;
}

// Adding equal content again returns the same index and raises its count, so each add needs its
// own release.
u32 Dx9ShaderCacheAddProgram(Dx9ShaderCache* c, const u8* blob) {
    if (!blob || R32(blob + 8) == 0) EdAssertFail("", kCacheFile, __LINE__);
    std::string content;
    std::vector<u8> copy = CopyBlob(blob, &content);
    // The high half of the first token, the version token, is 0xFFFF for pixel shaders and 0xFFFE
    // for vertex shaders.
    bool pixel = (R32(Tokens(copy)) & 0xFFFF0000u) == 0xFFFF0000u;
    auto& table = c->byContent[pixel];
    auto it = table.find(content);
    if (it != table.end()) {
        it->second->refs++;
        return it->second->index;
    }
    auto* p = new Program();
    p->blob = std::move(copy);
    p->pixel = pixel;
    p->content = content;
    p->refs = 1;
    // Freed indices are reused, the latest first, before the table grows.
    if (!c->freeIndices.empty()) {
        p->index = c->freeIndices.back();
        c->freeIndices.pop_back();
        c->programs[p->index] = p;
    } else {
        p->index = (u32)c->programs.size();
        c->programs.push_back(p);
    }
    table[content] = p;
    return p->index;
}

void Dx9ShaderCacheReleaseProgram(Dx9ShaderCache* c, u32 index) {
    if (index >= c->programs.size() || !c->programs[index]) EdAssertFail("", kCacheFile, __LINE__);
    Program* p = c->programs[index];
    if (p->refs == 1) {
        c->programs[index] = nullptr;
        c->freeIndices.push_back(index);
        // The index can now go to another program, whose lookup would otherwise hit this one's old
        // entry and return its shader.
        for (const Key& k : p->entries) {
            auto it = c->entries.find(k);
            if (it != c->entries.end()) {
                DestroyEntry(it->second);
                c->entries.erase(it);
            }
        }
        p->entries.clear();
    }
    if (--p->refs == 0) {
        if (p->shader) p->shader->Release();
        // The content string belongs to the program, so the table entry has to go before the
        // delete.
        c->byContent[p->pixel].erase(p->content);
        delete p;
    }
}

IDirect3DPixelShader9* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* c, const std::vector<u32>** bindings, u32 index) {
    if (index >= c->programs.size()) EdAssertFail("", kCacheFile, __LINE__);
    Program* p = c->programs[index];
    if (!p || p->index != index || !p->pixel) EdAssertFail("", kCacheFile, __LINE__);
    if (!p->shader) {
        // A failed creation leaves the shader null and is tried again at the next call, unlike a
        // refused vertex program. The bindings are rebuilt each time, so they are filled in even
        // when the result is null.
        if (FAILED(c->device->CreatePixelShader((const u32*)Tokens(p->blob), &p->shader))) p->shader = nullptr;
        BuildBindings(c, p->blob, &p->bindings);
    }
    *bindings = &p->bindings;
    return p->shader;
}

// Counts every run of the generator, retries with a reduced key included; shaders made from
// programs do not add to it.
u32 Dx9ShaderCacheGenerations(Dx9ShaderCache* c) { return c->generations; }

// Gives 0 for a freed slot or an index out of range, where the other program lookups assert.
u32 Dx9ShaderCacheProgramRefs(Dx9ShaderCache* c, u32 index) {
    return index < c->programs.size() && c->programs[index] ? c->programs[index]->refs : 0;
}
