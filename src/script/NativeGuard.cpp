/*
 * Raises a string exception carrying the text in the calling script.
 */
#include "script/NativeGuard.h"

void raiseNativeError(const char* text) { xtal::raiseValue(xtal::makeString(text)); }
