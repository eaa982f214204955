// Interface text drawn by the Direct3D 9 back end: labels that share the font's page sheets,
// one of them changed between frames.
#include <gtest/gtest.h>

#include "Dx9/Dx9TestUtil.h"
#include "Gr/GrTestLabels.h"
#include "Host/Gfx/HostGfx.h"

namespace {

class Dx9TextTest : public Dx9Fixture {};

TEST_F(Dx9TextTest, ChangedLabelLeavesTheOtherLabelsPixels) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
    ASSERT_NE(dev, nullptr);
    grlabels::ExpectChangedLabelLeavesTheOthers(dev);
}

}  // namespace
