// Maps and chapters. The records and the chapter lists are game content that this build
// does not carry: they are zero-filled at their sizes.
#include "Const/ConstInternal.h"

namespace {

const char kConstMissionSrc[] = "ConstMission";
const char SRC_CHAPTER[] = "ConstChapter";

const u32 s_chapterListCounts[CONST_CHAPTER_COUNT] = {362, 15, 168, 183, 123, 24};
ConstChapterRec s_chapters[CONST_CHAPTER_COUNT] = {};
const u32 s_chapterList0[362] = {};
const u32 s_chapterList1[15] = {};
const u32 s_chapterList2[168] = {};
const u32 s_chapterList3[183] = {};
const u32 s_chapterList4[123] = {};
const u32 s_chapterList5[24] = {};
const u32* const s_contentLists[CONST_CHAPTER_COUNT] = {
    s_chapterList0, s_chapterList1, s_chapterList2, s_chapterList3, s_chapterList4, s_chapterList5,
};
const u32* s_chapterLists[CONST_CHAPTER_COUNT] = {
    s_chapterList0, s_chapterList1, s_chapterList2, s_chapterList3, s_chapterList4, s_chapterList5,
};
u32 s_listCounts[CONST_CHAPTER_COUNT] = {362, 15, 168, 183, 123, 24};
ConstMissionRec s_maps[CONST_MAP_COUNT] = {};

// Chapter texts: the first of each list is known; the others name no string yet, except the
// names of chapters 1-3 (the creation's campaign cards, the character pane's campaign), which
// carry this build's own ids after the first.
const u32 s_chapterTextA[CONST_CHAPTER_COUNT] = {41844, 41845, 41846, 41847, CONST_TEXT_NONE, CONST_TEXT_NONE};
const u32 s_chapterTextB[CONST_CHAPTER_COUNT] = {2153, CONST_TEXT_NONE, CONST_TEXT_NONE,
                                                 CONST_TEXT_NONE, CONST_TEXT_NONE, CONST_TEXT_NONE};
const u32 s_chapterNames[CONST_CHAPTER_COUNT] = {2154, CONST_TEXT_NONE, CONST_TEXT_NONE,
                                                 CONST_TEXT_NONE, CONST_TEXT_NONE, CONST_TEXT_NONE};

}  // namespace

const ConstChapterRec* ConstMissionGetChapterRec(u32 chapter) {
    CONST_CHECK(chapter < CONST_CHAPTER_COUNT, kConstMissionSrc);
    return &s_chapters[chapter];
}

const u32* ConstMissionGetChapterList(u32 chapter, u32* count) {
    CONST_CHECK(chapter < CONST_CHAPTER_COUNT, kConstMissionSrc);
    *count = s_listCounts[chapter];
    return s_chapterLists[chapter];
}

const ConstMissionRec* ConstMissionGet(u32 map) {
    CONST_CHECK(map < CONST_MAP_COUNT, kConstMissionSrc);
    return &s_maps[map];
}

u32 ConstChapterGetTextA(u32 chapter) {
    CONST_CHECK(chapter < CONST_CHAPTER_COUNT, SRC_CHAPTER);
    return s_chapterTextA[chapter];
}

u32 ConstChapterGetTextB(u32 chapter) {
    CONST_CHECK(chapter < CONST_CHAPTER_COUNT, SRC_CHAPTER);
    return s_chapterTextB[chapter];
}

u32 ConstChapterGetNameId(u32 chapter) {
    CONST_CHECK(chapter < CONST_CHAPTER_COUNT, SRC_CHAPTER);
    return s_chapterNames[chapter];
}

void ConstMissionTestSetChapter(u32 chapter, const ConstChapterRec* record) {
    CONST_CHECK(chapter < CONST_CHAPTER_COUNT, kConstMissionSrc);
    s_chapters[chapter] = record ? *record : ConstChapterRec{};
}

void ConstMissionTestSetChapterList(u32 chapter, u32 count, const u32* maps) {
    CONST_CHECK(chapter < CONST_CHAPTER_COUNT, kConstMissionSrc);
    s_chapterLists[chapter] = count ? maps : s_contentLists[chapter];
    s_listCounts[chapter] = count ? count : s_chapterListCounts[chapter];
}

void ConstMissionTestSet(u32 map, const ConstMissionRec* record) {
    CONST_CHECK(map < CONST_MAP_COUNT, kConstMissionSrc);
    s_maps[map] = record ? *record : ConstMissionRec{};
}
