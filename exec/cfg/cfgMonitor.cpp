#include "cfg/cfgMonitor.h"

// No monitors can be registered yet: there is nobody to tell.
void cfg_notifyImmediate(const cfgKey*) {}
void cfg_queueDeferred(const cfgKey*) {}
void cfg_runDeferred() {}
