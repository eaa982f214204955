// The camera's settings and its standard view of a map point.
#include <math.h>

#include "Gm/Gm.h"

namespace {

float g_fov = 75;
float g_rotationSpeed = 1;

}  // namespace

void GmCamSetFov(float degrees) { g_fov = degrees; }
float GmCamGetFov() { return g_fov; }

void GmCamSetRotationSpeed(float speed) { g_rotationSpeed = speed < 0.001f ? 0.001f : speed; }
float GmCamGetRotationSpeed() { return g_rotationSpeed; }

void GmCamStandardView(const Vec3* point, float yaw, Vec3* eye, Vec3* target) {
    // Up is -z.
    *target = Vec3{point->x, point->y, point->z - 80};
    const float pitch = 0.224f, distance = 400;
    Vec3 back{sinf(yaw) * cosf(pitch), cosf(yaw) * cosf(pitch), -sinf(pitch)};
    *eye = Vec3{target->x - back.x * distance, target->y - back.y * distance, target->z - back.z * distance};
}
