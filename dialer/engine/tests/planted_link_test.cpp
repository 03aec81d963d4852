// A symbolic link planted at the place of a file the program writes, or at a folder of the
// machine root above it, is never followed: the file it points to stays as it was, and one
// that does not exist is not created.
#include "engine/ComThread.h"
#include "engine/StoreEnv.h"
#include "engine/Tavi5900DB.h"
#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/machine.h"
#include "plat/msgbox.h"
#include "plat/protect.h"
#include "plat/ras.h"
#include "plat/registry.h"
#include "plat/serial_ports.h"
#include "sim/card_state_file.h"
#include "sim/simulated_modem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned Mode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct Writer {
    const char* name;
    std::function<std::string()> path; // host path of the file, in the current machine root
    std::function<void()> write;       // makes the program write it
};

void OpenStore() {
    plat::MessageBoxRecorder boxes; // a refused open is told in a box
    Tavi5900DB db;
    db.Init();
    db.Close();
}

void AddPhoneBookEntry() {
    RASENTRYA e;
    std::memset(&e, 0, sizeof(e));
    e.dwSize = sizeof(e);
    std::strcpy(e.szLocalPhoneNumber, "#777");
    std::strcpy(e.szDeviceType, "modem");
    std::strcpy(e.szDeviceName, "COM3");
    RasSetEntryPropertiesA(nullptr, "Planted", &e, sizeof(e), nullptr, 0);
}

void SealSomething() {
    BYTE plain[] = {1, 2, 3};
    DATA_BLOB in{sizeof plain, plain}, out{};
    if (CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) LocalFree(out.pbData);
}

// The names in a folder.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

} // namespace

TEST(PlantedLink, NoWriterFollowsALinkAtItsFile) {
    const fs::path base = plat::MachineRoot();
    const std::string root = (base / "root").string();
    const fs::path elsewhere = base / "elsewhere"; // stands for a place of someone else's
    fs::create_directories(elsewhere);
    const Writer writers[] = {
        {"Device.log", [] { return DeviceLogPath(); }, [] { WriteDeviceLog(0, "a line"); }},
        {"card state", [] { return plat::MachinePath("sim") + "/card.txt"; },
         [] {
             const std::string path = plat::MachinePath("sim") + "/card.txt";
             (void)sim::SaveCardState(path, sim::ModemScenario{});
         }},
        {"message store", [] { return StoreFilePath(); }, OpenStore},
        {"registry hive", [] { return plat::RegistryHivePath(); },
         [] {
             HKEY key = nullptr;
             RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Planted", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr);
             RegCloseKey(key);
         }},
        {"serial-port map", [] { return plat::MachineRoot() + "/serial-ports"; },
         [] { (void)plat::MapSerialPort("COM9", "/dev/null"); }},
        {"serial-port map's lock", [] { return plat::MachineRoot() + "/serial-ports.lock"; },
         [] { (void)plat::MapSerialPort("COM9", "/dev/null"); }},
        {"phone book", [] { return plat::MachinePath("ras") + "/phonebook.pbk"; },
         AddPhoneBookEntry},
        {"phone book's lock", [] { return plat::MachinePath("ras") + "/phonebook.lock"; },
         AddPhoneBookEntry},
        {"machine settings", [] { return plat::MachineRoot() + "/machine.ini"; },
         [] { (void)plat::WriteMachineSettings("codepage=949\n"); }},
        {"renames at the next start", [] { return plat::MachineRoot() + "/pending_file_renames"; },
         [] { MoveFileExA("C:\\old.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); }},
        {"named mutex's lock",
         [] { return plat::MachinePath("kernel/ipc") + "/mutex-PlantedMutex.lock"; },
         [] {
             if (HANDLE h = CreateMutexA(nullptr, FALSE, "PlantedMutex")) CloseHandle(h);
         }},
        {"key file", [] { return plat::ProtectKeyPath(); }, SealSomething},
        {"named section's lock",
         [] { return plat::MachinePath("kernel/ipc") + "/section-PlantedSection.lock"; },
         [] {
             if (HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                               4096, "PlantedSection"))
                 CloseHandle(h);
         }},
    };
    int round = 0;
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        // Without a link the writer makes the file: the row names the right one.
        plat::SetMachineRoot(root + std::to_string(++round));
        w.write();
        ASSERT_TRUE(fs::exists(w.path()));

        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
            plat::SetMachineRoot(root + std::to_string(++round));
            const fs::path victim = elsewhere / ("victim" + std::to_string(round));
            if (!dangling) {
                std::ofstream(victim) << "not yours";
                ::chmod(victim.c_str(), 0644);
            }
            const fs::path at = w.path();
            fs::create_directories(fs::path(at).parent_path());
            fs::remove(at);
            fs::create_symlink(victim, at);
            w.write();
            if (dangling) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << "made through the link";
            } else {
                EXPECT_EQ(Read(victim), "not yours");
                EXPECT_EQ(Mode(victim), 0644u);
            }
        }

        // A link at the folder of the file, or at the root's folder above it, is not followed
        // either, nor is that folder's mode or content changed.
        for (const bool top : {false, true}) {
            plat::SetMachineRoot(root + std::to_string(++round));
            const fs::path rootPath = plat::MachineRoot();
            fs::path folder = fs::path(w.path()).parent_path();
            if (folder == rootPath) break;
            if (top) folder = rootPath / fs::relative(folder, rootPath).begin()->string();
            SCOPED_TRACE("link at the folder " + folder.string());
            const fs::path victim = elsewhere / ("folder" + std::to_string(round));
            fs::create_directories(victim);
            std::ofstream(victim / "12345") << "not yours";
            ::chmod(victim.c_str(), 0755);
            fs::remove_all(folder);
            fs::create_directory_symlink(victim, folder);
            w.write();
            EXPECT_EQ(Names(victim), std::set<std::string>{"12345"});
            EXPECT_EQ(Mode(victim), 0755u);
        }
    }
    plat::SetMachineRoot(base.string());
}

// The user's own way to the machine root may pass a link (/home to /var/home): the root is
// taken through it once and the store opens (links inside the root stay refused, above).
TEST(PlantedLink, ALinkAboveTheMachineRootIsTheUsersOwnWay) {
    const fs::path base = plat::MachineRoot();
    fs::create_directories(base / "var" / "home");
    fs::create_directory_symlink(base / "var" / "home", base / "home");
    plat::SetMachineRoot((base / "home" / "root").string());
    EXPECT_EQ(plat::MachineRoot(), (base / "var" / "home" / "root").string());
    {
        plat::MessageBoxRecorder boxes;
        Tavi5900DB db;
        EXPECT_EQ(db.Init(), 0);
        EXPECT_EQ(boxes.Count(), 0u);
        db.Close();
    }
    EXPECT_TRUE(fs::is_regular_file(StoreFilePath()));
    plat::SetMachineRoot(base.string());
}
