#include "QVYaccLib.h"
