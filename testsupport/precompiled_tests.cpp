// A test program without tests: it makes the precompiled header that the test programs share
// (see kev_share_test_headers).
