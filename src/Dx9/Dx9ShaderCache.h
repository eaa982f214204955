// The shader cache of a Direct3D 9 device: generated and program vertex shaders by key,
// precompiled programs shared by content under small indices, pixel shaders made on first
// use, each with its table of engine and material constant registers.
#pragma once
#include <vector>

#include "Base/Rtl/Types.h"
#include "Host/Gfx/HostGfx.h"

struct Dx9ShaderCache;

// Registers a material constant name with its register count -> its id below 54 + ...
typedef u32 (*Dx9ConstRegisterFn)(const char* name, u32 registers);

Dx9ShaderCache* Dx9ShaderCacheCreate(IDirect3DDevice9* device, Dx9ConstRegisterFn registerConstant);
void Dx9ShaderCacheDestroy(Dx9ShaderCache* cache);
// programIndex ~0 for a generated shader.
IDirect3DVertexShader9* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, const std::vector<u32>** bindings,
                                                      u32 programIndex, u32 lightKey, u32 vertexFormat,
                                                      u32 sourceCount, const u32* sources, u32 boneCount);
// blob: the program record as a chunk holds it (8-byte header and payload, offsets inside).
u32 Dx9ShaderCacheAddProgram(Dx9ShaderCache* cache, const u8* blob);
void Dx9ShaderCacheReleaseProgram(Dx9ShaderCache* cache, u32 index);
IDirect3DPixelShader9* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, const std::vector<u32>** bindings,
                                                    u32 index);
// The engine constant id of a name, ~0 when it names none.
u32 Dx9EngineConstantId(const char* name);
// Tests: entries made by generation, and a program's reference count (0 for an empty slot).
u32 Dx9ShaderCacheGenerations(Dx9ShaderCache* cache);
u32 Dx9ShaderCacheProgramRefs(Dx9ShaderCache* cache, u32 index);
