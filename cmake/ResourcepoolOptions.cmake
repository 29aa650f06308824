# Build settings of the library and its host stand-ins.

# Where the engine and the adaptation library are loaded from. The product
# uses the target's vendor directory; the test build points it at the
# stand-ins built in this tree. It is compiled in, never read at run time.
if(BUILD_TESTING)
  set(_rp_vendor_default "${CMAKE_BINARY_DIR}/vendor/lib64")
  set(_rp_dump_default "${CMAKE_BINARY_DIR}/dump")
else()
  set(_rp_vendor_default "/vendor/lib64")
  set(_rp_dump_default "/data/vendor/camera")
endif()
set(RP_VENDOR_LIB_DIR "${_rp_vendor_default}" CACHE PATH
    "Directory the engine and adaptation libraries are loaded from")
set(RP_DUMP_DIR "${_rp_dump_default}" CACHE PATH
    "Directory that dump files are written to")

option(RP_USE_LIBCXX "Build with clang's libc++ (the target's standard library)" OFF)
set(RP_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")
option(RP_BUILD_BENCHMARKS "Build the Google Benchmark programs" OFF)
option(RP_BUILD_DEMO "Build the demo program" ON)
option(RP_THREAD_SAFETY "Check lock annotations with clang -Wthread-safety" OFF)

set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# Host libraries find each other through the build tree or, once
# installed, through the directory they sit in.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_INSTALL_RPATH "$ORIGIN")
set(CMAKE_INSTALL_RPATH_USE_LINK_PATH ON)

# Android devices with 16 KB pages load only libraries whose LOAD segments
# are aligned to 16 KB: 64-bit Arm builds link every shared library so.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,-z,max-page-size=16384")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS " -Wl,-z,max-page-size=16384")
endif()

add_compile_options(-Wall -Wextra -Werror=return-type -Werror=format)
# The engine records are laid out on purpose; their offsets are checked.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-invalid-offsetof>)

if(RP_USE_LIBCXX)
  # A toolchain that brings its own libc++ headers (the arm64 one) names
  # them itself; -stdlib would then be unused when compiling.
  if(NOT RP_LIBCXX_INCLUDE_DIR)
    add_compile_options(-stdlib=libc++)
  endif()
  add_link_options(-stdlib=libc++)
endif()

if(RP_SANITIZE)
  add_compile_options(-fsanitize=${RP_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${RP_SANITIZE})
  if(RP_SANITIZE MATCHES "undefined")
    # The client classes' type information stays inside the library (only
    # the frame holder class is exported), so callers cannot check vptrs.
    add_compile_options(-fno-sanitize=vptr)
  endif()
endif()

if(RP_THREAD_SAFETY)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT RP_USE_LIBCXX)
    message(FATAL_ERROR "RP_THREAD_SAFETY needs clang with libc++ (annotated std::mutex)")
  endif()
  add_compile_definitions(_LIBCPP_ENABLE_THREAD_SAFETY_ANNOTATIONS)
  add_compile_options(-Wthread-safety -Werror=thread-safety)
endif()

# Debian's Android log library: the real one, writing to stderr on a host.
find_path(ANDROID_LOG_INCLUDE_DIR android/log.h PATHS /usr/include/android NO_DEFAULT_PATH)
find_library(ANDROID_LOG_LIBRARY log
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android NO_DEFAULT_PATH)
if(NOT ANDROID_LOG_INCLUDE_DIR OR NOT ANDROID_LOG_LIBRARY)
  message(FATAL_ERROR "android-liblog-dev is needed (Android log library)")
endif()
add_library(android_log SHARED IMPORTED GLOBAL)
set_target_properties(android_log PROPERTIES
  IMPORTED_LOCATION "${ANDROID_LOG_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${ANDROID_LOG_INCLUDE_DIR}")
get_filename_component(ANDROID_LOG_DIR "${ANDROID_LOG_LIBRARY}" DIRECTORY)
