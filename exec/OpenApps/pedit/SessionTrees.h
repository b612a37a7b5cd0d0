// The settings trees of the terminal sessions: every ANSI and every KOVA
// session setting as a row of a menu. '#' in each key stands for the
// application number that the applications menu hands down (the character
// code of the application's letter), so every session of a type shares
// one tree.
//
// Each tree is built once, on first use, and lives until the end; whether
// the display has colour (and so the "Colour override" row) is asked when
// the tree is built.
#pragma once

class Menu;

// The root "ANSI".
Menu* pedit_ansiMenu();
// The root "KOVA".
Menu* pedit_kovaMenu();
