// UTF-8 text to and from the UTF-16 that Windows' wide calls take (Windows
// builds only).
#pragma once

#include <string>
#include <string_view>

namespace platform::utf16 {

// Invalid sequences become U+FFFD, as MultiByteToWideChar does.
std::wstring fromUtf8(std::string_view text);
std::string toUtf8(std::wstring_view text);

}  // namespace platform::utf16
