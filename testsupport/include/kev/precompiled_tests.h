// Headers that nearly every test file includes, compiled once for the test programs (see
// kev_share_test_headers). A header missing here is only parsed again; one added here must be
// safe to include first in any test file.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The window layer's programs see Qt's headers; the others do not.
#if __has_include(<QtWidgets/QWidget>)
#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#endif

#include "plat/classlib.h"
#include "plat/win.h"
