/*
 * Checks dial numbers and supplies a pppd backend that cannot connect: CheckPppd turns down each
 * request with ERROR_PPP_PROGRAM_MISSING, so Dial stops there, and a backend made anyway returns
 * ERROR_DEVICE_DOES_NOT_EXIST from Run.
 */
#include "backend.h"

#include <string_view>

namespace plat::ras {

bool ValidDialNumber(const std::string& number) {
    if (number.empty() || number.size() > RAS_MaxPhoneNumber) return false;
    constexpr std::string_view kAllowed = "0123456789*#+,WwPpTt- ";
    for (char c : number)
        if (kAllowed.find(c) == std::string_view::npos) return false;
    return true;
}

namespace {
class Unavailable : public Backend {
public:
    DWORD Run(Link&) override { return ERROR_DEVICE_DOES_NOT_EXIST; }
};
} // namespace

DWORD CheckPppd(const DialRequest&) {
    return ERROR_PPP_PROGRAM_MISSING;
}
std::unique_ptr<Backend> MakePppdBackend(DialRequest) {
    return std::make_unique<Unavailable>();
}

} // namespace plat::ras
