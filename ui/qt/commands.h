// The command numbers of the menus, the toolbar and the context menu.
#pragma once

namespace kelo {

// Gives each user action a fixed number, and adds bit flags for enabling actions in groups. Two
// runs are ranges counted from a first value: a remembered file's index is the number minus
// kCmdRecentFirst, so 217 is index 2, and the statistics mode is the number minus
// kCmdStatisticsOff, so 573 is mode 2. The values 216 to 218 and 572 to 574 have no enumerator of
// their own, so a new command must not take them.
enum Command : int {
  kCmdOpen = 211,
  kCmdClose = 212,
  kCmdRecentFirst = 215,  // 215 to 218, one per remembered file
  kCmdOpenDropped = 220,
  kCmdQuit = 221,
  kCmdPlay = 231,
  kCmdFastForward = 232,
  kCmdFastRewind = 233,
  kCmdPause = 234,
  kCmdStop = 236,
  kCmdStepForward = 237,
  kCmdStepBackward = 238,
  kCmdMbRect = 251,
  kCmdMbBlocks = 252,
  kCmdMbMvs = 253,
  kCmdSliceBoundary = 254,
  kCmdMbPopup = 255,
  kCmdMbType = 256,
  kCmdDecodingOrder = 257,
  kCmdStartYuvOutput = 291,
  kCmdEndYuvOutput = 292,
  kCmdPictureAnalyzer = 293,
  kCmdFps = 294,
  kCmdGotoMb = 295,
  kCmdMbInfo = 297,
  kCmdMbSearch = 298,
  kCmdPixelInfo = 299,
  kCmdHeaderInfo = 300,
  kCmdReferenceYuv = 301,
  kCmdStartMbDump = 302,
  kCmdEndMbDump = 303,
  kCmdHistogram = 304,
  kCmdSummaryInfo = 305,
  kCmdOneSegCheck = 306,
  kCmdDumpHeaderTree = 307,
  kCmdContainerStructure = 308,
  kCmdAnalyzeFile = 309,
  kCmdFrameView = 311,
  kCmdTopFieldView = 312,
  kCmdBottomFieldView = 313,
  kCmdVerticalZoom = 314,
  kCmdAbout = 361,
  kCmdWebPage = 362,
  kCmdSupportMail = 363,
  kCmdManual = 365,
  kCmdResetLayout = 401,
  kCmdMessageBoxes = 402,
  kCmdZoomIn = 411,
  kCmdZoomOut = 412,
  kCmdZoomFit = 413,
  kCmdZoomActual = 414,
  kCmdSampleValues = 415,
  kCmdDamageMap = 416,
  kCmdDisplayWindow = 417,
  kCmdPlayPause = 420,
  kCmdGotoPicture = 421,
  kCmdFirstPicture = 422,
  kCmdLastPicture = 423,
  kCmdPageBack = 424,
  kCmdPageForward = 425,
  kCmdExportTimeline = 431,
  kCmdStatisticsOff = 571,  // 571 to 575: statisticsMode 0 to 4
  kCmdStatisticsQpCb = 575,
  kCmdComponentsAll = 576,
  kCmdComponentsY = 577,
  kCmdComponentsCr = 578,
  kCmdComponentsCb = 579,
};

// The enabling groups of EnableCommands.
inline constexpr int kEnableFields = 1;
// The groups are separate bits and can be joined with |: fields and view together are 5.
inline constexpr int kEnablePlayback = 2;
inline constexpr int kEnableView = 4;

}  // namespace kelo
