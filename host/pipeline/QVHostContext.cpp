/*
 * Defines the two global hub pointers, null until they are set.
 */
#include "QVHostContext.h"

IQVMorvaneIdentity* gIIdentity = nullptr;
IQVMorvaneExecutionContext* gIContext = nullptr;
