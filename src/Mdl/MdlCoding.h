// The codings of packed model files: key times, signed key deltas, packed unit vectors and
// packed rotations, and the diagnostic checksum of a packed chunk. The readers take a
// cursor and the end of the data; a coding that runs past the end or breaks its rules
// logs and gives 0 (the cursor is then undefined).
#pragma once
#include "Base/Rtl/Types.h"

// One delta-of-delta coded key time: time = 2 * previous - beforePrevious +/- value.
// 1 with *time set, or 0 (logged) on a short or bad coding or a time below previous.
u32 ExpandUnsignedDeltaDeltaVLEToDword(const u8** cursor, const u8* end, u32 previous, u32 beforePrevious,
                                       u32* time);

// One signed delta against previous, kept to 16 bits. 1 with *value set, or 0 (logged).
u32 ExpandSignedDeltaVLEToWord(const u8** cursor, const u8* end, u16 previous, u16* value);

// A packed unit vector {u16 a; u16 b}: x from a, y from b's low 15 bits, z = +/-sqrt(1 - x^2 - y^2)
// with the sign in b's bit 15.
void MdlUnpackNormal(u16 a, u16 b, float out[3]);
// Whether a decoded vector is close enough to unit length to be a packed normal.
u32 MdlIsUnitVector(const float v[3]);

// Three coded angles (u16 each, 0..65535 over -pi..pi) as the quaternion {x, y, z, w} of the
// rotation Rx * Ry * Rz (row vectors).
void MdlAnglesToQuat(u16 ax, u16 ay, u16 az, float q[4]);

// A track of n coded rotations into n quaternions {x, y, z, w}, each on the side of its
// predecessor (the first with w >= 0). 1, or 0 (logged) on a bad coding or a key that is
// no unit quaternion.
u32 MdlExpandRotations(const u8** cursor, const u8* end, u32 n, float* quats);

// A track of n coded key times into times (units of 1e-5 s, never decreasing). 1, or 0.
u32 MdlExpandKeyTimes(const u8** cursor, const u8* end, u32 n, u32* times);

// The checksum a failed chunk is logged with.
u32 MdlChecksum(const void* data, u32 bytes);
