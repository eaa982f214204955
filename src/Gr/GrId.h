// Resident-id tables: per device and per kind the ids whose back-end objects the device's
// back end holds, and the textures the next flush must keep resident. They produce the
// ReleaseResource, ResidentTextures and TextureRegionChanged records.
#pragma once
#include "Gr/Gr.h"

// The device's back end now holds an object for the id (services slot 18).
void GrIdMark(u32 deviceId, u32 kind, u32 id);
// An id object of the kind ended: every device that holds the id is sent ReleaseResource
// on its buffer 0 and forgets it.
void GrIdRelease(u32 kind, u32 id);
// Empties a device's tables when the device ends.
void GrIdFreeDevice(u32 deviceId);
// Adds ids to the device's resident set: all of them when there are more than 31, else
// those whose bit in mask is set; -1 entries are skipped. weight must not be negative.
void GrIdSetResident(u32 deviceId, u32 count, const u32* ids, u32 mask, f32 weight);
// Flush step: the resident set as a ResidentTextures record on buffer 1, once it has
// ever been grown.
void GrIdSendResident(u32 deviceId);
// Flush step: every word of the resident set cleared (the word count stays).
void GrIdClearResident(u32 deviceId);
// A texture's pixels changed in {x0, y0, x1, y1}: a TextureRegionChanged record on buffer
// 1 of every device that holds the texture.
void GrIdTextureRegionChanged(u32 textureId, const u32 region[4]);
// Whether the device holds the id (tests and back ends).
u32 GrIdIsMarked(u32 deviceId, u32 kind, u32 id);
