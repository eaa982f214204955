// The 3-D model of a channel: distance rolloff, cone and doppler from the listeners.
#include <cmath>

#include "Snd/Wavr/WavrChannel.h"
#include "Snd/Wavr/WavrSound.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

namespace {

// Works out the volume and pitch factors with which a 3-D channel reaches its nearest listener.
// Occlusion comes first: it glides toward the result of a geometry line test and goes straight to
// the voices. Rolloff, cone and doppler follow and are only stored, in distanceVolume, coneVolume
// and dopplerFactor. A pass in which neither the source nor a listener has moved keeps those
// three. The channel must have a voice in voices[0].
float Length(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

int ChannelI::update3D(int elapsedMs) {
    SoundI* s = currentSound();
    if (!s || !(s->mode & MODE_3D) || (s->mode & MODE_3D_IGNOREGEOMETRY)) return OK;
    bool changed = flags & FLAG_3D_CHANGED;
    const Listener& first = system->listeners[0];
    bool paused = false;
    voices[0]->getPaused(&paused);
    // Occlusion from geometry, smoothed toward its target.
    if (changed || first.moved || system->geometry.moved || paused) {
        Vector3 src = position3D;
        // A head-relative position is an offset from the listener, so it is turned into a world
        // position for the line test.
        if (s->mode & MODE_3D_HEADRELATIVE) src = Vector3{src.x + first.position.x, src.y + first.position.y, src.z + first.position.z};
        system->geometry.lineTest(&src, &first.position, &directOcclusionTarget, &reverbOcclusionTarget);
    }
    if (elapsedMs > 0 && (directOcclusion != directOcclusionTarget || reverbOcclusion != reverbOcclusionTarget)) {
        // The whole way from 0 to 1 takes 500 ms. A 20 ms update moves 0.04, and move stops at the
        // target: 0.98 goes to 1.0, not 1.02.
        float step = (float)elapsedMs * 0.002f;
        auto move = [step](float cur, float target) {
            if (cur < target) return cur + step > target ? target : cur + step;
            return cur - step < target ? target : cur - step;
        };
        // A new sound takes its occlusion at once instead of gliding there from the values left in
        // the channel.
        if (justStarted) {
            directOcclusion = directOcclusionTarget;
            reverbOcclusion = reverbOcclusionTarget;
        } else {
            directOcclusion = move(directOcclusion, directOcclusionTarget);
            reverbOcclusion = move(reverbOcclusion, reverbOcclusionTarget);
        }
        directOcclusionGain = 1.0f - directOcclusion;
        for (int i = 0; i < numVoices; i++) voices[i]->set3DOcclusion(directOcclusion, reverbOcclusion);
    }
    justStarted = false;
    float effectiveDoppler = system->dopplerScale * dopplerLevel;
    float nearest = 1000000000.0f;
    // Starting from the last results means that leaving the loop at once writes the same values
    // back.
    float distVol = distanceVolume, coneVol = coneVolume, doppler = dopplerFactor;
    for (int li = 0; li < system->numListeners; li++) {
        const Listener& l = system->listeners[li];
        if (!changed && !l.moved) break;
        Vector3 rel = position3D;
        if (!(s->mode & MODE_3D_HEADRELATIVE)) rel = Vector3{rel.x - l.position.x, rel.y - l.position.y, rel.z - l.position.z};
        if (system->initFlags & INIT_3D_RIGHTHANDED) rel.z = -rel.z;
        float D = Length(rel);
        if (!(D < nearest)) continue;
        nearest = D;
        distance = D;
        // Distance rolloff.
        if (system->rolloffCallback) {
            distVol = system->rolloffCallback(handle, D);
        } else if (s->mode & MODE_3D_CUSTOMROLLOFF) {
            // The points must rise in x, the distance; y is the volume. Between (0, 1) and (10,
            // 0.5), distance 4 gives 0.8. Anything nearer than the first point keeps 1.0.
            distVol = 1.0f;
            if (numRolloffPoints > 0 && rolloffPoints) {
                const Vector3* p = rolloffPoints;
                int n = numRolloffPoints;
                if (D >= p[n - 1].x) {
                    distVol = p[n - 1].y;
                } else {
                    for (int i = 0; i + 1 < n; i++) {
                        if (p[i].x <= D && D < p[i + 1].x) {
                            float f = (D - p[i].x) / (p[i + 1].x - p[i].x);
                            distVol = p[i].y + f * (p[i + 1].y - p[i].y);
                            break;
                        }
                    }
                }
            }
        } else {
            float d = D < minDistance ? minDistance : D > maxDistance ? maxDistance : D;
            if (s->mode & MODE_3D_LINEARROLLOFF) {
                distVol = maxDistance > minDistance ? (maxDistance - d) / (maxDistance - minDistance) : 1.0f;
            } else {
                // Scales only the part beyond minDistance: with minimum 1 and scale 2, distance 4
                // becomes 7 and the volume 1/7 instead of 1/4.
                if (d > minDistance && system->rolloffScale != 1.0f) d = minDistance + system->rolloffScale * (d - minDistance);
                distVol = minDistance / (d > 0.000001f ? d : 0.000001f);
            }
        }
        distVol = distVol < 0 ? 0 : distVol > 1 ? 1 : distVol;
        // Cone.
        if (coneInside < 360.0f || coneOutside < 360.0f) {
            float angle = 0;
            if (D > 0) {
                Vector3 dir{rel.x / D, rel.y / D, rel.z / D};
                Vector3 o = coneOrientation;
                if (system->initFlags & INIT_3D_RIGHTHANDED) o.z = -o.z;
                // dir runs from the listener to the source, hence the minus: k is 1 when the cone
                // points at the listener. The angle is linear in k, so 0 gives 180 degrees and -1
                // gives 360.
                float k = -(o.x * dir.x + o.y * dir.y + o.z * dir.z);
                k = k < -1 ? -1 : k > 1 ? 1 : k;
                angle = (1.0f - k) * 180.0f;
            }
            if (angle < coneInside) coneVol = 1.0f;
            else if (angle >= coneOutside) coneVol = coneOutsideVolume;
            else {
                float f = (angle - coneInside) / (coneOutside - coneInside);
                coneVol = f * coneOutsideVolume + (1.0f - f);
            }
        }
        // Doppler, with exactly one listener.
        if (effectiveDoppler > 0 && system->numListeners == 1) {
            float t = (elapsedMs >= 1 && elapsedMs <= 1000) ? elapsedMs / 1000.0f : 1.0f;
            // The earlier position is not stored but worked back from the velocity over t seconds.
            Vector3 prev{position3D.x - velocity3D.x * t, position3D.y - velocity3D.y * t, position3D.z - velocity3D.z * t};
            Vector3 prevRel = prev;
            if (!(s->mode & MODE_3D_HEADRELATIVE)) {
                Vector3 lp{l.position.x - l.velocity.x * t, l.position.y - l.velocity.y * t, l.position.z - l.velocity.z * t};
                prevRel = Vector3{prev.x - lp.x, prev.y - lp.y, prev.z - lp.z};
            }
            if (system->initFlags & INIT_3D_RIGHTHANDED) prevRel.z = -prevRel.z;
            float Dp = Length(prevRel);
            float c = system->distanceFactor * 340.0f;
            // With distanceFactor and effectiveDoppler at 1, a source receding at 34 units per
            // second gives 306 / 340 = 0.9; an approaching one gives more than 1.
            doppler = (c - (D - Dp) / t * effectiveDoppler) / c;
        }
        if (doppler < 0.000001f) doppler = 0.000001f;
    }
    distanceVolume = distVol;
    coneVolume = coneVol;
    dopplerFactor = doppler;
    return OK;
}

}  // namespace WAVR
