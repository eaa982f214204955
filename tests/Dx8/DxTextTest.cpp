// Interface text drawn by the Direct3D 8 back end: labels that share the font's page sheets,
// one of them changed between frames.
#include <gtest/gtest.h>

#include "Dx8/DxDevTestUtil.h"
#include "Gr/GrTestLabels.h"
#include "Host/Gfx/HostGfx.h"

namespace {

class DxTextTest : public DxFixture {};

TEST_F(DxTextTest, ChangedLabelLeavesTheOtherLabelsPixels) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    dev = GrDeviceCreate(GR_BACKEND_DX8, 0, nullptr);
    ASSERT_NE(dev, nullptr);
    grlabels::ExpectChangedLabelLeavesTheOthers(dev);
}

}  // namespace
