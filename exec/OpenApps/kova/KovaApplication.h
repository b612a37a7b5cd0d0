// The KOVA terminal as an application of the device start-up: the maker
// of application type 2, which the program installs before the start-up
// runs.
#pragma once

// Installs the maker (the session is made from the application's letter
// and name; a letter 0 is 't').
void kova_InstallApplication();
