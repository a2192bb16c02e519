#pragma once

// The station's colours and sizes, for the window and its socket panes alike.
#include <QColor>

namespace rtu::station::look {

inline const QColor kPassColour(0, 150, 0);
inline const QColor kFailColour(210, 0, 0);
// Darker than a FAIL and with its own word: the line is at fault, the module goes in no bin.
inline const QColor kLineColour(120, 0, 0);
inline const QColor kStoppedColour(200, 120, 0);
// Neither bin: the module goes to the repair bench.
inline const QColor kRepairColour(140, 0, 110);
inline const QColor kAmber(240, 170, 0);
inline const QColor kRunningColour(0, 90, 180);
inline const QColor kReadyColour(90, 90, 90);

inline constexpr int kBannerPixels = 72;
inline constexpr int kBannerHeight = 130;
inline constexpr int kSerialPixels = 26;
inline constexpr int kCountPixels = 22;
inline constexpr int kTextPixels = 14;
// A socket's pane in the grid: up to eight of them share the screen.
inline constexpr int kPaneBannerPixels = 36;
inline constexpr int kPaneBannerHeight = 64;
inline constexpr int kPaneSerialPixels = 18;
// Four rows of steps: two rows of panes, and what is around them, fit a 1280 x 1024 screen.
inline constexpr int kPaneStepsHeight = 130;
// The lines a compact pane keeps for the detail under its banner.
inline constexpr int kPaneDetailLines = 3;
// How long a scan that no socket could take shows on the panes.
inline constexpr int kBusyFlashMs = 600;

} // namespace rtu::station::look
