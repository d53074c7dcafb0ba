# Writes the bytes of IN into OUT as `extern const std::string_view kPageHtml`.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUT}" "// Generated from page.html; do not edit.\n#include <string_view>\nnamespace ui {\nstatic const char kBytes[] = {${bytes} 0};\nextern const std::string_view kPageHtml(kBytes, ${size});\n}  // namespace ui\n")
