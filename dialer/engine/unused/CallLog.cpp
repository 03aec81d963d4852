// The call history's store: empty, the modem keeps no call log.
#include "engine/unused/CallLog.h"

void DeleteAllCallLog() {}
void LoadCallLog() {}
