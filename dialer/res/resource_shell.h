// Resource ids of the shell windows (the application, main window, start-up, PIN/PUK, settings,
// version and service dialogs).
#pragma once
