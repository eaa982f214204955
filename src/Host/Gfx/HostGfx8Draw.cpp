// The draw side of the Direct3D 8 device: stream and index bindings, vertex shaders made
// from a declaration and a DCL-free token stream (or a vertex format code for fixed
// function), pixel shaders, shader constants, validation and the draw calls. Everything is
// handed to the engine device in its Direct3D 9 shape.
#include "Host/Gfx/HostGfx8.h"

#include "Host/Gfx/HostGfxInt.h"
#include "Host/Gfx/HostGfxShader.h"

namespace {

// Engine calls made on behalf of a Direct3D 8 call stay out of the call log.
struct DrawQuiet {
    // The log state found on entry is put back on exit, so nested use and a log that was already
    // off both come out as they were. Callers write their own log line before making one of these,
    // or the Direct3D 8 call itself would go unlogged.
    bool was;
    DrawQuiet() : was(HostGfxLogOn()) { HostGfxLogEnable(false); }
    ~DrawQuiet() { HostGfxLogEnable(was); }
};

// Register counts the Direct3D 8 calls accept. They are tighter than the engine's own 256 and 32,
// so the range checks have to happen here.
enum : u32 { VS_CONSTANTS = 96, PS_CONSTANTS = 8 };

// Drops this side's references and zeroes the recorded bindings without calling the engine, which
// holds references of its own and releases them in DropSwapChain. The shader maps stay as they
// are, so handles remain valid.
void Unbind(IDirect3DDevice8 *d) {
    HostGfx8DrawState *s = d->draw;
    if (s->stream) s->stream->Release();
    if (s->indices) s->indices->Release();
    s->stream = nullptr;
    s->indices = nullptr;
    s->stride = s->baseVertex = 0;
    s->vertexShader = s->pixelShader = 0;
}

// Releases what the entry owns and nulls the pointers, so a second call does nothing. The struct
// has no destructor: erasing a map entry without this call would leak both objects.
void Free(HostGfx8VertexShader &v) {
    if (v.declaration) v.declaration->Release();
    if (v.shader) v.shader->Release();
    v.declaration = nullptr;
    v.shader = nullptr;
}

}  // namespace

HostGfx8DrawState *HostGfx8DrawCreate(IDirect3DDevice8 *) { return new HostGfx8DrawState(); }

void HostGfx8DrawReset(IDirect3DDevice8 *device) {
    // Shaders survive a reset; bindings do not.
    if (device->draw) Unbind(device);
}

// Clears device->draw at the end, so a second call returns early. The bindings go first, then the
// single reference each map entry holds on its shaders.
void HostGfx8DrawDestroy(IDirect3DDevice8 *device) {
    HostGfx8DrawState *s = device->draw;
    if (!s) return;
    Unbind(device);
    for (auto &v : s->vertexShaders) Free(v.second);
    for (auto &p : s->pixelShaders) p.second->Release();
    delete s;
    device->draw = nullptr;
}

// The smaller of the texture and blend-stage limits: 4 textures with 8 stages give 4. The result
// is at least 1, even when the caps call fails or reports zero, because ValidateDevice divides by
// it.
u32 HostGfx8StageLimit(IDirect3DDevice8 *device) {
    D3DCAPS8 caps{};
    if (FAILED(device->GetDeviceCaps(&caps))) return 1;
    u32 n = caps.MaxSimultaneousTextures < caps.MaxTextureBlendStages ? caps.MaxSimultaneousTextures
                                                                       : caps.MaxTextureBlendStages;
    return n ? n : 1;
}

// The engine is asked first, and the recorded binding changes only when it accepts. A refused call
// therefore leaves the old buffer, its reference and the stride in place.
HRESULT IDirect3DDevice8::SetStreamSource(u32 stream, IDirect3DVertexBuffer8 *buffer, u32 stride) {
    HostGfxLogf("SetStreamSource(%u, %s, %u)", stream, buffer ? "buffer" : "null", stride);
    if (HRESULT hr = HostGfxInjected("SetStreamSource")) return hr;
    if (stream != 0) return D3DERR_INVALIDCALL;
    DrawQuiet q;
    if (HRESULT hr = engine->SetStreamSource(0, buffer, 0, stride); FAILED(hr)) return hr;
    // The new buffer is referenced before the old one is released, so binding the same buffer
    // again can't drop its last reference.
    if (buffer) buffer->AddRef();
    if (draw->stream) draw->stream->Release();
    draw->stream = buffer;
    draw->stride = stride;
    return D3D_OK;
}

// Direct3D 9 takes the base vertex with each draw instead of with the index buffer, so it is kept
// here until DrawIndexedPrimitive passes it on.
HRESULT IDirect3DDevice8::SetIndices(IDirect3DIndexBuffer8 *buffer, u32 baseVertex) {
    HostGfxLogf("SetIndices(%s, %u)", buffer ? "buffer" : "null", baseVertex);
    if (HRESULT hr = HostGfxInjected("SetIndices")) return hr;
    DrawQuiet q;
    if (HRESULT hr = engine->SetIndices(buffer); FAILED(hr)) return hr;
    if (buffer) buffer->AddRef();
    if (draw->indices) draw->indices->Release();
    draw->indices = buffer;
    draw->baseVertex = baseVertex;
    return D3D_OK;
}

// Parses the declaration into elements, makes the engine's declaration from them, and, if there is
// a function, adds the input declarations the tokens lack before the engine translates them. The
// handle is written and the entry stored only after all steps succeed, so a failure leaves the
// caller with handle 0.
HRESULT IDirect3DDevice8::CreateVertexShader(const u32 *declaration, const u32 *function, u32 *handle, u32 usage) {
    HostGfxLogf("CreateVertexShader(%s, 0x%x)", function ? "tokens" : "fixed function", usage);
    if (!handle || !declaration) return D3DERR_INVALIDCALL;
    *handle = 0;
    if (HRESULT hr = HostGfxInjected("CreateVertexShader")) return hr;
    HostGfx8VertexShader v;
    std::vector<HostGfxDecl8Element> elements;
    std::string why;
    if (!HostGfxParseDeclaration8(declaration, HOST_GFX_DECL8_MAX_TOKENS, &elements, &v.stride, &v.constants, &why)) {
        HostGfxLogf("CreateVertexShader refused: %s", why.c_str());
        return D3DERR_INVALIDCALL;
    }
    std::vector<D3DVERTEXELEMENT9> e;
    for (const HostGfxDecl8Element &el : elements) {
        u32 use, index;
        // Direct3D 8 ties an element to an input register, Direct3D 9 to a usage and index. The
        // register is mapped here, and the same elements go to HostGfxAddDeclarations, so
        // declaration and shader are built from one list.
        HostGfxUsageOfRegister8(el.reg, &use, &index);
        // The declarator types share their numbers with the Direct3D 9 declaration types.
        e.push_back({0, (u16)el.offset, (u8)el.type, 0, (u8)use, (u8)index});
    }
    e.push_back(D3DDECL_END());
    DrawQuiet q;
    if (HRESULT hr = engine->CreateVertexDeclaration(e.data(), &v.declaration); FAILED(hr)) return hr;
    if (function) {
        std::vector<u32> tokens;
        if (!HostGfxAddDeclarations(function, HOST_GFX_SHADER_MAX_TOKENS, elements, &tokens, &why)) {
            Free(v);
            // Logging is off at this point, so it is switched back to its earlier state for the
            // refusal line. The destructor of q then sets the same value again.
            HostGfxLogEnable(q.was);
            HostGfxLogf("CreateVertexShader refused: %s", why.c_str());
            return D3DERR_INVALIDCALL;
        }
        if (HRESULT hr = engine->CreateVertexShader(tokens.data(), &v.shader); FAILED(hr)) {
            Free(v);
            return hr;
        }
    }
    *handle = draw->nextHandle;
    // Vertex and pixel shaders draw from this one counter, which runs 1, 3, 5 and so on. The odd
    // values set handles apart from vertex format codes, and deleting a shader does not give its
    // number back.
    draw->nextHandle += 2;
    // The move copies the raw pointers, and as v has no destructor nothing is released when it
    // goes out of scope: the map entry is now the owner.
    draw->vertexShaders[*handle] = std::move(v);
    return D3D_OK;
}

HRESULT IDirect3DDevice8::SetVertexShader(u32 handle) {
    HostGfxLogf("SetVertexShader(0x%x)", handle);
    if (HRESULT hr = HostGfxInjected("SetVertexShader")) return hr;
    DrawQuiet q;
    // Bit 0 decides the meaning: 3 is looked up as a shader handle, while 0x112 goes to the engine
    // as a vertex format code.
    if (handle & 1) {
        auto it = draw->vertexShaders.find(handle);
        if (it == draw->vertexShaders.end()) return D3DERR_INVALIDCALL;
        HostGfx8VertexShader &v = it->second;
        engine->SetVertexDeclaration(v.declaration);
        engine->SetVertexShader(v.shader);
        // Constants come in groups of five floats, the register number and then its four values.
        // Ten floats give two uploads, at i = 0 and i = 5. They are sent on each bind, so they
        // overwrite what those registers held.
        for (size_t i = 0; i + 5 <= v.constants.size(); i += 5)
            engine->SetVertexShaderConstantF((u32)v.constants[i], &v.constants[i + 1], 1);
    } else {
        engine->SetVertexShader(nullptr);
        if (HRESULT hr = engine->SetFVF(handle); FAILED(hr)) return hr;
    }
    draw->vertexShader = handle;
    return D3D_OK;
}

HRESULT IDirect3DDevice8::GetVertexShader(u32 *handle) {
    if (!handle) return D3DERR_INVALIDCALL;
    *handle = draw->vertexShader;
    return D3D_OK;
}

HRESULT IDirect3DDevice8::DeleteVertexShader(u32 handle) {
    HostGfxLogf("DeleteVertexShader(0x%x)", handle);
    auto it = draw->vertexShaders.find(handle);
    if (it == draw->vertexShaders.end()) return D3DERR_INVALIDCALL;
    // A bound shader is unbound first, so the engine gives up its references before Free drops the
    // last ones held here. Handle 0 then stands for nothing bound.
    if (draw->vertexShader == handle) {
        DrawQuiet q;
        engine->SetVertexShader(nullptr);
        engine->SetVertexDeclaration(nullptr);
        draw->vertexShader = 0;
    }
    Free(it->second);
    draw->vertexShaders.erase(it);
    return D3D_OK;
}

HRESULT IDirect3DDevice8::SetVertexShaderConstant(u32 reg, const void *data, u32 count) {
    HostGfxLogf("SetVertexShaderConstant(%u, %u)", reg, count);
    if (HRESULT hr = HostGfxInjected("SetVertexShaderConstant")) return hr;
    // Subtracting from the limit avoids an overflowing reg + count. With reg 90, six registers
    // remain, so a count of 7 is refused.
    if (!data || reg >= VS_CONSTANTS || count > VS_CONSTANTS - reg) return D3DERR_INVALIDCALL;
    DrawQuiet q;
    return engine->SetVertexShaderConstantF(reg, (const float *)data, count);
}

HRESULT IDirect3DDevice8::CreatePixelShader(const u32 *function, u32 *handle) {
    HostGfxLogf("CreatePixelShader");
    if (!handle || !function) return D3DERR_INVALIDCALL;
    *handle = 0;
    if (HRESULT hr = HostGfxInjected("CreatePixelShader")) return hr;
    // The mask ignores the minor version: 0xFFFF0101 and 0xFFFF0104 pass, 0xFFFF0200 does not.
    if ((function[0] & 0xFFFFFF00u) != 0xFFFF0100u) return D3DERR_INVALIDCALL;  // pixel shaders 1.x only
    IDirect3DPixelShader9 *ps = nullptr;
    DrawQuiet q;
    if (HRESULT hr = engine->CreatePixelShader(function, &ps); FAILED(hr)) return hr;
    *handle = draw->nextHandle;
    draw->nextHandle += 2;
    draw->pixelShaders[*handle] = ps;
    return D3D_OK;
}

HRESULT IDirect3DDevice8::SetPixelShader(u32 handle) {
    HostGfxLogf("SetPixelShader(0x%x)", handle);
    if (HRESULT hr = HostGfxInjected("SetPixelShader")) return hr;
    IDirect3DPixelShader9 *ps = nullptr;
    // Handle 0 selects the fixed-function stages. An unknown handle returns before the engine is
    // touched, so the current shader stays bound.
    if (handle) {
        auto it = draw->pixelShaders.find(handle);
        if (it == draw->pixelShaders.end()) return D3DERR_INVALIDCALL;
        ps = it->second;
    }
    DrawQuiet q;
    engine->SetPixelShader(ps);
    draw->pixelShader = handle;
    return D3D_OK;
}

HRESULT IDirect3DDevice8::GetPixelShader(u32 *handle) {
    if (!handle) return D3DERR_INVALIDCALL;
    *handle = draw->pixelShader;
    return D3D_OK;
}

HRESULT IDirect3DDevice8::DeletePixelShader(u32 handle) {
    HostGfxLogf("DeletePixelShader(0x%x)", handle);
    auto it = draw->pixelShaders.find(handle);
    if (it == draw->pixelShaders.end()) return D3DERR_INVALIDCALL;
    // Unbinds a shader in use before the map's reference is released, and records handle 0 so that
    // GetPixelShader does not report a deleted shader.
    if (draw->pixelShader == handle) {
        DrawQuiet q;
        engine->SetPixelShader(nullptr);
        draw->pixelShader = 0;
    }
    it->second->Release();
    draw->pixelShaders.erase(it);
    return D3D_OK;
}

HRESULT IDirect3DDevice8::SetPixelShaderConstant(u32 reg, const void *data, u32 count) {
    HostGfxLogf("SetPixelShaderConstant(%u, %u)", reg, count);
    if (HRESULT hr = HostGfxInjected("SetPixelShaderConstant")) return hr;
    if (!data || reg >= PS_CONSTANTS || count > PS_CONSTANTS - reg) return D3DERR_INVALIDCALL;
    DrawQuiet q;
    return engine->SetPixelShaderConstantF(reg, (const float *)data, count);
}

HRESULT IDirect3DDevice8::ValidateDevice(u32 *passes) {
    HostGfxLogf("ValidateDevice");
    if (!passes) return D3DERR_INVALIDCALL;
    if (HRESULT hr = HostGfxInjected("ValidateDevice")) return hr;
    if (engine->impl->lost) return D3DERR_DEVICELOST;
    // The stage cascade ends at the first disabled colour op; a pixel shader blends alone.
    u32 stages = 0;
    if (!draw->pixelShader)
        while (stages < 8 && engine->impl->tss[stages][D3DTSS_COLOROP] != D3DTOP_DISABLE) stages++;
    // The passes are the stages divided by the limit, rounded up: 5 stages with a limit of 2 give
    // (5 + 1) / 2 = 3. No active stage, or a bound pixel shader, gives 1.
    u32 limit = HostGfx8StageLimit(this);
    *passes = stages <= limit ? 1 : (stages + limit - 1) / limit;
    return D3D_OK;
}

HRESULT IDirect3DDevice8::DrawPrimitive(D3DPRIMITIVETYPE type, u32 start, u32 count) {
    HostGfxLogf("DrawPrimitive(%u, %u, %u)", (u32)type, start, count);
    if (HRESULT hr = HostGfxInjected("DrawPrimitive")) return hr;
    DrawQuiet q;
    return engine->DrawPrimitive(type, start, count);
}

HRESULT IDirect3DDevice8::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, u32 minIndex, u32 numVertices, u32 startIndex,
                                               u32 primCount) {
    HostGfxLogf("DrawIndexedPrimitive(%u, %u, %u, %u, %u)", (u32)type, minIndex, numVertices, startIndex, primCount);
    if (HRESULT hr = HostGfxInjected("DrawIndexedPrimitive")) return hr;
    DrawQuiet q;
    // The engine adds the base vertex recorded by SetIndices to each index it reads, so changing
    // it takes another SetIndices call.
    return engine->DrawIndexedPrimitive(type, (i32)draw->baseVertex, minIndex, numVertices, startIndex, primCount);
}
