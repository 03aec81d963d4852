/*
 * Opens the plugged port, writes three bytes and reads them back through the device's echo, then
 * closes it.
 */
#include "driver/tests/driver_fixture.h"

namespace kyt_test {

class Smoke : public DriverFixture {};

TEST_F(Smoke, OpenWriteReadClose) {
    Plug();
    ASSERT_TRUE(NT_SUCCESS(node->StartStatus())) << std::hex << node->StartStatus();
    face->EchoHostWrites(true);
    auto f = Open();
    ASSERT_TRUE(f);
    DWORD n = 0;
    ASSERT_TRUE(f->Write("AT\r", 3, &n, nullptr));
    EXPECT_EQ(n, 3u);
    char buf[16] = {};
    // Waiting for all three bytes keeps the read from returning only part of the echo.
    ASSERT_TRUE(Eventually([&] {
        COMSTAT st{};
        DWORD errs = 0;
        return f->ClearCommError(&errs, &st) && st.cbInQue == 3;
    }));
    ASSERT_TRUE(f->Read(buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "AT\r");
    Close(f);
}

} // namespace kyt_test
