# Build variants: sanitizers, fuzz instrumentation, and what keeps the test build fast.
#
#   DM_SANITIZE=address  AddressSanitizer and UndefinedBehaviorSanitizer (ON means the same)
#   DM_SANITIZE=thread   ThreadSanitizer
#   DM_FUZZ=ON           (clang) the libFuzzer targets; the module libraries carry the fuzzer's
#                        coverage instrumentation, so one build makes the tests and the targets
#   DM_PCH=ON            test programs share one precompiled header (GoogleTest, the standard
#                        library and the common test support); with clang the module libraries
#                        share one of the standard library's headers (DM_MODULE_PCH_HEADERS)
#   DM_UNITY=ON          the libraries of DM_UNITY_MODULES and the test programs of DM_UNITY_TESTS
#                        compile their files in batches of DM_UNITY_BATCH (test programs:
#                        DM_UNITY_TEST_BATCH, larger, as most of their time goes to what every
#                        file of a batch shares), one compiler run per batch; the libraries
#                        with DM_UNITY_GROUPS_<module> and the test programs with
#                        DM_UNITY_TEST_GROUPS_<module> (cmake/DmUnityTests.cmake) in the groups
#                        listed there
#   DM_UNOPTIMISED_MODULES  libraries that a sanitized build compiles at -O0
set(DM_SANITIZE "" CACHE STRING "Sanitizers: address (with undefined behaviour), thread, or empty for none")
option(DM_FUZZ "Build the libFuzzer targets (clang only)" OFF)
option(DM_PCH "Precompiled headers for the test programs and (clang) the module libraries" ON)
option(DM_UNITY "Unity builds of the modules listed in DM_UNITY_MODULES and DM_UNITY_TESTS" ON)
set(DM_UNITY_BATCH 16 CACHE STRING "Files per compiler run of a unity build")
set(DM_UNITY_TEST_BATCH 64 CACHE STRING "Files per compiler run of a test program's unity build")
# A unity build includes each source file into a generated one, where g++ takes it for a
# header: a type of the file with a member of the file's anonymous namespace then draws
# -Wsubobject-linkage, which is meant for types that a header shares between files.
if(DM_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()
# Libraries and test programs whose files share no file-local name (nor a macro one file
# defines and another uses), so that they compile together. A new file in one of them keeps
# its private names apart from the other files' names.
# Module libraries:
set(DM_UNITY_MODULES Client Compress Const Crypt Dx8 Dx9 Engine_Agent Evt Exe Fr Gr Host_Audio Host_Gfx Host_Os Host_Window Img Mdl Net_Diag Net_Dn Net_Fc Net_Gc Net_Msg Pr Rtl Snd Snd_Mp3 Snd_Wavr Text)
# Files of those modules that compile on their own: files that each fill the same table of
# functions under the same private names (the sound library's output drivers and effect
# units), and the graphics core's hooks into the event engine, which a program links only
# when it calls them (linked, they bring the event engine's context in, and with it the
# engine clock); the program entry, which calls the client's start-up and so is linked only
# by the program; the files that include Xlib where the files after them would meet its
# type names and macros (Drawable, Status); the tests of those output drivers, which each
# keep a clock of the same name. Paths below the project's folder. .ci/unity_names.py finds the names that clash.
set(DM_UNITY_ALONE src/Gr/EvtGr.cpp src/Exe/ExeEntry.cpp src/Host/Gfx/HostGfxGl.cpp
  src/Snd/Wavr/WavrOutputAsio.cpp src/Snd/Wavr/WavrOutputDSound.cpp src/Snd/Wavr/WavrOutputNoSound.cpp
  src/Snd/Wavr/WavrOutputOpenAL.cpp src/Snd/Wavr/WavrOutputWasapi.cpp src/Snd/Wavr/WavrOutputWavWriter.cpp
  src/Snd/Wavr/WavrOutputWinMM.cpp src/Snd/Wavr/WavrDspOscillator.cpp src/Snd/Wavr/WavrDspPitchShift.cpp
  src/Snd/Wavr/WavrDspReverb.cpp src/Snd/Wavr/WavrDspSfxReverb.cpp
  tests/Snd/Wavr/WavrAsioTest.cpp tests/Snd/Wavr/WavrDSoundTest.cpp tests/Snd/Wavr/WavrWasapiTest.cpp
  tests/Snd/Wavr/WavrWinMMTest.cpp tests/Net/Dn/AlertX11Test.cpp)
# Test programs:
set(DM_UNITY_TESTS Client Compress Const Dx8 Dx9 Engine_Controls Evt Exe Fr Gr Host_Gfx Host_Os Host_Window Img Mdl Net_Dn Net_Fc Net_Gc Net_Msg Pr Rtl Snd Snd_Mp3 Snd_Wavr Text)
# Module libraries whose files compile in groups (files of a group share no file-local name;
# a file in no group compiles on its own). The groups come from
# `.ci/unity_names.py --groups <build dir configured with -DDM_UNITY=OFF> src/<folder>`.
set(DM_UNITY_GROUPS_Engine_Controls
  "CtlEdit.cpp CtlIme.cpp CtlList.cpp CtlModelView.cpp CtlMsg.cpp CtlProgress.cpp CtlTextMlParse.cpp"
  "CtlDrag.cpp CtlDraw.cpp CtlEditAutoComplete.cpp CtlFrameList.cpp CtlInstance.cpp CtlMsgBox.cpp CtlText.cpp"
  "CtlDropList.cpp CtlEditDraw.cpp CtlSlider.cpp CtlView.cpp"
  "CtlScroll.cpp CtlTextMl.cpp"
  "CtlImg.cpp CtlPage.cpp")
# PostProcPass.cpp opens a namespace to the files after it (`using namespace`): on its own.
set(DM_UNITY_GROUPS_Engine_Map
  "MapOverlay.cpp MapProgram.cpp MapSounds.cpp MapVis.cpp PathObstacle.cpp PathOutput.cpp TrnQuery.cpp TrnTex.cpp"
  "EnvData.cpp MapFrame.cpp MapWater.cpp PathFind.cpp PathFlood.cpp StBuild.cpp StData.cpp ZnAtlas.cpp"
  "MapPathQuery.cpp PathImport.cpp PostProc.cpp PropsColl.cpp PropsDraw.cpp TrnTask.cpp ZnBsp.cpp ZnData.cpp"
  "EnvApi.cpp EnvFireworks.cpp EnvSky.cpp MapPropQuery.cpp PathDir.cpp PathTrap.cpp ShrBuild.cpp TrnLod.cpp"
  "MapOccluders.cpp MapPathDebug.cpp PropsApi.cpp PropsData.cpp TrnData.cpp TrnGeo.cpp TrnUpdate.cpp ZnMap.cpp"
  "MapEnv.cpp MapQuery.cpp MapVisDebug.cpp PeApi.cpp ShrApi.cpp TrnTerrain.cpp ZnApi.cpp ZnPopulate.cpp"
  "MapApi.cpp MapColl.cpp MapCubeMap.cpp MapData.cpp TrnMap.cpp TrnQueryLine.cpp TrnTexLayers.cpp TrnTexMaterial.cpp"
  "MapLight.cpp MapLoc.cpp MapMission.cpp MapParams.cpp MapSection.cpp MapTerrain.cpp PathApi.cpp PathBsp.cpp"
  "PathGather.cpp ShrData.cpp TrnBitStore.cpp TrnCodecHeight.cpp TrnCodecShadow.cpp TrnHuffman.cpp TrnLodTables.cpp TrnTexFile.cpp")
set(DM_UNITY_GROUPS_Av
  "AvApi.cpp AvCharAnimate.cpp AvCharAttach.cpp AvCharData.cpp AvFootprint.cpp AvShadow.cpp AvStreak.cpp AvUtil.cpp"
  "AvCharAction.cpp AvCharBar.cpp AvCharShow.cpp AvGhost.cpp AvItem.cpp AvMusic.cpp AvSeq.cpp CpsApi.cpp"
  "AvChar.cpp AvCharModel.cpp AvCharScene.cpp AvCharSound.cpp AvProj.cpp AvTarget.cpp CpsBase.cpp CpsPlayer.cpp"
  "AvAgent.cpp AvCharAnim.cpp AvFlag.cpp AvGadget.cpp AvManager.cpp AvMap.cpp AvSound.cpp AvTrigger.cpp"
  "AvMannequin.cpp AvSelect.cpp CpsCache.cpp CpsComponent.cpp CpsData.cpp CpsTex.cpp")
set(DM_UNITY_GROUPS_Ui
  "GmCharStat.cpp UiActConcise.cpp UiActContent.cpp UiIcon.cpp UiMatrixCard.cpp UiMissionPicture.cpp UiOptCustomize.cpp UiTimeout.cpp"
  "DlgDevText.cpp GmClock.cpp UiCardModel.cpp UiDistrict.cpp UiFrameQueue.cpp UiGame.cpp UiMotdPanel.cpp UiNameCreator.cpp"
  "CrContext.cpp DlgDevSound.cpp UiLoad.cpp UiLoginAccount.cpp UiOptionsEntry.cpp UiPregameScene.cpp UiReconnect.cpp UiSeconds.cpp"
  "GmTipCharAttrib.cpp UiAccountFeature.cpp UiApi.cpp UiArt.cpp UiCharModelPreview.cpp UiContext.cpp UiCtlSmall.cpp UiLoginFrame.cpp"
  "UiActCrAddress.cpp UiDevice.cpp UiError.cpp UiGameWindows.cpp UiLanguage.cpp UiMotd.cpp UiMsgBox.cpp UiOptGraphics.cpp"
  "UiOptGraphicsAdvanced.cpp UiOptLayout.cpp UiPregame.cpp UiScreen.cpp UiSlider.cpp UiTip.cpp"
  "UiActCreate.cpp UiCardMesh.cpp"
  "UiLoginEula.cpp UiOptGeneral.cpp"
  "UiActCrEmail.cpp UiOptSound.cpp"
  "CrAppearance.cpp CrDoll.cpp CrSex.cpp UiCardSelect.cpp UiChInfo.cpp UiChSelect.cpp"
  "CrItemColor.cpp UiChSelector.cpp UiLoginDevice.cpp"
  "CrHeight.cpp CrProfession.cpp UiChPurchase.cpp"
  "CrChapter.cpp CrName.cpp"
  "CrStateBar.cpp UiPvpChoice.cpp")
# The game-service clients, the game view with its windows' families, the game's own controls
# and two small services: most of their files name their source tag `kSrc` and their frame
# helpers alike (Of, Create, Arrange), so each group holds at most one file with a tag, and
# many files stay on their own. The message files whose `using namespace GcModuleRecords`
# would reach the files after them (ItCliMsg.cpp, MsCliMsg.cpp, PyCliMsg.cpp, GuCliMsg.cpp,
# AcctCliMsg.cpp, TrdCliMsg.cpp) stay on their own too, as does InvAggregate.cpp, whose List()
# would make the hash table's List (Base/Rtl/Hash.h) ambiguous in a later file that first
# includes that header.
set(DM_UNITY_GROUPS_ChCli
  "ChCliAgentList.cpp ChCliAgentMsg.cpp ChCliCtx.cpp ChCliObserver.cpp ChCliPlayer.cpp ChCliQuest.cpp ChCliScore.cpp CharData.cpp CharMsgIn.cpp GdCliMsg.cpp"
  "ChCliBuff.cpp GdCliApi.cpp"
  "ChCliHero.cpp CharPool.cpp")
set(DM_UNITY_GROUPS_Gm
  "GmApi.cpp GmCamFree.cpp GmContext.cpp GmParty.cpp GmShell.cpp GmStartMenuBase.cpp GmTarget.cpp GmView.cpp GmViewHide.cpp GmWalk.cpp GmWalkKeys.cpp GmWindow.cpp PtFrame.cpp StClock.cpp"
  "GmAction.cpp GmCam.cpp GmCamRig.cpp GmCoreAction.cpp GmViewHud.cpp")
set(DM_UNITY_GROUPS_Gm_At
  "At.cpp AtParty.cpp")
set(DM_UNITY_GROUPS_Gm_Atn
  "AtnPartyDecor.cpp AtnRules.cpp AtnTournamentList.cpp")
set(DM_UNITY_GROUPS_Gm_Attrib
  "AttribFactions.cpp AttribRows.cpp AttribRules.cpp"
  "AttribFrame.cpp AttribTitles.cpp")
set(DM_UNITY_GROUPS_Gm_Bk
  "BkAlbum.cpp BkBook.cpp BkPage.cpp"
  "BkArt.cpp BkCipher.cpp")
set(DM_UNITY_GROUPS_Gm_Compass
  "CompassAIControl.cpp CompassMap.cpp CompassStroke.cpp"
  "CompassCanvas.cpp CompassMarker.cpp")
set(DM_UNITY_GROUPS_Gm_Guild
  "GuildFrame.cpp GuildMember.cpp GuildRules.cpp GuildStatus.cpp")
set(DM_UNITY_GROUPS_Gm_Hud
  "GmAnnouncement.cpp GmChatParts.cpp GmHudInstall.cpp GmHudItem.cpp GmNpc.cpp GmSocial.cpp GmStartMenu.cpp HudPosseRoster.cpp"
  "GmFriends.cpp GmStartMenuIcon.cpp GmVote.cpp HudWeaponBar.cpp"
  "GmAgentDialogue.cpp GmChatLog.cpp"
  "GmChat.cpp GmDmgMonitor.cpp")
set(DM_UNITY_GROUPS_Gm_Inv
  "InvCommon.cpp InvEquipSet.cpp InvSlot.cpp InvUpgrade.cpp")
set(DM_UNITY_GROUPS_Gm_Item
  "GmDoll.cpp GmFrameListFlow.cpp GmItemHelpers.cpp")
set(DM_UNITY_GROUPS_Gm_Look
  "GmHairStyle.cpp LookInstall.cpp")
set(DM_UNITY_GROUPS_Gm_Notice
  "GmAgentSelection.cpp GmCharAction.cpp GmLabel.cpp GmNotice.cpp GmNoticeItem.cpp GmOverlay.cpp"
  "GmNoticeView.cpp GmPerf.cpp")
set(DM_UNITY_GROUPS_Gm_Ob
  "ObRules.cpp ObSelect.cpp")
set(DM_UNITY_GROUPS_Gm_Pt
  "PtFormation.cpp PtHelpers.cpp PtInstall.cpp PtMinionRoster.cpp PtObserve.cpp PtRedirect.cpp PtSearchMembers.cpp"
  "PtJoin.cpp PtObservedParties.cpp PtSearchParty.cpp"
  "PtBattle.cpp PtMember.cpp"
  "PtButtons.cpp PtFrame.cpp")
set(DM_UNITY_GROUPS_Gm_Score
  "ScoreHistory.cpp ScoreLayout.cpp ScoreSummary.cpp")
set(DM_UNITY_GROUPS_Gm_Skill
  "GmDeckBuilderPool.cpp GmSkInstall.cpp GmSkTome.cpp")
set(DM_UNITY_GROUPS_Gm_Store
  "StoreAccount.cpp StoreArt.cpp StoreBrowse.cpp StoreCart.cpp StoreCheckout.cpp StoreDetails.cpp StoreImageButton.cpp StorePhone.cpp StoreProduct.cpp StoreSkillList.cpp StoreStatus.cpp StoreWidgets.cpp"
  "Store.cpp StoreCountry.cpp")
set(DM_UNITY_GROUPS_Gm_Templates
  "TemplatesInstall.cpp TemplatesSummary.cpp")
set(DM_UNITY_GROUPS_Gm_Vn
  "VnBagSelect.cpp VnCapePicker.cpp VnCommon.cpp VnListPage.cpp VnProfessionButton.cpp VnRewardPoints.cpp VnTrade.cpp"
  "VnCapeEmblem.cpp VnPanelPage.cpp")
set(DM_UNITY_GROUPS_Gm_WorldMap
  "GmMapDraw.cpp GmMapFrontier.cpp GmMapHelpers.cpp GmMapIcon.cpp GmMapInfo.cpp GmMapLayers.cpp GmMapProjection.cpp GmMapTiles.cpp GmMapView.cpp"
  "GmMapCtlLocationTag.cpp GmMapWindow.cpp")
set(DM_UNITY_GROUPS_Ui_Controls
  "UiCtlAnimSelection.cpp UiCtlArt.cpp UiCtlBtn.cpp UiCtlDropMenu.cpp UiCtlEditBox.cpp UiCtlGroupHeader.cpp UiCtlHideUi.cpp UiCtlLook.cpp UiCtlOptions.cpp UiCtlSeparator.cpp UiCtlStat.cpp UiCtlText.cpp UiCtlTextShy.cpp"
  "UiCtlDlg.cpp UiCtlWebLink.cpp")
set(DM_UNITY_GROUPS_ItCli
  "ItCliAssign.cpp ItCliBag.cpp ItCliFile.cpp ItCliMarket.cpp ItCliText.cpp")
set(DM_UNITY_GROUPS_MsCli
  "MsCliMan.cpp MsCliTravel.cpp MsCliTravelFile.cpp")
set(DM_UNITY_GROUPS_CiCli
  "CiCliApi.cpp CiCliAvatar.cpp CiCliScript.cpp")
set(DM_UNITY_GROUPS_PyCli
  "PyCliRequest.cpp PyCliSearch.cpp")
set(DM_UNITY_GROUPS_GuCli
  "GuCliGuild.cpp GuCliInvite.cpp GuCliLocation.cpp GuCliRequest.cpp")
set(DM_UNITY_GROUPS_Chat
  "CtApi.cpp CtFilter.cpp")
set(DM_UNITY_GROUPS_CommCli
  "CommCliHistory.cpp CommCliMsg.cpp CommCliText.cpp")
set(DM_UNITY_GROUPS_Engine_Services
  "MsPolygon.cpp MsProgress.cpp")
set(DM_UNITY_GROUPS_Host_Process
  "HostProcess.cpp HostStop.cpp")
# Test programs whose files compile in groups: most of a test file's compile goes to what the
# files of its program share (the test framework's templates, the fixtures' inline code).
include(${CMAKE_CURRENT_LIST_DIR}/DmUnityTests.cmake)
# Module libraries that the sanitized test build compiles without optimisation: neither the
# fuzz targets nor the CPU-bound tests spend their time in them (measured: their tests and
# targets take about as long either way), while optimising them took a fifth of the build. The
# graphics stand-in (Host_Gfx) is not among them: every frame the interface tests draw and read
# back passes through it, and optimised it takes a tenth off those tests for 6 s of compiling.
# Nor is the window stand-in (Host_Window): every start of the program under test paints the
# updater's splash picture through it pixel by pixel, 0.7 s of processor time unoptimised and
# 0.2 s optimised, for the same compile time.
set(DM_UNOPTIMISED_MODULES Av Client Dx8 Dx9 Engine_Agent Engine_Controls Engine_Map Host_Asio Host_Audio
  Host_DSound Host_Wasapi Snd_Wavr Ui)
set(DM_TEST_FLAGS "" CACHE STRING "Extra compile flags of the test programs' and benchmarks' own code")
separate_arguments(DM_TEST_FLAGS)

if(DM_FUZZ AND NOT DM_SANITIZE)
  set(DM_SANITIZE address)  # fuzz targets always run under the address sanitizer
endif()
if(DM_SANITIZE STREQUAL "ON" OR DM_SANITIZE STREQUAL "address")
  # Every check of the undefined-behaviour sanitizer's group, the null, alignment,
  # object-size, pointer-overflow and vptr (the dynamic type behind a polymorphic call or
  # cast) checks included: stored and wire data that a reader took at a wrong offset or
  # through a wrong type shows at once, not only on the processors that refuse it.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The sanitized programs link at a fixed address: position-independent, each carried about
  # 1.4 million run-time relocations (a fifth of the file) that the linker wrote and the loader
  # applied at every start of a test process.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
elseif(DM_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(DM_SANITIZE AND NOT DM_SANITIZE STREQUAL "OFF")
  message(FATAL_ERROR "DM_SANITIZE: unknown value '${DM_SANITIZE}'")
endif()

if(DM_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "DM_FUZZ needs clang")
endif()

# clang links with lld when it is there: the sanitized programs link several times faster.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_program(DM_LLD ld.lld)
  if(DM_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# The module libraries are thin archives with their symbol index made as they are written:
# an archive only names its object files, so writing it costs no copy of the (large,
# sanitized) objects and no second pass of ranlib. Only the linkers of this build read them.
if(CMAKE_AR MATCHES "llvm-ar")
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcTs <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qTs <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_FINISH "")
  endforeach()
endif()

# Unity build of a module's library or test program, when the module is in the list.
function(dm_unity_setup target module list)
  if(DM_UNITY AND module IN_LIST ${list})
    set(batch ${DM_UNITY_BATCH})
    if(list STREQUAL "DM_UNITY_TESTS")
      set(batch ${DM_UNITY_TEST_BATCH})
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    list(TRANSFORM DM_UNITY_ALONE PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE alone)
    set_source_files_properties(${alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  elseif(DM_UNITY AND DEFINED DM_UNITY_GROUPS_${module} AND list STREQUAL "DM_UNITY_MODULES")
    dm_unity_groups(${target} ${module} DM_UNITY_GROUPS_${module})
  elseif(DM_UNITY AND DEFINED DM_UNITY_TEST_GROUPS_${module} AND list STREQUAL "DM_UNITY_TESTS")
    dm_unity_groups(${target} test_${module} DM_UNITY_TEST_GROUPS_${module})
  endif()
endfunction()

# The files of a target in the groups of the list `groups` (file names), each group one
# compiler run; a file in no group compiles on its own.
function(dm_unity_groups target prefix groups)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  get_target_property(srcs ${target} SOURCES)
  set(i 0)
  foreach(group IN LISTS ${groups})
    math(EXPR i "${i} + 1")
    separate_arguments(files UNIX_COMMAND "${group}")
    foreach(src IN LISTS srcs)
      get_filename_component(name ${src} NAME)
      if(name IN_LIST files)
        set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${prefix}_${i})
      endif()
    endforeach()
  endforeach()
endfunction()

# The standard library's headers that the module libraries' files include most: three
# quarters of a small file's compile went to parsing them, again in each file. The C library's
# maths (<cmath>, <math.h>) stays out: a file that includes it decides itself how its calls of
# abs and the maths functions bind (the global overloads of float and double).
set(DM_MODULE_PCH_HEADERS <algorithm> <atomic> <cstddef> <cstdint> <cstring> <deque> <map> <memory> <mutex> <new>
  <string> <unordered_map> <utility> <vector>)

# The owner of the module libraries' precompiled header of one optimisation (flags: the
# owner's extra compile options); every library of those flags reuses it. With clang only: g++
# maps its precompiled header (60 MB) whole into each compile, and its build took two fifths
# more processor time with it than without.
function(dm_module_pch_owner owner)
  if(TARGET ${owner})
    return()
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/pch/${owner}.cpp "// The owner of the module libraries' precompiled header.\n")
  add_library(${owner} OBJECT ${CMAKE_BINARY_DIR}/pch/${owner}.cpp)
  target_compile_options(${owner} PRIVATE ${ARGN})
  # Without the time stamp a precompiled header can come from the compiler cache.
  target_compile_options(${owner} PRIVATE -Xclang -fno-pch-timestamp)
  target_precompile_headers(${owner} PRIVATE ${DM_MODULE_PCH_HEADERS})
endfunction()

# Settings of every module library (called by dm_module).
function(dm_library_setup target)
  set(flags "")
  if(DM_FUZZ)
    list(APPEND flags -fsanitize=fuzzer-no-link)
  endif()
  string(REGEX REPLACE "^dm_" "" module ${target})
  set(pch dm_ModulePch)
  if(DM_SANITIZE AND NOT DM_SANITIZE STREQUAL "OFF" AND module IN_LIST DM_UNOPTIMISED_MODULES)
    list(APPEND flags -O0)
    set(pch dm_ModulePchO0)
  endif()
  if(flags)
    target_compile_options(${target} PRIVATE ${flags})
  endif()
  if(DM_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    dm_module_pch_owner(${pch} ${flags})
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endif()
endfunction()

# Settings of every test program (called by dm_module_tests) and of the libraries of test
# fixtures: the precompiled header is made once, by the test support library, and reused by
# each of them.
function(dm_test_setup target)
  target_compile_options(${target} PRIVATE ${DM_TEST_FLAGS})
  if(DM_PCH)
    target_precompile_headers(${target} REUSE_FROM dm_TestSupport)
  endif()
endfunction()

# The precompiled header's owner.
function(dm_test_pch target)
  target_compile_options(${target} PRIVATE ${DM_TEST_FLAGS})
  if(NOT DM_PCH)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE
    <gtest/gtest.h>
    <algorithm> <atomic> <chrono> <condition_variable> <cstring> <functional> <map> <mutex>
    <random> <set> <string> <thread> <vector>
    ${PROJECT_SOURCE_DIR}/tests/Support/TestAssert.h
    ${PROJECT_SOURCE_DIR}/tests/Support/TestEnv.h
    ${PROJECT_SOURCE_DIR}/tests/Support/TestFiles.h
    ${PROJECT_SOURCE_DIR}/tests/Support/TestLog.h)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Without the time stamp a precompiled header can come from the compiler cache.
    target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
  endif()
endfunction()
