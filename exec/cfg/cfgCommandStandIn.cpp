// Stand-in for the "cfg" and "cfgf" interpreters until they are built: each
// line gets one answer, so that the operator knows the command arrived.
#include "cfg/cfgCommand.h"
#include "cfg/cfgDebug.h"

void cfg_Command(const char*, size_t) {
    cfg_printf("%s", "cfg: console commands are not available in this build yet\n");
}

void cfgF_Command(const char*, size_t) {
    cfg_printf("%s", "cfgf: console commands are not available in this build yet\n");
}
