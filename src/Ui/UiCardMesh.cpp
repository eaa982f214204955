// The card body's tile: a rounded, bevelled square of about 0.39 x 0.39 x 0.035 units whose
// rim stands in front of a recessed face. Its vertices are grouped by quadrant (0 upper left,
// 1 upper right, 2 lower left, 3 lower right), the group being the transform slot that moves
// the quadrant to its corner of the card; no vertex lies on a quadrant border, so the
// triangles that cross the borders stretch with the card. Vertices are stored group by group.
#include <math.h>

#include "Ui/UiCardModel.h"

namespace {

const float kHalf = 0.195f;    // half the tile's side
const float kRadius = 0.045f;  // corner radius of the outline
const u32 kArcSegments = 5;
const u32 kRingPoints = 4 * (kArcSegments + 1);

// The rings of the outline from the back edge to the recessed face: inset from the
// outline, depth (the camera looks along +z), and the normal's outward and z parts.
struct Ring {
    float inset, z, outward, nz;
};
const Ring kRings[5] = {
    {0.000f, 0.016f, 1.0f, 0.0f},     // back edge
    {0.000f, -0.008f, 0.8f, -0.6f},   // front edge
    {0.006f, -0.019f, 0.3f, -0.95f},  // top of the rim
    {0.014f, -0.012f, -0.6f, -0.8f},  // inner slope
    {0.018f, 0.000f, 0.0f, -1.0f},    // recessed face
};
const u32 kRingCount = 5;

const u32 kVertexCount = kRingCount * kRingPoints;
const u32 kIndexCount = (kRingCount - 1) * kRingPoints * 6 + 2 * (kRingPoints - 2) * 3;

struct Mesh {
    UiCardMeshVertex vertices[kVertexCount];
    u16 indices[kIndexCount];
    bool built = false;
};
Mesh g_mesh;

u32 GroupOf(float x, float y) { return (x < 0 ? 0 : 1) + (y > 0 ? 0 : 2); }

float Clamp(float v) { return v < 0.0005f ? 0.0005f : v > 0.9995f ? 0.9995f : v; }

void Build() {
    UiCardMeshVertex raw[kVertexCount];
    // Corners counter-clockwise from the upper right, each an arc of kArcSegments.
    const float kSign[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    const float kPi = 3.14159265f;
    for (u32 r = 0; r < kRingCount; r++) {
        const Ring& ring = kRings[r];
        float radius = kRadius - ring.inset;
        for (u32 c = 0; c < 4; c++) {
            float cx = kSign[c][0] * (kHalf - kRadius), cy = kSign[c][1] * (kHalf - kRadius);
            for (u32 s = 0; s <= kArcSegments; s++) {
                float a = (float)c * kPi / 2 + (float)s * (kPi / 2) / kArcSegments;
                float dx = cosf(a), dy = sinf(a);
                UiCardMeshVertex& v = raw[r * kRingPoints + c * (kArcSegments + 1) + s];
                v.x = cx + radius * dx;
                v.y = cy + radius * dy;
                v.z = ring.z;
                v.group = GroupOf(v.x, v.y);
                float nx = dx * ring.outward, ny = dy * ring.outward, nz = ring.nz;
                float length = sqrtf(nx * nx + ny * ny + nz * nz);
                v.nx = nx / length, v.ny = ny / length, v.nz = nz / length;
                v.u = Clamp((v.x + kHalf) / (2 * kHalf));
                v.v = Clamp((kHalf - v.y) / (2 * kHalf));
            }
        }
    }
    u16 rawIndices[kIndexCount];
    u32 n = 0;
    for (u32 r = 0; r + 1 < kRingCount; r++)
        for (u32 p = 0; p < kRingPoints; p++) {
            u16 a = (u16)(r * kRingPoints + p), b = (u16)(r * kRingPoints + (p + 1) % kRingPoints);
            u16 c = (u16)(a + kRingPoints), d = (u16)(b + kRingPoints);
            const u16 quad[6] = {a, b, d, a, d, c};
            for (u16 i : quad) rawIndices[n++] = i;
        }
    const u16 face = (u16)((kRingCount - 1) * kRingPoints);
    for (u32 p = 1; p + 1 < kRingPoints; p++) {
        rawIndices[n++] = face;
        rawIndices[n++] = (u16)(face + p + 1);
        rawIndices[n++] = (u16)(face + p);
    }
    for (u32 p = 1; p + 1 < kRingPoints; p++) {
        rawIndices[n++] = 0;
        rawIndices[n++] = (u16)p;
        rawIndices[n++] = (u16)(p + 1);
    }
    // Group by group: vertex i of the raw mesh goes to place[i].
    u16 place[kVertexCount];
    u32 next = 0;
    for (u32 g = 0; g < 4; g++)
        for (u32 i = 0; i < kVertexCount; i++)
            if (raw[i].group == g) {
                place[i] = (u16)next;
                g_mesh.vertices[next++] = raw[i];
            }
    for (u32 i = 0; i < kIndexCount; i++) g_mesh.indices[i] = place[rawIndices[i]];
    g_mesh.built = true;
}

}  // namespace

const UiCardMeshVertex* UiCardMeshVertices(u32* count) {
    if (!g_mesh.built) Build();
    *count = kVertexCount;
    return g_mesh.vertices;
}

const u16* UiCardMeshIndices(u32* count) {
    if (!g_mesh.built) Build();
    *count = kIndexCount;
    return g_mesh.indices;
}
