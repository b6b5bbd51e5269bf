// The performance display: frame-time and update-time bar graphs along the bottom of the
// screen and a panel of figures in the top-right corner, drawn from the main loop's timing
// rings. Both functions draw into the open text batch of the font layer.
#pragma once

// The whole display; the font state is saved and restored around it. The figures come from
// the entries the loop has measured (none: no figures), the GPU figures from the frames that
// read a GPU value, and without any such frame the GPU rows are left out.
void drawPerfHud();
// One 200-bar graph of ring (200 entries, writeIndex the oldest) at the right or left edge of
// the screen; its full height stands for 2 x scale, entries below reference are green, the
// others red, and a band marks the reference when it fits.
void drawTimingGraph(const int* ring, int writeIndex, int scale, int reference, bool atRight);
