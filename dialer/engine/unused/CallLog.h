// The call history's store. The modem has no voice path and keeps no call log, so both are
// empty; only the dial pad calls them.
#pragma once

void DeleteAllCallLog();
void LoadCallLog();
