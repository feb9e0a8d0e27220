// The text-DFM half of the test that links both packages' generated classes into one binary.
#include "QVDelphi5DfmProducer.h"

int QVDfmRuleCount() { return TTemplatedParser::yyruleCount(); }
int QVDfmTokenCount() { return TTemplatedParser::yytokenCount(); }
