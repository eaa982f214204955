// The table of core services handed to the back ends in every CreateDevice record.
#include "Base/Rtl/Dbg.h"
#include "Gr/GrDdi.h"
#include "Gr/GrDev.h"
#include "Gr/GrId.h"
#include "Gr/GrPerf.h"

// Slots still empty belong to parts of the core not built yet.
const GrDdiServices g_grDdiServices = {
    nullptr,                    // 0 GrMatGetTextureIds
    DbgPrintEmpty,              // 1
    GrDevGetConstants,          // 2
    GrDevGetSettingById,        // 3
    GrDevGetModeById,           // 4
    GrDevGetParentWindow,       // 5
    GrDevGetTitle,              // 6
    GrDevSetSettingById,        // 7
    GrDevSetModeById,           // 8
    GrDevSkipPresentById,       // 9
    nullptr,                    // 10 GrDynGetFormat
    nullptr,                    // 11 GrDynGetIndexCount
    nullptr,                    // 12 GrDynGetVertexCount
    nullptr,                    // 13 GrDynOutput
    nullptr,                    // 14 GrFvfPlaneDistances
    nullptr,                    // 15 GrFvfConvert
    nullptr,                    // 16 GrGeoGetIndices
    nullptr,                    // 17 GrGeoGetVertices
    GrIdMark,                   // 18
    nullptr,                    // 19 GrModelGetTag
    GrPerfAdd,                  // 20
    GrPerfGraphGetData,         // 21
    GrPerfGraphSetBackEndWord,  // 22
    nullptr,                    // 23 GrMatGetPassRecords
    nullptr,                    // 24 GrMatConstRegister
    nullptr,                    // 25 GrMatConstGetName
    nullptr,                    // 26 GrMatGetStageChunk
    nullptr,                    // 27 GrMatProgramGetData
    nullptr,                    // 28 GrMatProgramGetDataAlt
    nullptr,                    // 29 GrMatHasProgram
    nullptr,                    // 30 DdiTextureDiscardPixels
    nullptr,                    // 31 DdiTextureBlt
    nullptr,                    // 32 DdiTextureBltRect
    nullptr,                    // 33 DdiTextureCubeBlt
    nullptr,                    // 34 DdiTextureDescribe
    nullptr,                    // 35 DdiTextureGetFormat
    nullptr,                    // 36 DdiTextureGetKind
    nullptr,                    // 37 DdiTextureExists
    nullptr,                    // 38 GrTransGetCamera
    nullptr,                    // 39 GrTransGetModelDepthRows
    nullptr,                    // 40 GrTransGetModelMatrix
    nullptr,                    // 41 GrTransGetPartMatrices4x4
    nullptr,                    // 42 GrTransGetBumpMatrices
    nullptr,                    // 43 GrTransGetTexTransforms
};
