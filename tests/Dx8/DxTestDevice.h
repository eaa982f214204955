// A Direct3D 8 back-end device record over the runtime stand-in, without a core device: for
// the shader, light and format pieces that need only the Direct3D device.
#pragma once
#include <gtest/gtest.h>

#include <stdlib.h>

#include <new>
#include <string>

#include "Dx8/DxDev.h"

class DxRecordFixture : public ::testing::Test {
protected:
    IDirect3D8* d3d = nullptr;
    DxDevice* dev = nullptr;

    void SetUp() override {
        HostGfx8ResetForTests();
        d3d = Direct3DCreate8(120);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS8 p{};
        p.BackBufferWidth = p.BackBufferHeight = 16;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = 1;
        // The entry allocates the record zero-filled and constructs it in place.
        dev = new (calloc(1, sizeof(DxDevice))) DxDevice;
        dev->adapter.caps = 0x800000 | 0x8000;
        dev->adapter.textureStages = 4;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev->device),
                  D3D_OK);
        DxShaderRebuild(dev);
    }
    void TearDown() override {
        if (dev) {
            DxShaderDestroy(dev);
            if (dev->device) { EXPECT_EQ(dev->device->Release(), 0u); }
            dev->~DxDevice();
            free(dev);
        }
        if (d3d) d3d->Release();
        HostGfx8ResetForTests();
    }
    // Call-log lines that start with a piece.
    static u32 Count(const std::string& piece) {
        u32 n = 0;
        for (const std::string& l : HostGfxLog()) n += l.rfind(piece, 0) == 0;
        return n;
    }
};
