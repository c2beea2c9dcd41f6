// Where, family by family, the driver may take an int32_t parameter as an
// address of host memory. In a 64-bit process an address of the host's own
// means nothing in the helper's process; a shared block's driver address
// reaches the same bytes there. kevradiag (64-bit) prints this list, and the
// bindings' documentation of each export in these families points to the
// shared blocks from it. Portable: no Windows header is needed here.
#pragma once

#include <string_view>

#include "binding/entry_list.h"

namespace kevra {

struct AddressFamily {
    std::string_view name;   // as users know the group of functions
    Family first, second;    // the entry list's families it covers (second == first for one)
    std::string_view where;  // which parameters, and which way the bytes go
};

inline constexpr AddressFamily kAddressFamilies[] = {
    {"capture", Family::CAPTURE, Family::CAPTURE,
     "the canvas of KEVRA_registerCanvas, the arrays and buffers of the biometric-data and image "
     "functions (blocks the driver fills), KEVRA_GetBioDataString's result (read it back with "
     "KEVRAD2C_ReadDriverText)"},
    {"display", Family::DISPLAY, Family::DISPLAY,
     "the image data of the sign-image, LCD-image and promo-image functions (a block the host fills)"},
    {"security", Family::SECURITY, Family::SECURITY,
     "the hash buffers (filled by the host), the key and certificate buffers (filled by the driver)"},
    {"settings", Family::SETTINGS, Family::SETTINGS,
     "KEVRA_SetDriverString's and KEVRA_SetDriverBin's data (a block holding the text or bytes)"},
    {"dialogs", Family::SCRIPTS, Family::OBJECTS,
     "the script and stream buffers (filled by the host) and the variable buffers (filled by the "
     "driver) of the dialog script and object functions"},
};

// The group of functions whose int32_t parameters the driver may take as
// addresses, for a family of the entry list; nullptr for the others.
constexpr const AddressFamily* AddressFamilyOf(Family family) {
    for (const AddressFamily& f : kAddressFamilies)
        if (f.first == family || f.second == family) return &f;
    return nullptr;
}

}  // namespace kevra
