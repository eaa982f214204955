// The interpolation kernels: read a source of interleaved frames at a 32.32 position moving
// by a 32.32 speed, and write float frames.
#include <cstring>

#include "Snd/Wavr/WavrChannelSoftware.h"

namespace WAVR {

namespace {

inline float Fetch(const void* src, int format, int64_t frame, int channels, int c) {
    int64_t i = frame * channels + c;
    switch (format) {
    case FORMAT_PCM8: return static_cast<const int8_t*>(src)[i] * (1.0f / 128.0f);
    case FORMAT_PCM16: return static_cast<const int16_t*>(src)[i] * (1.0f / 32768.0f);
    case FORMAT_PCM24: {
        const uint8_t* p = static_cast<const uint8_t*>(src) + i * 3;
        int32_t v = (int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24) >> 8;
        return (float)v * (1.0f / 8388608.0f);
    }
    case FORMAT_PCM32: return (float)static_cast<const int32_t*>(src)[i] * (1.0f / 2147483648.0f);
    case FORMAT_PCMFLOAT: return static_cast<const float*>(src)[i];
    default: return 0;
    }
}

bool Known(int format) { return format >= FORMAT_PCM8 && format <= FORMAT_PCMFLOAT; }

inline void Advance(Fixed64* p, const Fixed64* s) { p->set(p->raw() + s->raw()); }

}  // namespace

void WavrResampleNone(float* out, unsigned count, const void* src, int format, Fixed64* pos, const Fixed64* speed,
                      int channels) {
    if (!Known(format)) return;
    if (format == FORMAT_PCM16 && channels == 1) {
        const int16_t* s = static_cast<const int16_t*>(src);
        int64_t p = pos->raw(), sp = speed->raw();
        for (unsigned f = 0; f < count; f++, p += sp) out[f] = s[p >> 32] * (1.0f / 32768.0f);
        pos->set(p);
        return;
    }
    for (unsigned f = 0; f < count; f++) {
        for (int c = 0; c < channels; c++) out[f * channels + c] = Fetch(src, format, pos->whole, channels, c);
        Advance(pos, speed);
    }
}

void WavrResampleLinear(float* out, unsigned count, const void* src, int format, Fixed64* pos, const Fixed64* speed,
                        int channels) {
    if (!Known(format)) return;
    if (format == FORMAT_PCM16 && (channels == 1 || channels == 2)) {
        const int16_t* s = static_cast<const int16_t*>(src);
        int64_t p = pos->raw(), sp = speed->raw();
        const float k = 1.0f / 32768.0f;
        if (channels == 1) {
            for (unsigned f = 0; f < count; f++, p += sp) {
                int64_t w = p >> 32;
                float t = (float)(uint32_t)p * (1.0f / 4294967296.0f);
                float a = s[w] * k, b = s[w + 1] * k;
                out[f] = a * (1.0f - t) + b * t;
            }
        } else {
            for (unsigned f = 0; f < count; f++, p += sp) {
                int64_t w = p >> 32;
                float t = (float)(uint32_t)p * (1.0f / 4294967296.0f);
                const int16_t* x = s + w * 2;
                out[2 * f] = x[0] * k * (1.0f - t) + x[2] * k * t;
                out[2 * f + 1] = x[1] * k * (1.0f - t) + x[3] * k * t;
            }
        }
        pos->set(p);
        return;
    }
    for (unsigned f = 0; f < count; f++) {
        float t = (float)pos->fraction * (1.0f / 4294967296.0f);
        for (int c = 0; c < channels; c++) {
            float a = Fetch(src, format, pos->whole, channels, c);
            float b = Fetch(src, format, (int64_t)pos->whole + 1, channels, c);
            out[f * channels + c] = a * (1.0f - t) + b * t;
        }
        Advance(pos, speed);
    }
}

void WavrResampleCubic(float* out, unsigned count, const void* src, int format, Fixed64* pos, const Fixed64* speed,
                       int channels) {
    if (!Known(format)) return;
    for (unsigned f = 0; f < count; f++) {
        float t = (float)pos->fraction * (1.0f / 4294967296.0f);
        int64_t w = pos->whole;
        for (int c = 0; c < channels; c++) {
            float xm1 = Fetch(src, format, w - 1, channels, c);
            float x0 = Fetch(src, format, w, channels, c);
            float x1 = Fetch(src, format, w + 1, channels, c);
            float x2 = Fetch(src, format, w + 2, channels, c);
            out[f * channels + c] =
                x0 + t * ((x1 - xm1) / 2 + t * (xm1 + 2 * x1 - (5 * x0 + x2) / 2 + t * (x2 + 3 * (x0 - x1) - xm1) / 2));
        }
        Advance(pos, speed);
    }
}

void WavrResampleSpline(float* out, unsigned count, const void* src, int format, Fixed64* pos, const Fixed64* speed,
                        int channels) {
    if (!Known(format)) return;
    for (unsigned f = 0; f < count; f++) {
        float t = (float)pos->fraction * (1.0f / 4294967296.0f);
        int64_t w = pos->whole;
        for (int c = 0; c < channels; c++) {
            float xm2 = Fetch(src, format, w - 2, channels, c);
            float xm1 = Fetch(src, format, w - 1, channels, c);
            float x0 = Fetch(src, format, w, channels, c);
            float x1 = Fetch(src, format, w + 1, channels, c);
            float x2 = Fetch(src, format, w + 2, channels, c);
            float x3 = Fetch(src, format, w + 3, channels, c);
            out[f * channels + c] =
                x0 + t * 0.041666668f *
                         (16 * (x1 - xm1) + 2 * (xm2 - x2) +
                          t * (16 * (xm1 + x1) - xm2 - 30 * x0 - x2 +
                               t * (66 * x1 - 70 * x0 - 33 * x2 + 7 * x3 + 39 * xm1 - 9 * xm2 +
                                    t * (126 * x0 - 124 * x1 + 61 * x2 - 64 * xm1 - 12 * x3 + 13 * xm2 +
                                         t * (25 * (xm1 - x2) + 50 * (x1 - x0) + 5 * (x3 - xm2))))));
        }
        Advance(pos, speed);
    }
}

ResampleKernel WavrResampleKernel(int kind) {
    switch (kind) {
    case RESAMPLER_NONE: return WavrResampleNone;
    case RESAMPLER_CUBIC: return WavrResampleCubic;
    case RESAMPLER_SPLINE: return WavrResampleSpline;
    default: return WavrResampleLinear;
    }
}

}  // namespace WAVR
