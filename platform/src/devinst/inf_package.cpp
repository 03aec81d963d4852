// Driver packages: INF files of a subset of the usual format, copied into the machine's
// INF folder as "oemN.inf".
//
//   [Version]       Signature, Class, ClassGUID, Provider, DriverVer
//   [Manufacturer]  %Mfg% = Models[, NTamd64]
//   [Models.NTamd64] %Desc% = InstallSection, HardwareId[, HardwareId...]
//   [InstallSection(.NTamd64)] CopyFiles = FilesSection
//   [InstallSection(.NTamd64).Services] AddService = name, flags, ServiceSection
//   [ServiceSection] DisplayName, ServiceType, StartType, ErrorControl, ServiceBinary
//   [FilesSection]  one file name a line (copied from the INF's folder to SYSTEM32\DRIVERS)
//   [Strings]       Name = "text"; %Name% is replaced everywhere, %12% is the driver folder
#include "platform/src/devinst/devinst_internal.h"

#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/machine.h"
#include "plat/whole_file.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace plat::devinst::detail {

namespace {

// One line of a section after substitution. The fields come from Fields(), so there is at least
// one, possibly empty: "CopyFiles =" gives the key "CopyFiles" and the single field "".
struct InfLine {
    std::string key; // "" for a line without '='
    std::vector<std::string> fields;
};
// The parsed text. Lookups ignore case: section names are stored in lower case and lowered again
// on lookup, while keys keep their spelling and go through EqualNoCase. The pointers from
// Section() point into the map, so they live no longer than the Inf itself.
struct Inf {
    std::map<std::string, std::vector<InfLine>> sections; // lower-case names
    // Null means that the section is absent. A header with no lines under it still gives a
    // pointer, to an empty list, and callers rely on that difference when they choose between
    // decorated and plain sections.
    const std::vector<InfLine>* Section(const std::string& name) const {
        auto it = sections.find(LowerText(name));
        return it == sections.end() ? nullptr : &it->second;
    }
    // The fields of the first line with this key; later duplicates are ignored. An absent section
    // and an absent key both give an empty list.
    std::vector<std::string> Line(const std::string& section, const std::string& key) const {
        if (auto* s = Section(section))
            for (auto& l : *s)
                if (EqualNoCase(l.key, key)) return l.fields;
        return {};
    }
    // The first field alone, for settings that hold one value. An absent section, an absent key
    // and an empty value all come back as "", so callers test only for emptiness.
    std::string Value(const std::string& section, const std::string& key) const {
        if (auto* s = Section(section))
            for (auto& l : *s)
                if (EqualNoCase(l.key, key) && !l.fields.empty()) return l.fields[0];
        return {};
    }
};

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    // Without this test a blank string would reach substr with npos as its start, which throws.
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Splits at commas outside quotes; quotes are dropped.
std::vector<std::string> Fields(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (char c : s) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last field has no comma after it and is added here. This also makes "" give one empty
    // field and "a,,b" give three, so positions stay fixed when a value in the middle is left out.
    out.push_back(Trim(cur));
    return out;
}

// Strips a comment (';' outside quotes).
std::string StripComment(const std::string& line) {
    // The quote state starts afresh on each call, so an unclosed quote protects a ';' only to the
    // end of its own line.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ';' && !quoted) return line.substr(0, i);
    }
    return line;
}

// Replaces %Name% in one pass; inserted text is not scanned again, so a string that itself
// contains %Other% is not expanded further. "%%" gives a single '%', and an unknown name stays as
// written with its percent signs. With Mfg = "Acme", "%mfg% 100%%" becomes "Acme 100%".
std::string Substitute(const std::string& s, const std::map<std::string, std::string>& strings) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        size_t end = s.find('%', i + 1);
        // A '%' with no partner is ordinary text, so the rest of the string is copied as it
        // stands.
        if (end == std::string::npos) {
            out += s.substr(i);
            break;
        }
        std::string name = s.substr(i + 1, end - i - 1);
        if (name.empty()) {
            out += '%';
        } else if (name == "12") {
            out += "System32\\drivers";
        } else {
            auto it = strings.find(LowerText(name));
            out += it == strings.end() ? "%" + name + "%" : it->second;
        }
        // Continues from the closing '%'; the loop's own increment then steps past it, so it is
        // not taken for the start of another name.
        i = end;
    }
    return out;
}

// Works in two passes because [Strings] may stand at the end of the file, after the lines that use
// it: the first pass only sorts lines by section, and the second substitutes and splits them.
// Returns nullopt for a header without its ']' or for a line before the first header. Empty text
// is accepted and gives an Inf without sections, so callers must check for the sections they need.
std::optional<Inf> ParseInf(const std::string& text) {
    Inf inf;
    std::vector<std::pair<std::string, std::string>> raw; // section, line
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        line = Trim(StripComment(line));
        if (line.empty()) continue;
        if (line.front() == '[') {
            // This also rejects a lone "[", so the length below is at least 2 and the subtraction
            // cannot wrap.
            if (line.back() != ']') return std::nullopt;
            section = LowerText(Trim(line.substr(1, line.size() - 2)));
            // Creates the entry even if no line follows, so that Section() finds an empty section.
            // A header that appears twice adds to the same list.
            inf.sections[section];
            continue;
        }
        if (section.empty()) return std::nullopt;
        raw.emplace_back(section, line);
    }
    std::map<std::string, std::string> strings;
    for (auto& [sec, l] : raw)
        if (sec == "strings") {
            auto eq = l.find('=');
            if (eq == std::string::npos) continue;
            auto f = Fields(l.substr(eq + 1));
            // For a name defined twice the later text wins, unlike Line() and Value(), which take
            // the first match.
            strings[LowerText(Trim(l.substr(0, eq)))] = f.empty() ? std::string() : f[0];
        }
    for (auto& [sec, l] : raw) {
        InfLine il;
        // Substitution comes before the split, so keys, section names and hardware IDs may all be
        // given as %Name%.
        std::string body = Substitute(l, strings);
        auto eq = body.find('=');
        if (eq == std::string::npos) {
            il.fields = Fields(body);
        } else {
            il.key = Trim(body.substr(0, eq));
            il.fields = Fields(body.substr(eq + 1));
        }
        inf.sections[sec].push_back(std::move(il));
    }
    return inf;
}

// One installable device of the package: the text before '=', the undecorated install section and
// the IDs it answers to. InstallSectionName() turns the section name into the one to use.
struct Model {
    std::string desc, installSection;
    std::vector<std::string> hardwareIds;
};

// Follows each manufacturer line to its models section. For "%Mfg% = Acme, NTamd64" it looks for
// [Acme.NTamd64] first and falls back to [Acme]; with several decorations, the first listed one
// whose section exists is taken. A manufacturer with no section at all adds nothing, so the result
// can be empty for an INF that parses.
std::vector<Model> Models(const Inf& inf) {
    std::vector<Model> out;
    auto* mfg = inf.Section("Manufacturer");
    if (!mfg) return out;
    for (auto& l : *mfg) {
        if (l.fields.empty()) continue;
        std::string base = l.fields[0];
        const std::vector<InfLine>* sec = nullptr;
        for (size_t i = 1; i < l.fields.size() && !sec; ++i)
            sec = inf.Section(base + "." + l.fields[i]);
        if (!sec) sec = inf.Section(base);
        if (!sec) continue;
        for (auto& m : *sec) {
            // A model needs an install section and at least one hardware ID after it.
            if (m.fields.size() < 2) continue;
            Model md;
            md.desc = m.key;
            md.installSection = m.fields[0];
            md.hardwareIds.assign(m.fields.begin() + 1, m.fields.end());
            out.push_back(std::move(md));
        }
    }
    return out;
}

// The install section, decorated for this platform when the package has one.
std::string InstallSectionName(const Inf& inf, const std::string& base) {
    // Only the decorated name is looked up. The plain name is returned even if no such section
    // exists, so the caller must check it before passing it to CopyFiles().
    if (inf.Section(base + ".NTamd64")) return base + ".NTamd64";
    return base;
}

// What RegisterService() writes for a driver. The defaults describe a kernel driver started on
// demand, the same values that Service() falls back to when the INF leaves a number out.
struct ServiceEntry {
    std::string name, displayName, binary;
    DWORD type = SERVICE_KERNEL_DRIVER, start = SERVICE_DEMAND_START,
          errorControl = SERVICE_ERROR_NORMAL;
};

// Expects the name as InstallSectionName() gives it, since ".Services" is added after the
// decoration: "Foo.NTamd64" leads to [Foo.NTamd64.Services]. The first AddService line with three
// fields decides; if its service name or binary is empty the result is nullopt and later lines are
// not tried. The flags in the second field are not used.
std::optional<ServiceEntry> Service(const Inf& inf, const std::string& installSection) {
    auto* s = inf.Section(installSection + ".Services");
    if (!s) return std::nullopt;
    for (auto& l : *s) {
        if (!EqualNoCase(l.key, "AddService") || l.fields.size() < 3) continue;
        ServiceEntry svc;
        svc.name = l.fields[0];
        svc.displayName = inf.Value(l.fields[2], "DisplayName");
        svc.binary = inf.Value(l.fields[2], "ServiceBinary");
        auto num = [&](const char* key, DWORD def) {
            std::string v = inf.Value(l.fields[2], key);
            // Base 0 lets the prefix choose the notation: "0x10" is 16, "3" is 3 and "010" is
            // octal 8. Text that is not a number gives 0, not the default.
            return v.empty() ? def : static_cast<DWORD>(std::strtoul(v.c_str(), nullptr, 0));
        };
        svc.type = num("ServiceType", SERVICE_KERNEL_DRIVER);
        svc.start = num("StartType", SERVICE_DEMAND_START);
        svc.errorControl = num("ErrorControl", SERVICE_ERROR_NORMAL);
        if (svc.name.empty() || svc.binary.empty()) return std::nullopt;
        return svc;
    }
    return std::nullopt;
}

// The install section must exist, because its pointer is used without a test. Each field of a
// CopyFiles line names a list section, and a name without a section is skipped. Only lines without
// '=' count as file names, and of those only the first field. A file listed twice is returned
// twice.
std::vector<std::string> CopyFiles(const Inf& inf, const std::string& installSection) {
    std::vector<std::string> files;
    for (auto& l : *inf.Section(installSection))
        if (EqualNoCase(l.key, "CopyFiles"))
            for (auto& sec : l.fields)
                if (auto* fs = inf.Section(sec))
                    for (auto& f : *fs)
                        if (f.key.empty() && !f.fields.empty() && !f.fields[0].empty())
                            files.push_back(f.fields[0]);
    return files;
}

// Reads in binary so that the text can be compared byte for byte with an installed copy and
// written back unchanged. A file that cannot be opened gives "", the same as an empty one.
std::string ReadFile(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates the folder on each call, so callers can list or write at once. A failure is ignored here
// and shows up when the returned path is used.
std::string HostInfFolder() {
    std::string f = ToHostPath(InfFolder());
    (void)plat::MakeFolders(f); // inside the machine root: 0700, whatever the umask
    return f;
}
std::string HostDriversFolder() {
    std::string f = ToHostPath(DriversFolder());
    (void)plat::MakeFolders(f); // inside the machine root: 0700, whatever the umask
    return f;
}

// Installed packages in the order of their names' numbers.
std::vector<std::pair<std::string, Inf>> InstalledPackages() {
    std::vector<std::pair<int, std::string>> names;
    // With an error code the iterator does not throw when the folder cannot be opened; the loop
    // then has no entries and the list is empty.
    std::error_code ec;
    for (auto& e : fs::directory_iterator(HostInfFolder(), ec)) {
        std::string n = e.path().filename().string();
        std::string l = LowerText(n);
        if (l.size() > 7 && l.rfind("oem", 0) == 0 && l.substr(l.size() - 4) == ".inf")
            names.emplace_back(std::atoi(l.c_str() + 3), n);
    }
    // Sorting pairs puts the number first, so oem2.inf comes before oem10.inf, where sorting by
    // text would reverse them. Equal numbers fall back to the name. FindPackage() depends on this
    // order when several packages match.
    std::sort(names.begin(), names.end());
    std::vector<std::pair<std::string, Inf>> out;
    // A file that does not parse is left out, so one damaged INF does not hide the others.
    for (auto& [num, n] : names)
        if (auto inf = ParseInf(ReadFile(HostInfFolder() + "/" + n))) out.emplace_back(n, *inf);
    return out;
}

// The path below the Windows folder of a service's binary ("System32\drivers\<file>",
// "\SystemRoot\" before it or not, in any case) when it names a file directly in the driver
// folder, as CopyFiles puts them there; "" otherwise.
std::string DriverFolderPath(std::string binary) {
    const std::string root = "\\SystemRoot\\";
    // substr clips at the end of a shorter string, so a short path simply fails the comparison.
    // "\SystemRoot\System32\drivers\a.sys" goes on as "System32\drivers\a.sys".
    if (LowerText(binary.substr(0, root.size())) == LowerText(root))
        binary = binary.substr(root.size());
    const std::string folder = "system32\\drivers\\";
    if (LowerText(binary.substr(0, folder.size())) != folder) return {};
    // What is left must be a bare name. "System32\drivers\sub\a.sys" leaves "sub\a.sys" and is
    // refused, as are "." and "..", which would name a folder.
    const std::string file = binary.substr(folder.size());
    const bool bFile = !file.empty() && file != "." && file != ".." &&
                       file.find_first_of("/\\") == std::string::npos;
    return bFile ? binary : std::string();
}

bool InDriverFolder(const std::string& binary) {
    return !DriverFolderPath(binary).empty();
}

// Overwrites the values of an existing service, so installing a package again updates its key. The
// chain stops at the first failed write, and values written before it stay.
bool RegisterService(const ServiceEntry& svc) {
    const std::string key = std::string(kServicesKey) + "\\" + svc.name;
    return RegPutText(key, "ImagePath", svc.binary) &&
           RegPutText(key, "DisplayName", svc.displayName.empty() ? svc.name : svc.displayName) &&
           RegPutDword(key, "Type", svc.type) && RegPutDword(key, "Start", svc.start) &&
           RegPutDword(key, "ErrorControl", svc.errorControl);
}

BOOL Fail(DWORD err) {
    SetLastError(err);
    return FALSE;
}

} // namespace

// The order of the loops sets the priority: an earlier hardware ID beats an earlier package. For
// the IDs {A, B}, with oem0.inf listing B and oem1.inf listing A, the result is oem1.inf. Within
// one ID the lowest package number wins, then the order of models in the INF.
std::optional<PackageMatch> FindPackage(const std::vector<std::string>& hardwareIds) {
    auto packages = InstalledPackages();
    for (auto& id : hardwareIds)
        for (auto& [name, inf] : packages)
            for (auto& m : Models(inf))
                for (auto& hw : m.hardwareIds)
                    if (EqualNoCase(hw, id)) {
                        PackageMatch pm;
                        pm.oemName = name;
                        pm.cls = inf.Value("Version", "Class");
                        pm.classGuid = Upper(inf.Value("Version", "ClassGUID"));
                        pm.provider = inf.Value("Version", "Provider");
                        auto ver = inf.Line("Version", "DriverVer"); // date, version
                        if (ver.size() >= 2) pm.driverVer = ver[0] + "," + ver[1];
                        pm.desc = m.desc;
                        // The ID in the INF's spelling, which may differ in case from the one the
                        // caller passed.
                        pm.matchedId = hw;
                        pm.infSection = InstallSectionName(inf, m.installSection);
                        if (auto* mfg = inf.Section("Manufacturer"))
                            if (!mfg->empty()) pm.mfg = mfg->front().key;
                        // Looks under the decorated section chosen just above. A package without a
                        // usable AddService line still matches, with the service left unset.
                        if (auto svc = Service(inf, pm.infSection)) pm.service = svc->name;
                        return pm;
                    }
    return std::nullopt;
}

// Returns "" unless ImagePath names a file directly in the driver folder and that file exists. The
// value comes from the registry, where CreateServiceA stores any path, so it is checked again here
// and not only at installation.
std::string ServiceImageHostPath(const std::string& service) {
    auto image = RegText(std::string(kServicesKey) + "\\" + service, "ImagePath");
    const std::string path = image ? DriverFolderPath(*image) : std::string();
    if (path.empty()) return {};
    char windir[MAX_PATH];
    GetWindowsDirectoryA(windir, sizeof windir);
    const fs::path host = ToHostPath(std::string(windir) + "\\" + path);
    // The image itself, in the folder itself: no link leads elsewhere.
    std::error_code ec;
    // symlink_status describes the link itself and not its target, so a link in place of the file
    // or of its folder fails the test. A missing file fails it too.
    const bool bPlain = fs::is_regular_file(fs::symlink_status(host, ec)) &&
                        fs::is_directory(fs::symlink_status(host.parent_path(), ec));
    return bPlain ? host.string() : std::string();
}

} // namespace plat::devinst::detail

namespace plat::devinst {

std::string InfFolder() {
    char windir[MAX_PATH];
    GetWindowsDirectoryA(windir, sizeof windir);
    return std::string(windir) + "\\INF";
}

std::string DriversFolder() {
    char windir[MAX_PATH];
    GetWindowsDirectoryA(windir, sizeof windir);
    return std::string(windir) + "\\System32\\drivers";
}

} // namespace plat::devinst

using namespace plat::devinst;
using namespace plat::devinst::detail;

// Checks the whole package before it writes anything, then writes in a fixed order: the INF, the
// driver files, the service keys and finally the waiting nodes. Keep new checks above the first
// write, so that a refused package leaves nothing behind.
BOOL SetupCopyOEMInfA(PCSTR sourceInf, PCSTR, DWORD mediaType, DWORD, PSTR destination,
                      DWORD destinationSize, PDWORD requiredSize, PSTR* destinationComponent) {
    if (!sourceInf || !*sourceInf) return Fail(ERROR_INVALID_PARAMETER);
    if (mediaType != SPOST_NONE && mediaType != SPOST_PATH) return Fail(ERROR_INVALID_PARAMETER);
    const std::string srcHost = plat::ToHostPath(sourceInf);
    std::error_code ec;
    if (!fs::is_regular_file(srcHost, ec)) return Fail(ERROR_FILE_NOT_FOUND);
    const std::string text = ReadFile(srcHost);
    auto inf = ParseInf(text);
    // The section test is needed besides the parse, since an empty file parses without error.
    if (!inf || !inf->Section("Version")) return Fail(ERROR_WRONG_INF_STYLE);
    std::string sig = LowerText(inf->Value("Version", "Signature"));
    if (sig != "$windows nt$" && sig != "$chicago$") return Fail(ERROR_WRONG_INF_STYLE);
    if (inf->Value("Version", "Class").empty()) return Fail(ERROR_SECTION_NOT_FOUND);
    auto models = Models(*inf);
    if (models.empty()) return Fail(ERROR_SECTION_NOT_FOUND);

    // Every file the package names must be beside it before anything is copied.
    const fs::path srcDir = fs::path(srcHost).parent_path();
    std::vector<std::string> files;
    std::vector<ServiceEntry> services;
    for (auto& m : models) {
        const std::string section = InstallSectionName(*inf, m.installSection);
        // CopyFiles() below uses this section without a test, so the check has to come first.
        if (!inf->Section(section)) return Fail(ERROR_SECTION_NOT_FOUND);
        for (auto& f : CopyFiles(*inf, section)) {
            // The name is joined to both the source and the driver folder. Refusing separators and
            // dot names keeps both paths directly inside those folders.
            if (f.find_first_of("/\\") != std::string::npos || f == "." || f == "..")
                return Fail(ERROR_INVALID_DATA);
            if (!fs::is_regular_file(srcDir / f, ec)) return Fail(ERROR_FILE_NOT_FOUND);
            // Models that share an install section add the same file again; the copy step allows
            // this because it overwrites.
            files.push_back(f);
        }
        if (auto s = Service(*inf, section)) {
            if (!InDriverFolder(s->binary)) return Fail(ERROR_INVALID_DATA);
            services.push_back(*s);
        }
    }

    // The destination name: the same package keeps its name, else the first free one.
    std::string oem;
    // The comparison covers the complete text, so a package changed by a single byte counts as new
    // and gets its own number.
    for (auto& [name, other] : InstalledPackages())
        if (ReadFile(HostInfFolder() + "/" + name) == text) oem = name;
    if (oem.empty())
        for (int n = 0; oem.empty(); ++n) {
            // Counts up from 0 and so fills gaps: with oem0.inf and oem2.inf present, the new copy
            // becomes oem1.inf.
            std::string candidate = "oem" + std::to_string(n) + ".inf";
            if (!fs::exists(HostInfFolder() + "/" + candidate, ec)) oem = candidate;
        }
    const std::string destWin = InfFolder() + "\\" + oem;
    // Set before the buffer is checked, so a caller whose buffer is too small learns the size and
    // can try again. It includes the closing zero: "C:\Windows\INF\oem0.inf" has 23 characters and
    // needs 24 bytes.
    if (requiredSize) *requiredSize = static_cast<DWORD>(destWin.size() + 1);
    if (destination && destinationSize < destWin.size() + 1) return Fail(ERROR_INSUFFICIENT_BUFFER);

    if (!plat::WriteWholeFile(HostInfFolder() + "/" + oem, text)) return Fail(ERROR_WRITE_FAULT);
    for (auto& f : files) {
        fs::copy_file(srcDir / f, fs::path(HostDriversFolder()) / f,
                      fs::copy_options::overwrite_existing, ec);
        if (ec) return Fail(ERROR_WRITE_FAULT);
    }
    for (auto& s : services)
        if (!RegisterService(s)) return Fail(ERROR_REGISTRY_IO_FAILED);

    if (destination) {
        std::memcpy(destination, destWin.c_str(), destWin.size() + 1);
        // Points into the caller's buffer, just past the folder and its backslash. With
        // "C:\Windows\INF" that is offset 14 + 1 = 15, where "oem0.inf" begins.
        if (destinationComponent) *destinationComponent = destination + InfFolder().size() + 1;
    }
    // Comes last, when the INF, the driver files and the service keys are all in place.
    BindWaitingNodes();
    return TRUE;
}

// Removes the INF copy and its PNF companion; driver files and service keys stay. Without
// SUOI_FORCEDELETE it refuses while any device's class key still names the INF.
BOOL SetupUninstallOEMInfA(PCSTR infFileName, DWORD flags, PVOID) {
    if (!infFileName) return Fail(ERROR_INVALID_PARAMETER);
    const std::string name = infFileName;
    const std::string lower = LowerText(name);
    // Only a copy's own name: "oem", digits, ".inf".
    const bool copyName = lower.size() > 7 && lower.rfind("oem", 0) == 0 &&
                          lower.compare(lower.size() - 4, 4, ".inf") == 0 &&
                          lower.find_first_not_of("0123456789", 3) == lower.size() - 4;
    if (!copyName) return Fail(ERROR_INVALID_PARAMETER);
    const std::string host = plat::ToHostPath(InfFolder() + "\\" + name); // any case
    std::error_code ec;
    if (!fs::is_regular_file(host, ec)) return Fail(ERROR_FILE_NOT_FOUND);
    if (!(flags & SUOI_FORCEDELETE))
        for (auto& cls : RegSubKeys(kClassKey))
            for (auto& inst : RegSubKeys(std::string(kClassKey) + "\\" + cls)) {
                // Each instance key under a class records its INF in InfPath. One match in any
                // case is enough to refuse, and keys without the value are passed over.
                auto inf = RegText(std::string(kClassKey) + "\\" + cls + "\\" + inst, "InfPath");
                if (inf && EqualNoCase(*inf, name)) return Fail(ERROR_INF_IN_USE_BY_DEVICES);
            }
    if (!fs::remove(host, ec)) return Fail(ERROR_ACCESS_DENIED);
    // Cuts "inf" but keeps the dot, so "oem3.inf" becomes "oem3.PNF". The result is ignored
    // because that file need not exist.
    fs::remove(plat::ToHostPath(InfFolder() + "\\" + name.substr(0, name.size() - 3) + "PNF"), ec);
    return TRUE;
}
