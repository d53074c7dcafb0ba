// The installer page: one HTML document with its style and script inline,
// embedded from page.html at build time.
#pragma once

#include <string_view>

namespace ui {

extern const std::string_view kPageHtml;

}  // namespace ui
