// bindNetwork: CP2P as scripts see it.
#pragma once

#include "net/P2P.h"

#include "xtal/Bind.h"

void bindNetwork(xtal::ClassBinder<CP2P>& c);
