// The table of core services handed to the back ends in every CreateDevice record.
#include "Base/Rtl/Dbg.h"
#include "Gr/GrDdi.h"
#include "Gr/GrDev.h"
#include "Gr/GrId.h"
#include "Gr/GrDyn.h"
#include "Gr/GrFvf.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMatConst.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrPerf.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTextureCube.h"
#include "Gr/GrTrans.h"

const GrDdiServices g_grDdiServices = {
    GrMatGetTextureIds,         // 0
    DbgPrintEmpty,              // 1
    GrDevGetConstants,          // 2
    GrDevGetSettingById,        // 3
    GrDevGetModeById,           // 4
    GrDevGetParentWindow,       // 5
    GrDevGetTitle,              // 6
    GrDevSetSettingById,        // 7
    GrDevSetModeById,           // 8
    GrDevSkipPresentById,       // 9
    GrDynGetFormat,             // 10
    GrDynGetIndexCount,         // 11
    GrDynGetVertexCount,        // 12
    GrDynOutput,                // 13
    GrFvfPlaneDistances,        // 14
    GrFvfConvert,               // 15
    GrGeoGetIndices,            // 16
    GrGeoGetVertices,           // 17
    GrIdMark,                   // 18
    GrModelGetTag,              // 19
    GrPerfAdd,                  // 20
    GrPerfGraphGetData,         // 21
    GrPerfGraphSetBackEndWord,  // 22
    GrMatGetPassRecords,        // 23
    GrMatConstRegister,         // 24
    GrMatConstGetName,          // 25
    GrMatGetStageChunk,         // 26
    GrMatProgramGetData,        // 27
    GrMatProgramGetDataAlt,     // 28
    GrMatHasProgram,            // 29
    DdiTextureDiscardPixels,    // 30
    DdiTextureBlt,              // 31
    DdiTextureBltRect,          // 32
    DdiTextureCubeBlt,          // 33
    DdiTextureDescribe,         // 34
    DdiTextureGetFormat,        // 35
    DdiTextureGetKind,          // 36
    DdiTextureExists,           // 37
    GrTransGetCamera,           // 38
    GrTransGetModelDepthRows,   // 39
    GrTransGetModelMatrix,      // 40
    GrTransGetPartMatrices4x4,  // 41
    GrTransGetBumpMatrices,     // 42
    GrTransGetTexTransforms,    // 43
};
