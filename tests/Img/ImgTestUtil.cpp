#include "ImgTestUtil.h"

#include <math.h>
#include <stdio.h>

#include <fstream>
#include <sstream>

#include "Support/TestEnv.h"

namespace imgtest {

const std::vector<u32>& Photo() {
    static std::vector<u32> photo = [] {
        std::string raw = ScratchPath("photo.rgba");
        bool ok = false;
        std::string out = RunPython(
            "import sys\nfrom PIL import Image\n"
            "im = Image.open(sys.argv[1]).convert('RGBA')\n"
            "r, g, b, a = im.split()\n"
            "open(sys.argv[2], 'wb').write(Image.merge('RGBA', (b, g, r, a)).tobytes())\n",
            {std::string(DM_TEST_DATA_DIR) + "/photo1024.png", raw}, &ok);
        EXPECT_TRUE(ok) << out;
        std::vector<u8> bytes = ReadBytes(raw);
        std::vector<u32> px(1024 * 1024);
        if (bytes.size() == px.size() * 4) memcpy(px.data(), bytes.data(), bytes.size());
        return px;
    }();
    return photo;
}

std::vector<u32> Smooth(u32 w, u32 h) {
    std::vector<u32> px(w * h);
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) {
            double fx = (double)x / w, fy = (double)y / h;
            u32 r = (u32)(127.5 + 127.5 * sin(fx * 3.1 + fy * 1.3));
            u32 g = (u32)(255 * fy);
            u32 b = (u32)(127.5 + 127.5 * cos(fx * 2.3 - fy * 2.9));
            px[y * w + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return px;
}

double Rmse(const u32* a, const u32* b, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; i++)
        for (u32 s = 0; s < 24; s += 8) {
            double d = (double)((a[i] >> s) & 0xFF) - (double)((b[i] >> s) & 0xFF);
            sum += d * d;
        }
    return sqrt(sum / (3.0 * n));
}

double Psnr(const u32* a, const u32* b, size_t n) {
    double e = Rmse(a, b, n);
    return e == 0 ? 99 : 20 * log10(255.0 / e);
}

}  // namespace imgtest
