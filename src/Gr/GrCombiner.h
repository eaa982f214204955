// The model combiner: the small program that builds each skinning group's matrix from the
// source transforms the caller sets, and the bounds that follow the transforms.
#pragma once
#include "Gr/GrModel.h"

// Compiles the program from the parts' geometry and sizes the tables; every slot starts
// as the all-zero matrix; sets the dirty flag.
void GrCombinerBuild(GrTransformData* data, u32 partCount, GrModelPart* parts);
// The source transforms in source order, and back into the (possibly new) slots.
void GrCombinerSaveSources(const GrTransformData* data, Array<GrMatrix>* saved);
void GrCombinerRestoreSources(GrTransformData* data, const Array<GrMatrix>& saved);
// Runs the program when dirty, then refreshes the groups' spheres and the parts' world
// bounds. An invalid program is logged and compiled again (bounds left as they were).
void GrCombinerUpdate(GrTransformData* data, u32 partCount, GrModelPart* parts, u32 tag);
