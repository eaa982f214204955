// Material files on arbitrary bytes, read as the client reads them and drawn on a Direct3D 9
// device over the runtime stand-in: the header and stage checks, the stage records and their
// translation into device states, the precompiled shader chunks, down to the draw. The first
// byte gives the number of textures the caller hands the material (0..8); the rest is the file.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "../FuzzFiles.h"
#include "Base/Rtl/Handle.h"
#include "Dx9/Dx9Ddi.h"
#include "Exe/Exe.h"
#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"

namespace {

constexpr u32 kTextures = 8, kTransforms = 8;
// Every file name read stays known to the material table, with its bytes, for the rest of
// the process (and each such run costs a leak check of the whole heap). One input in eight is
// read from a file, up to this many files; the others go in as material data from memory,
// which is resolved and drawn the same way.
constexpr u32 kFiles = 4096, kFileEvery = 8;

// The device keeps every vertex shader it makes, one per shader key, for its life; inputs
// make new keys without end, so the device is made again after this many draws.
constexpr u32 kDrawsPerDevice = 2048;

HGrDevice s_device = nullptr;
HGrGeoset s_quad = nullptr;
HGrTexture s_textures[kTextures] = {};
u32 s_files = 0, s_runs = 0;

void Close() {
    for (HGrTexture t : s_textures) HandleClose(t);
    HandleClose(s_quad);
    HandleClose(s_device);
    FuzzWaitFilesClosed();
}

HGrTexture Solid(u32 colour) {
    const u32 size[2] = {4, 4};
    void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
    void* table[IMG_MAX_LEVELS];
    ImgChainLevels(block, table);
    for (u32 i = 0; i < 16; i++) memcpy((u8*)table[0] + 4 * i, &colour, 4);
    HGrTexture t = GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, 0);
    GrImageFree(block);
    return t;
}

// A 16 x 16 device.
void OpenDevice() {
    if (s_device) HandleClose(s_device);
    s_device = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
    if (!s_device) abort();
    GrDeviceSetSetting(s_device, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, 16);
    GrDeviceSetSetting(s_device, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, 16);
    if (GrDeviceApplySettings(s_device) != 1) abort();
    GrDeviceSetDefault(s_device);
}

}  // namespace

// The device, a camera looking along +x, a quad in front of it with normals and one set of
// texture coordinates, and eight small textures.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    Dx9DdiRegister();
    OpenDevice();
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_CAMERA);
    const GrVec3 eye = {0, 0, 0}, target = {1, 0, 0}, up = {0, 0, 1};
    GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
    GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, 1.5f, 100, 1);
    const f32 v[4][8] = {
        {4, -1, -1, -1, 0, 0, 0, 1}, {4, -1, 1, -1, 0, 0, 0, 0}, {4, 1, -1, -1, 0, 0, 1, 1}, {4, 1, 1, -1, 0, 0, 1, 0}};
    const u16 idx[6] = {0, 1, 2, 2, 1, 3};
    s_quad = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEX0, v, 6, idx, 0);
    for (u32 i = 0; i < kTextures; i++) s_textures[i] = Solid(0xFF000000u | (i * 0x1F3D5B + 0x203040));
    atexit(Close);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    if (++s_runs % kDrawsPerDevice == 0) OpenDevice();
    u32 textures = data[0] % (kTextures + 1);
    const u8* file = data + 1;
    u32 bytes = (u32)size - 1;
    const u32 transforms[kTransforms] = {0, 1, 2, 3, 4, 5, 6, 7};
    HGrMaterial material;
    if (s_runs % kFileEvery == 0 && s_files < kFiles) {
        std::u16string name = FuzzScratchPath("fuzz_amat_draw", ("_" + std::to_string(s_files++) + ".amat").c_str());
        FuzzPut(name, file, bytes);
        material = GrMaterialLoad(name.c_str(), textures, s_textures, kTransforms, transforms, 0);
        // The read completes when the material is first asked about; the bytes are the
        // material's from then on.
        IGrMaterialIsUsable(IGrMaterialFromHandle(material));
        char posix[512];
        HostPathToPosix(name.c_str(), posix, sizeof posix);
        unlink(posix);
    } else {
        if (bytes == 0) return 0;
        material = GrMaterialCreateFromData(file, bytes, textures, s_textures, kTransforms, transforms, 0);
    }
    const u32 white = 0xFFFFFFFF;
    HGrModel model = GrModelCreate(1, &s_quad, &material, nullptr, &white);
    GrTransPush(GR_STACK_WORLD);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    for (u32 i = 0; i < kTransforms; i++) {
        GrModelSetTexTransform(model, i);
        GrModelSetBumpTransform(model, i);
    }
    GrModelSetTransformCurrent(model);
    const u32 black = 0xFF000000;
    GrDeviceClear(s_device, 3, &black);
    GrDeviceRenderModels(s_device, 1, &model, 0);
    GrDeviceEndFrame(s_device);
    HandleClose(model);
    HandleClose(material);
    return 0;
}
