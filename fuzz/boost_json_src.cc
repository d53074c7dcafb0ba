// Boost.JSON compiled into the fuzz targets that parse JSON, so that the
// parser carries the fuzzer's coverage instrumentation too (the system's
// shared library has none). These definitions take precedence over the
// shared library's at link time.
#include <boost/json/src.hpp>
