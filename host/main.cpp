/*
 * Passes the command line to host_Main and returns its result.
 */
#include "host/HostWindow.h"

int main(int argc, char** argv) {
    return host_Main(argc, argv);
}
