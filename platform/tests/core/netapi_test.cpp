/*
 * Checks the account queries NetUserGetInfo and NetWkstaUserGetInfo against the passwd entry of
 * the effective user, so the expected values come from the system that runs the tests. Names go
 * from getpwuid through AnsiToWide into the calls, and wide results come back through Narrow to be
 * compared. One test rewrites the machine settings and watches the privilege and status change;
 * the last one covers unknown names, foreign servers, other levels and a missing output pointer.
 */
#include "plat/machine.h"
#include "plat/netapi.h"
#include "plat/text.h"

#include <gtest/gtest.h>

#include <string>

#include <pwd.h>
#include <unistd.h>

namespace {

// Uses the effective uid, not the login name, and gives an empty string if that uid has no passwd
// entry.
std::string ProcessUserName() {
    const passwd* pw = getpwuid(geteuid());
    return pw && pw->pw_name ? pw->pw_name : "";
}

std::u16string Wide(const std::string& s) {
    return plat::AnsiToWide(s);
}

// A null string becomes an empty one, so a missing field fails a comparison instead of crashing
// the test.
std::string Narrow(LPCWSTR w) {
    return w ? plat::WideToAnsi(std::u16string(w)) : std::string();
}

// The privilege NetUserGetInfo gives the process's user, or -1 with the status in *status.
long PrivilegeOfProcessUser(NET_API_STATUS* status) {
    const std::u16string name = Wide(ProcessUserName());
    LPBYTE buf = nullptr;
    *status = NetUserGetInfo(nullptr, reinterpret_cast<LPCWSTR>(name.c_str()), 3, &buf);
    // On failure buf is neither read nor freed. The -1 cannot be mistaken for a privilege, since
    // guest, user and admin are 0, 1 and 2.
    if (*status != NERR_Success) return -1;
    const long priv = reinterpret_cast<USER_INFO_3*>(buf)->usri3_priv;
    NetApiBufferFree(buf);
    return priv;
}

} // namespace

TEST(NetApi, TheLoggedOnUserIsTheProcessUserAndTheirAccountIsFound) {
    const std::string me = ProcessUserName();
    ASSERT_FALSE(me.empty());
    LPBYTE buf = nullptr;
    ASSERT_EQ(NetWkstaUserGetInfo(nullptr, 0, &buf), static_cast<DWORD>(NERR_Success));
    // Narrow copies the name out here because wkui0_username points into buf, which is released
    // below.
    const std::string logged = Narrow(reinterpret_cast<WKSTA_USER_INFO_0*>(buf)->wkui0_username);
    EXPECT_EQ(logged, me);
    EXPECT_EQ(NetApiBufferFree(buf), static_cast<DWORD>(NERR_Success));

    const std::u16string name = Wide(me);
    ASSERT_EQ(NetUserGetInfo(nullptr, reinterpret_cast<LPCWSTR>(name.c_str()), 3, &buf),
              static_cast<DWORD>(NERR_Success));
    const auto* info = reinterpret_cast<USER_INFO_3*>(buf);
    EXPECT_EQ(Narrow(info->usri3_name), me);
    EXPECT_EQ(info->usri3_user_id, static_cast<DWORD>(geteuid()));
    EXPECT_EQ(info->usri3_priv, geteuid() == 0 ? DWORD{USER_PRIV_ADMIN} : DWORD{USER_PRIV_USER});
    EXPECT_EQ(info->usri3_password, nullptr);
    EXPECT_FALSE(Narrow(info->usri3_home_dir).empty());
    NetApiBufferFree(buf);
    EXPECT_EQ(NetApiBufferFree(nullptr), static_cast<DWORD>(NERR_Success));
}

TEST(NetApi, MachineSettingsMakeAGuestOrRefuseTheQuery) {
    struct Case {
        const char* settings;
        DWORD status;
        long priv;
    } const cases[] = {
        {"", NERR_Success, geteuid() == 0 ? USER_PRIV_ADMIN : USER_PRIV_USER},
        {"guest_accounts = nobody-else, ", NERR_Success,
         geteuid() == 0 ? USER_PRIV_ADMIN : USER_PRIV_USER},
        {nullptr, NERR_Success, USER_PRIV_GUEST}, // the process user, upper-cased, listed
        {"account_query=denied\n", ERROR_ACCESS_DENIED, -1},
    };
    // The settings text gets the name in upper case, so the guest case passes only if account
    // names are matched without regard to case.
    std::string upper = ProcessUserName();
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Case& c : cases) {
        // A null settings pointer marks the case whose text needs the run-time name: for a user
        // bob it is "guest_accounts=a, BOB", which also puts the match second in the list.
        const std::string text = c.settings ? c.settings : "guest_accounts=a, " + upper + "\n";
        SCOPED_TRACE(text);
        ASSERT_TRUE(plat::WriteMachineSettings(text));
        NET_API_STATUS status = 0;
        EXPECT_EQ(PrivilegeOfProcessUser(&status), c.priv);
        EXPECT_EQ(status, c.status);
    }
}

TEST(NetApi, Refusals) {
    // Starts non-null so that the null check after the first refusal proves that the call itself
    // cleared the pointer.
    LPBYTE buf = reinterpret_cast<LPBYTE>(1);
    const std::u16string unknown = u"no-such-account-here";
    const std::u16string me = Wide(ProcessUserName());
    const std::u16string server = u"\\\\FARAWAY";
    EXPECT_EQ(NetUserGetInfo(nullptr, reinterpret_cast<LPCWSTR>(unknown.c_str()), 3, &buf),
              static_cast<DWORD>(NERR_UserNotFound));
    EXPECT_EQ(buf, nullptr);
    // The account exists, so the refusal can only come from the server name.
    EXPECT_EQ(NetUserGetInfo(reinterpret_cast<LPCWSTR>(server.c_str()),
                             reinterpret_cast<LPCWSTR>(me.c_str()), 3, &buf),
              static_cast<DWORD>(ERROR_BAD_NETPATH));
    EXPECT_EQ(NetUserGetInfo(nullptr, reinterpret_cast<LPCWSTR>(me.c_str()), 1, &buf),
              static_cast<DWORD>(ERROR_INVALID_LEVEL));
    EXPECT_EQ(NetWkstaUserGetInfo(nullptr, 1, &buf), static_cast<DWORD>(ERROR_INVALID_LEVEL));
    EXPECT_EQ(NetWkstaUserGetInfo(nullptr, 0, nullptr),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
