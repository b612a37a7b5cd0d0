// The program shell: the instance lock, the command-line switches, the
// window with its menu, the display surface painted with its two frames
// alternating every 350 ms, keys and clicks as device input, and the
// device start-up and shut-down around the window's life.
#pragma once

// Runs the program; returns the process exit code (183 when another copy
// runs, 15 when the window or the device cannot be made).
int host_Main(int argc, char** argv);
