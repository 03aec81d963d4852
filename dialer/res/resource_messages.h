// Resource ids of the messages windows (short messages: compose, message box, viewer, new-message
// popup).
#pragma once
