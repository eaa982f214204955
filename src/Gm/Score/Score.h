// The match's scores: the score boxes of the heads-up display (a host that keeps one box per
// box number the mission client sets, laid out in up to two rows), the score summary over the
// game view (child 100: one text, or the two teams' texts side by side), and the score chart
// window "ScoreChart" (row 41) with its history graph of every team's score over time.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// Registers the chart with the game view's window table and the summary as the view's child
// 100 (done at the shell's start); `on` false removes them.
void ScoreInstall(bool on);

// The score-box host: the mission-status panel makes it its child 0. It follows notices
// 0x100000AE (a box set) and 0x100000AF (a box removed), keeps box n as its child n, and
// arranges boxes 0-5 in rows whose direction follows where it sits on the screen; it measures
// {466, 208}, or {308, 316} when taller than wide.
u32 ScoreBoxHostProc(const FrMsgRecord* record, void* in, void* out);
// One box (creation parameter and request 70: pointer to the notice's {u32 number, record}).
u32 ScoreBoxProc(const FrMsgRecord* record, void* in, void* out);

// The summary (creation parameter and request 70: the character client's score texts).
u32 ScoreSummaryProc(const FrMsgRecord* record, void* in, void* out);

// The chart window and its graph (creation parameter: the plotted column 0-2; request 70
// {team index, visible}, 71 the column, 72 the scroll offset).
u32 ScoreChartProc(const FrMsgRecord* record, void* in, void* out);
u32 ScoreHistoryProc(const FrMsgRecord* record, void* in, void* out);
