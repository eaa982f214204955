# The groups of the test programs' files that compile together (dm_unity_groups): files of a
# group share no file-local name (a helper, a constant, a spy, a record of what it saw), nor a
# name that one file brings in with `using namespace` and another defines. A file in no group
# compiles on its own, so a new test file builds as before until it joins a group; one that
# joins keeps its names apart from those of its group (.ci/unity_names.py finds the clashes of
# a folder's functions and variables, a compile those of its constants and types). Files that
# each name their own constants alike (the skill windows' tests: SK, the skill they show) keep
# their anonymous namespace inside a namespace of the file's own. Headers can clash too: the
# graphics runtime's E_FAIL macro (Host/Gfx/HostGfx.h) breaks the DirectSound header's constant
# of that name (Host/DSound/HostDSound.h) in a later file, so the interface tests that include
# them sit in different groups.
set(DM_UNITY_TEST_GROUPS_Host_Process
  "HostProcessTest.cpp HostStopTest.cpp")
set(DM_UNITY_TEST_GROUPS_Host_Shell
  "HostShellLinkTest.cpp HostShellTest.cpp")
set(DM_UNITY_TEST_GROUPS_Crypt
  "BigNumTest.cpp CptHashTest.cpp CptKeyTest.cpp CptRc4Test.cpp GmEntropyTest.cpp TovEncryptTest.cpp")
set(DM_UNITY_TEST_GROUPS_MsCli
  "MsCliChannelTest.cpp MsCliCharSummaryTest.cpp MsCliClockTest.cpp MsCliListsTest.cpp MsCliManifestTest.cpp MsCliStateTest.cpp MsCliTeamTest.cpp MsCliTournTest.cpp MsCliTravelTest.cpp")
set(DM_UNITY_TEST_GROUPS_ItCli
  "ItCliAssignTest.cpp ItCliInventoryTest.cpp ItCliProtocolTest.cpp ItCliQueryTest.cpp ItCliRequestTest.cpp ItemNameTest.cpp")
set(DM_UNITY_TEST_GROUPS_PyCli
  "PyCliModelTest.cpp PyCliRequestTest.cpp PyCliSearchTest.cpp")
set(DM_UNITY_TEST_GROUPS_AcctCli
  "AcctCliStoreTest.cpp AcctCliUnlockTest.cpp")
set(DM_UNITY_TEST_GROUPS_ChCli
  "ChCliAgentListTest.cpp ChCliAgentTest.cpp ChCliAvatarTest.cpp ChCliCommandTest.cpp ChCliHandlersTest.cpp ChCliObserverTest.cpp ChCliProgressTest.cpp ChCliProtocolTest.cpp ChCliQuestTest.cpp ChCliSessionTest.cpp CharDataTest.cpp GdCliTest.cpp")
set(DM_UNITY_TEST_GROUPS_Chat
  "CtEditTest.cpp CtFilterTest.cpp CtLogTest.cpp")
set(DM_UNITY_TEST_GROUPS_CiCli
  "CiCliAvatarTest.cpp CiCliCameraTest.cpp"
  "CiCliDownloadTest.cpp CiCliScriptTest.cpp")
set(DM_UNITY_TEST_GROUPS_Gm
  "GmActionTest.cpp GmCamTest.cpp GmContextTest.cpp GmCoreActionDrawTest.cpp GmHeroCommanderTest.cpp GmPartyTest.cpp GmTargetTest.cpp GmWalkTest.cpp GmWindowTest.cpp"
  "GmCoreActionTest.cpp GmViewHudTest.cpp"
  "GmWorldDevKeysTest.cpp GmWorldDrawTest.cpp GmWorldWalkTest.cpp")
set(DM_UNITY_TEST_GROUPS_Gm_At
  "AtAvoidTest.cpp AtBaseTest.cpp AtOverlayTest.cpp")
set(DM_UNITY_TEST_GROUPS_Gm_Atn
  "AtnDrawTest.cpp AtnTest.cpp")
set(DM_UNITY_TEST_GROUPS_Gm_Compass
  "CompassCanvasTest.cpp CompassFrameTest.cpp CompassMapTest.cpp CompassMarkerTest.cpp CompassTargetTest.cpp")
set(DM_UNITY_TEST_GROUPS_Gm_Feat
  "FeatTest.cpp FeatViewTest.cpp")
set(DM_UNITY_TEST_GROUPS_Gm_Hud
  "GmAgentStatusTest.cpp GmChatLogTest.cpp GmChatTest.cpp GmDmgMonitorTest.cpp GmFriendsTest.cpp GmMatchOverlayTest.cpp GmMercenaryRosterTest.cpp GmMissionStatusTest.cpp GmProgressTest.cpp GmPromotionTest.cpp GmQuestCompleteTest.cpp GmSocialTest.cpp GmStartMenuTest.cpp GmUnlockBlurbTest.cpp HudPosseRosterTest.cpp HudWeaponBarTest.cpp"
  "GmAgentCommanderTest.cpp GmEffectTest.cpp GmProgressDrawTest.cpp GmQuestCompleteDrawTest.cpp GmTimedItemsTest.cpp SelectMissionTest.cpp"
  "GmHelpGuideTest.cpp GmHudInstallTest.cpp GmHudTest.cpp GmPetCommanderTest.cpp")
set(DM_UNITY_TEST_GROUPS_Gm_Inv
  "InvBagTest.cpp InvDrawTest.cpp InvElementTest.cpp InvSlotTest.cpp InvStorageTest.cpp InvWindowTest.cpp PvpItemTest.cpp")
set(DM_UNITY_TEST_GROUPS_Gm_Item
  "GmAmountPromptTest.cpp GmCtlItemImageTest.cpp GmDollDrawTest.cpp GmDollTest.cpp GmFrameListFlowTest.cpp GmGoldDisplayTest.cpp GmItemHelpersTest.cpp GmTipItemTest.cpp GmTradeTest.cpp")
set(DM_UNITY_TEST_GROUPS_Gm_Notice
  "NoticeFramesTest.cpp NoticeItemTest.cpp NoticeTableTest.cpp")
set(DM_UNITY_TEST_GROUPS_Gm_Quest
  "QuestLogTest.cpp QuestViewTest.cpp")
set(DM_UNITY_TEST_GROUPS_Gm_Score
  "ScoreDrawTest.cpp ScoreTest.cpp")
set(DM_UNITY_TEST_GROUPS_Gm_Skill
  "GmCtlSkCardTest.cpp GmCtlSkCellsTest.cpp GmCtlSkImageEffectTest.cpp GmCtlSkImageTest.cpp GmCtlSkListTest.cpp GmCtlTextureCacheTest.cpp GmDeckBuilderTest.cpp"
  "GmSkBarTest.cpp GmSkCaptureTest.cpp GmSkDrawTest.cpp GmSkHelpersTest.cpp GmSkListWindowTest.cpp GmSkMonitorTest.cpp GmSkPlaceTest.cpp GmSkTomeTest.cpp")
set(DM_UNITY_TEST_GROUPS_Gm_Store
  "StoreAccountTest.cpp StoreBrowseTest.cpp StoreCartTest.cpp StoreCheckoutTest.cpp StoreControllerTest.cpp StorePhoneTest.cpp StoreRulesTest.cpp StoreWidgetTest.cpp")
set(DM_UNITY_TEST_GROUPS_Gm_Templates
  "TemplatesManageTest.cpp TemplatesMenuTest.cpp TemplatesTest.cpp")
set(DM_UNITY_TEST_GROUPS_Gm_Vn
  "VnCraftTest.cpp VnDrawTest.cpp VnFrameTest.cpp VnGuildPagesTest.cpp VnHallServicesTest.cpp VnPagesTest.cpp VnPanelTest.cpp VnTradeTest.cpp"
  "VnAccountNameTest.cpp VnMerchantTest.cpp VnUnlockHeroTest.cpp VnUnlockItemTest.cpp VnUnlockSkillTest.cpp")
set(DM_UNITY_TEST_GROUPS_Gm_WorldMap
  "GmMapArtTest.cpp GmMapDrawTest.cpp GmMapLayerTest.cpp GmMapObserverTest.cpp GmMapRulesTest.cpp GmMapTagTest.cpp GmMapWindowTest.cpp GmMapWorldTest.cpp")
set(DM_UNITY_TEST_GROUPS_Act
  "UiChListTest.cpp UiChModelTest.cpp UiChSummaryTest.cpp")
set(DM_UNITY_TEST_GROUPS_Ui
  "CharCreateTest.cpp CrContextTest.cpp CrPagesTest.cpp UiChSelectTest.cpp UiDeviceTest.cpp UiErrorTest.cpp UiFrameQueueTest.cpp UiGameTest.cpp UiLoginTest.cpp UiOptGeneralTest.cpp UiOptGraphicsTest.cpp UiPregameTest.cpp UiRootTest.cpp UiScreenTest.cpp UiTabardTest.cpp"
  "UiAccountFeatureTest.cpp UiArtTest.cpp UiCardSelectTest.cpp UiChPurchaseTest.cpp UiCharModelPreviewTest.cpp UiIconTest.cpp UiLanguageTest.cpp UiLoadTest.cpp UiMapCategoryTest.cpp UiMissionPictureTest.cpp UiMotdTest.cpp UiSliderTest.cpp UiStartTest.cpp UiTipTest.cpp UiWidgetsTest.cpp"
  "UiCtlSmallTest.cpp UiOptCustomizeTest.cpp UiOptKeysTest.cpp"
  "UiDialogsTest.cpp UiDistrictTest.cpp UiDnStatTest.cpp"
  "CrPreviewTest.cpp UiCharModelSlotTest.cpp UiNameCreatorTest.cpp"
  "UiOptSoundTest.cpp UiPvpChoiceTest.cpp")
set(DM_UNITY_TEST_GROUPS_Av
  "AvCharTest.cpp AvCharWaterTest.cpp AvServerDataTest.cpp"
  "AvGhostTest.cpp AvSoundTest.cpp"
  "CpsBaseTest.cpp CpsDrawTest.cpp"
  "AvCharAnimTest.cpp AvCharLinkTest.cpp AvFootprintTest.cpp AvProjTest.cpp AvSoundTableTest.cpp CpsCacheTest.cpp CpsPlayerTest.cpp CpsTexTest.cpp"
  "AvStreakTest.cpp CpsDataTest.cpp"
  "AvMannequinTest.cpp AvPickDrawTest.cpp"
  "AvCharBarDrawTest.cpp AvCharBarTest.cpp AvGadgetItemTest.cpp AvLayerTest.cpp AvShadowTest.cpp")
set(DM_UNITY_TEST_GROUPS_Engine_Map
  "EnvDrawTest.cpp EnvPartsTest.cpp MapLoadTest.cpp MapOverlayTest.cpp MapSectionsTest.cpp MapVisTest.cpp PathBuildTest.cpp PathSearchTest.cpp PathSectionTest.cpp PathTraceTest.cpp PeTest.cpp PostProcDrawTest.cpp PropsTest.cpp TrnCodecTest.cpp TrnQueryTest.cpp TrnUpdateTest.cpp"
  "MapFrameTest.cpp MapPropQueryTest.cpp MapWaterDrawTest.cpp PathBloatTest.cpp PathBspTest.cpp TrnTextureTest.cpp"
  "EnvTest.cpp MapOverlayDrawTest.cpp"
  "StSightTest.cpp TrnDrawTest.cpp TrnLodTest.cpp"
  "PathWalkDrawTest.cpp StBuildTest.cpp"
  "MapPathDebugTest.cpp MapSoundsTest.cpp PropsDrawTest.cpp ShrTest.cpp TrnDataTest.cpp ZnTest.cpp")
set(DM_UNITY_TEST_GROUPS_Engine_Agent
  "AgCollideTest.cpp AgLoopbackTest.cpp AgModelTest.cpp AgMotionTest.cpp AgProtocolTest.cpp AgTrackTest.cpp")
set(DM_UNITY_TEST_GROUPS_Engine_Services
  "MsChunkTest.cpp MsGridTest.cpp MsPartitionTest.cpp MsPathPackTest.cpp MsProgressTest.cpp")
set(DM_UNITY_TEST_GROUPS_Ui_Controls
  "UiCtlBtnTest.cpp UiCtlDistrictTest.cpp UiCtlDlgTest.cpp UiCtlDrawnTest.cpp UiCtlDropMenuTest.cpp UiCtlHideUiTest.cpp UiCtlLookTest.cpp UiCtlOptionsTest.cpp UiCtlPlaceTest.cpp UiCtlProgressTest.cpp UiCtlSmallTest.cpp UiCtlStatTest.cpp UiCtlWebLinkTest.cpp")
set(DM_UNITY_TEST_GROUPS_Service
  "ServiceContentTest.cpp ServiceGuildTest.cpp ServicePreferencesTest.cpp ServiceSessionTest.cpp ServiceTradeFaultsTest.cpp")
