#pragma once
// SHA-256 of a byte string, in portable C++ (the browser build has no crypto library).

#include <array>
#include <cstdint>
#include <string_view>

namespace dd {

/// The 32-byte SHA-256 digest of data.
std::array<std::uint8_t, 32> sha256(std::string_view data);

}  // namespace dd
