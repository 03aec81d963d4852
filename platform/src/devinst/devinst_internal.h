// Shared pieces of device installation: registry helpers, node records, driver packages
// and the class installers.
#pragma once

#include "plat/devinst.h"
#include "plat/registry.h"
#include "plat/setupapi.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plat::devinst::detail {

inline constexpr const char* kEnumKey = "SYSTEM\\CurrentControlSet\\Enum";
inline constexpr const char* kClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class";
inline constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
inline constexpr const char* kModemClassGuid = "{4D36E96D-E325-11CE-BFC1-08002BE10318}";
inline constexpr const char* kPortsClassGuid = "{4D36E978-E325-11CE-BFC1-08002BE10318}";

// ---- registry (HKLM) ----
std::optional<std::string> RegText(const std::string& key, const std::string& value);
std::vector<std::string> RegMulti(const std::string& key, const std::string& value);
bool RegPutText(const std::string& key, const std::string& value, const std::string& text);
bool RegPutMulti(const std::string& key, const std::string& value,
                 const std::vector<std::string>& texts);
bool RegPutDword(const std::string& key, const std::string& value, DWORD v);
bool RegKeyExists(const std::string& key);
std::vector<std::string> RegSubKeys(const std::string& key);
// Deletes a key with everything below it; true when it is gone.
bool RegDeleteTree(const std::string& key);

bool EqualNoCase(const std::string& a, const std::string& b);
std::string Upper(std::string s);
std::string LowerText(std::string s);
bool ParseGuid(const std::string& text, GUID* guid);

// ---- node records (the Enum tree) ----
struct NodeRecord {
    std::string instanceId;
    std::string parent; // parent's instance id ("" for a device on the root hub)
    std::string cls;    // setup class name ("" while no driver is installed)
    std::string classGuid;
    std::string desc;
    std::string mfg;
    std::string driver; // "{class-guid}\nnnn"
    std::string service;
    std::string friendlyName;
    std::vector<std::string> hardwareIds;
};
std::vector<std::string> AllInstanceIds();
std::optional<NodeRecord> ReadNode(const std::string& instanceId);
bool WriteNode(const NodeRecord& node);
std::string NodeKey(const std::string& instanceId);

// ---- driver packages ----
struct PackageMatch {
    std::string oemName; // "oem3.inf"
    std::string cls, classGuid, provider, driverVer, mfg;
    std::string desc;      // the model's description
    std::string matchedId; // the hardware id the package names
    std::string service;   // "" for a package without a service
    std::string infSection;
};
// The installed package naming one of the hardware ids (in the node's order), if any.
std::optional<PackageMatch> FindPackage(const std::vector<std::string>& hardwareIds);
// Linux path of a service's image, "" when the service or its file is missing.
std::string ServiceImageHostPath(const std::string& service);

// ---- class installers ----
struct InstallResult {
    std::string portName; // "COMn" for Modem and Ports nodes
};
// Installs the package on the node: class, description, driver key, the class key values
// and, for Modem and Ports, the node's port name (an earlier one is kept) and the
// friendly-name alias. ttyPath maps the port to a host tty (a modem Linux serves).
InstallResult RunClassInstaller(NodeRecord& node, const PackageMatch& pkg,
                                const std::string& ttyPath = std::string());
// Undoes what the class installer set up beside the class key (the alias of the port).
void ClassInstallerRemove(const NodeRecord& node);

// ---- live nodes (this process) ----
// Binds present nodes that have no driver yet to the installed packages.
void BindWaitingNodes();
// Present and status of a node run in this process; nullopt for a phantom.
struct LiveStatus {
    ULONG status;
    ULONG problem;
};
std::optional<LiveStatus> NodeStatus(const std::string& instanceId);
// Removes a node: a present one's stack first. False when the driver vetoed.
bool RemoveNode(const std::string& instanceId);
bool DisableNode(const std::string& instanceId, bool disable);

} // namespace plat::devinst::detail
