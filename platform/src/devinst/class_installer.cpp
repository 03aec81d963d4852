// The class installers of the Modem and Ports classes (and the plain one of every other
// class): what a node gets when a driver package is installed on it.
#include "platform/src/devinst/devinst_internal.h"

#include "plat/serial_ports.h"

#include <cstdio>
#include <set>

namespace plat::devinst::detail {

namespace {

std::string ClassInstanceKey(const std::string& driverKey) {
    return std::string(kClassKey) + "\\" + driverKey;
}

// "{guid}\nnnn": the first free index of the class.
std::string NewDriverKey(const std::string& classGuid) {
    std::set<std::string> used;
    for (auto& s : RegSubKeys(std::string(kClassKey) + "\\" + classGuid))
        used.insert(s);
    for (int i = 0;; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "%04d", i);
        if (!used.count(n)) return classGuid + "\\" + n;
    }
}

int ComNumber(const std::string& name) {
    if (name.size() < 4 || !EqualNoCase(name.substr(0, 3), "COM")) return 0;
    for (size_t i = 3; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    return std::atoi(name.c_str() + 3);
}

// COM names held by other nodes or by the machine's serial-port map.
std::set<int> ComNumbersInUse(const std::string& except) {
    std::set<int> used = {1, 2}; // the motherboard's ports
    for (auto& id : AllInstanceIds()) {
        if (EqualNoCase(id, except)) continue;
        if (auto p = RegText(NodeKey(id) + "\\Device Parameters", "PortName"))
            if (int n = ComNumber(*p)) used.insert(n);
    }
    for (auto& [com, tty] : plat::SerialPorts())
        if (int n = ComNumber(com)) used.insert(n);
    return used;
}

std::string AssignPortName(const NodeRecord& node) {
    if (auto p = RegText(NodeKey(node.instanceId) + "\\Device Parameters", "PortName"))
        if (ComNumber(*p) && !ComNumbersInUse(node.instanceId).count(ComNumber(*p))) return *p;
    auto used = ComNumbersInUse(node.instanceId);
    int n = 3;
    while (used.count(n))
        ++n;
    return "COM" + std::to_string(n);
}

// The description, or "<description> #k" when another node of the class carries it.
std::string UniqueFriendlyName(const NodeRecord& node, const std::string& base) {
    std::set<std::string> taken;
    for (auto& id : AllInstanceIds()) {
        if (EqualNoCase(id, node.instanceId)) continue;
        auto other = ReadNode(id);
        if (other && EqualNoCase(other->classGuid, node.classGuid) && !other->friendlyName.empty())
            taken.insert(Upper(other->friendlyName));
    }
    if (!taken.count(Upper(base))) return base;
    for (int k = 2;; ++k) {
        std::string name = base + " #" + std::to_string(k);
        if (!taken.count(Upper(name))) return name;
    }
}

} // namespace

InstallResult RunClassInstaller(NodeRecord& node, const PackageMatch& pkg,
                                const std::string& ttyPath) {
    InstallResult r;
    node.cls = pkg.cls;
    node.classGuid = pkg.classGuid;
    node.desc = pkg.desc;
    node.mfg = pkg.mfg;
    node.service = pkg.service;
    if (node.driver.empty() ||
        !EqualNoCase(node.driver.substr(0, node.classGuid.size()), node.classGuid))
        node.driver = NewDriverKey(node.classGuid);
    const std::string classKey = ClassInstanceKey(node.driver);
    RegPutText(classKey, "DriverDesc", pkg.desc);
    RegPutText(classKey, "ProviderName", pkg.provider);
    RegPutText(classKey, "InfPath", pkg.oemName);
    RegPutText(classKey, "InfSection", pkg.infSection);
    RegPutText(classKey, "MatchingDeviceId", LowerText(pkg.matchedId));
    auto comma = pkg.driverVer.find(',');
    if (comma != std::string::npos) {
        RegPutText(classKey, "DriverDate", pkg.driverVer.substr(0, comma));
        RegPutText(classKey, "DriverVersion", pkg.driverVer.substr(comma + 1));
    }

    const bool modem = EqualNoCase(node.classGuid, kModemClassGuid);
    const bool ports = EqualNoCase(node.classGuid, kPortsClassGuid);
    if (modem || ports) {
        r.portName = AssignPortName(node);
        RegPutText(NodeKey(node.instanceId) + "\\Device Parameters", "PortName", r.portName);
        // Unmapped, the port fails to open with error 2, which its opener reports.
        if (!ttyPath.empty()) (void)plat::MapSerialPort(r.portName, ttyPath);
    }
    if (modem) {
        node.friendlyName = UniqueFriendlyName(node, pkg.desc);
        RegPutText(classKey, "Model", pkg.desc);
        RegPutText(classKey, "FriendlyName", node.friendlyName);
        RegPutText(classKey, "AttachedTo", r.portName);
        // The modem is opened by its friendly name as well as by its port (without the
        // alias that open fails with error 2, which its opener reports).
        (void)plat::AddSerialAlias(node.friendlyName, r.portName);
    } else if (ports) {
        node.friendlyName = pkg.desc + " (" + r.portName + ")";
    }
    WriteNode(node);
    return r;
}

void ClassInstallerRemove(const NodeRecord& node) {
    if (EqualNoCase(node.classGuid, kModemClassGuid) && !node.friendlyName.empty())
        plat::RemoveSerialAlias(node.friendlyName);
}

} // namespace plat::devinst::detail
