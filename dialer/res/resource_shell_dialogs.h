// Resource ids of the settings, version and service dialogs, the contact tree and the dial
// pad.
#pragma once
