// The top of the editor's menu tree: the root "Parameters" (the level
// row and, from level 35 on, "More Parameters" with the system, barcode,
// view manager, applications and ports menus), and the menus for the
// keyboard, the sounds, the security settings and the scanner's
// translation rules.
//
// Built on the first call, with every menu below it that is fixed at
// build time; lives until the end.
#pragma once

class Menu;

Menu* parametersMenu();
