# The Windows build (cross-built with cmake/mingw-w64.cmake): one statically
# linked roku_installer.exe that needs only the DLLs every Windows 10 and 11
# has. No OpenSSL and no libzip: digests and random bytes come from BCrypt,
# the release download from WinHTTP, and the package check reads the zip's
# central directory itself (see the *_windows.cc files).

# Boost is used header-only. The cross compiler sees Boost's headers through a
# folder that holds nothing but them (a link named "boost"), never the whole
# of the build machine's /usr/include.
set(ROKU_INSTALLER_BOOST_INCLUDE "" CACHE PATH
    "A folder whose only entry is boost/ (Boost 1.81's headers)")
if(NOT EXISTS "${ROKU_INSTALLER_BOOST_INCLUDE}/boost/version.hpp")
  message(FATAL_ERROR "ROKU_INSTALLER_BOOST_INCLUDE must hold boost/ (scripts/build-windows.sh makes one)")
endif()

# <windows.h> without WIN32_LEAN_AND_MEAN pulls in <winsock.h>, which clashes
# with the <winsock2.h> that Asio includes. Windows 10 is the oldest target.
add_compile_definitions(
  WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE
  _WIN32_WINNT=0x0A00 WINVER=0x0A00
  # Boost's error messages come from the system in UTF-8, not the ANSI code page.
  BOOST_SYSTEM_USE_UTF8)
# Statically linked, without its symbol table (the file is then a third the size).
add_link_options(-static -s)
# GCC 12 reports an overlapping memcpy inside std::string's inlined copies
# that cannot happen (GCC bug 105329); the Linux build, at its own flags,
# does not reach it.
add_compile_options(-Wno-restrict)

add_library(Boost::boost INTERFACE IMPORTED GLOBAL)
target_include_directories(Boost::boost SYSTEM INTERFACE ${ROKU_INSTALLER_BOOST_INCLUDE})
# Boost.JSON and Boost.URL compiled from their headers once, in one file.
set(boost_sources_cc ${CMAKE_BINARY_DIR}/boost_sources.cc)
file(WRITE ${boost_sources_cc}.in
     "#include <boost/json/src.hpp>\n#include <boost/url/src.hpp>\n")
configure_file(${boost_sources_cc}.in ${boost_sources_cc} COPYONLY)
add_library(ri_boost_sources STATIC ${boost_sources_cc})
target_link_libraries(ri_boost_sources PUBLIC Boost::boost)
add_library(Boost::json ALIAS ri_boost_sources)
add_library(Boost::url ALIAS ri_boost_sources)
add_library(Boost::regex ALIAS ri_boost_sources)

find_package(Threads REQUIRED)
# What platform/ uses of Windows: sockets (Asio), BCrypt, WinHTTP, the
# adapter list, ShellExecuteExW.
add_library(ri_windows_system INTERFACE)
target_link_libraries(ri_windows_system INTERFACE ws2_32 mswsock bcrypt winhttp iphlpapi shell32 ole32 advapi32)
