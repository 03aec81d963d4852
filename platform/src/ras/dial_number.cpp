// The numbers a dial command may carry.
#include "platform/src/ras/backend.h"

#include <string_view>

namespace plat::ras {

bool ValidDialNumber(const std::string& number) {
    if (number.empty() || number.size() > RAS_MaxPhoneNumber) return false;
    constexpr std::string_view kAllowed = "0123456789*#+,WwPpTt- ";
    for (char c : number)
        if (kAllowed.find(c) == std::string_view::npos) return false;
    return true;
}

} // namespace plat::ras
