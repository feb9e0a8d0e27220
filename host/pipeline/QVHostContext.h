// The hub's two interfaces as the pipeline reads them: set by the hub from start-up to shut-down.
// They do not own the hub (its reference counting is that of a component).
#pragma once

#include "QVMorvaneIntf.h"

extern IQVMorvaneIdentity* gIIdentity;
extern IQVMorvaneExecutionContext* gIContext;
