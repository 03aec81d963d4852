// Resource ids of the dialup windows (dial-up: connection entry, profiles, usage log).
#pragma once
