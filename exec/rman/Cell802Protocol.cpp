/*
 * The constructor has an empty body and drops its arguments, the receiver included.
 */
#include "rman/Cell802Protocol.h"

Cell802Protocol::Cell802Protocol(uint16_t, int, uint8_t, RmanAPI_Receiver*) {}
