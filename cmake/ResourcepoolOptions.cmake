# Build settings of the library and its host stand-ins.

# The tests are this project's own. At the top level CTest's BUILD_TESTING
# switches them; a parent project that adds this one with add_subdirectory
# gets the product library whatever its BUILD_TESTING says, unless it asks
# for the tests with RP_BUILD_TESTS.
if(PROJECT_IS_TOP_LEVEL)
  set(RP_BUILD_TESTS ${BUILD_TESTING})
else()
  option(RP_BUILD_TESTS "Build resourcepool's test variant and tests (as a subproject)" OFF)
endif()
# The host SDK: the library loads the reference engine and the adaptation
# stand-in from <prefix>/lib/resourcepool/vendor of its install.
option(RP_HOST_SDK "Build the host SDK (library variant that loads the installed reference engine)" OFF)
if(RP_HOST_SDK AND RP_BUILD_TESTS)
  message(FATAL_ERROR "RP_HOST_SDK and the tests exclude each other: the tests load the "
    "stand-ins of the build tree (configure the host-sdk preset, or -DBUILD_TESTING=OFF)")
endif()

# Where the engine and the adaptation library are loaded from, compiled in
# and never read at run time. Unless set, it follows the kind of build at
# every configure, so that switching the tests off never leaves the build
# tree's stand-ins in a product library: the target's vendor directory for
# the product, the stand-ins of this tree for the tests, the install's
# vendor folder for the host SDK (whatever is set: its install prefix is
# the one it is configured with).
set(RP_SDK_VENDOR_SUBDIR "${CMAKE_INSTALL_LIBDIR}/resourcepool/vendor")
# The run path from there to the host stand-ins in the library folder.
file(RELATIVE_PATH RP_SDK_VENDOR_RPATH "/${RP_SDK_VENDOR_SUBDIR}" "/${CMAKE_INSTALL_LIBDIR}")
string(REGEX REPLACE "/$" "" RP_SDK_VENDOR_RPATH "$ORIGIN/${RP_SDK_VENDOR_RPATH}")
set(RP_VENDOR_LIB_DIR "" CACHE PATH
    "Directory the engine and adaptation libraries are loaded from (empty: by the kind of build)")
set(RP_DUMP_DIR "" CACHE PATH "Directory that dump files are written to (empty: by the kind of build)")
if(RP_BUILD_TESTS)
  set(_rp_vendor_default "${PROJECT_BINARY_DIR}/vendor/lib64")
  set(_rp_dump_default "${PROJECT_BINARY_DIR}/dump")
else()
  set(_rp_vendor_default "/vendor/lib64")
  set(_rp_dump_default "/data/vendor/camera")
endif()
if(RP_HOST_SDK)
  set(RP_VENDOR_LIB_DIR "${CMAKE_INSTALL_PREFIX}/${RP_SDK_VENDOR_SUBDIR}")
elseif(NOT RP_VENDOR_LIB_DIR)
  set(RP_VENDOR_LIB_DIR "${_rp_vendor_default}")
endif()
if(NOT RP_DUMP_DIR)
  set(RP_DUMP_DIR "${_rp_dump_default}")
endif()
message(STATUS "resourcepool: engine and adaptation library from ${RP_VENDOR_LIB_DIR}")

if(RP_HOST_SDK)
  # The SDK's library has its vendor directory compiled in: an install to
  # another prefix would leave it loading from a folder that is not there.
  # This rule comes before every other, so nothing is installed then.
  install(CODE "
    if(NOT CMAKE_INSTALL_PREFIX STREQUAL \"${CMAKE_INSTALL_PREFIX}\")
      message(FATAL_ERROR \"this host SDK loads its engine from ${RP_VENDOR_LIB_DIR}: \"
        \"install it to ${CMAKE_INSTALL_PREFIX}, or configure again with \"
        \"-DCMAKE_INSTALL_PREFIX=\${CMAKE_INSTALL_PREFIX}\")
    endif()")
endif()

option(RP_USE_LIBCXX "Build with clang's libc++ (the target's standard library)" OFF)
set(RP_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")
option(RP_BUILD_BENCHMARKS "Build the Google Benchmark programs" OFF)
# The demo needs the reference engine's packages (TurboJPEG, libyuv), which
# the tests need anyway; the product build needs neither.
option(RP_BUILD_DEMO "Build the demo program" ${RP_BUILD_TESTS})
# The reference engine is built only where something uses it.
if(RP_BUILD_TESTS OR RP_BUILD_DEMO OR RP_HOST_SDK)
  set(RP_WITH_REFERENCE_ENGINE ON)
else()
  set(RP_WITH_REFERENCE_ENGINE OFF)
endif()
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
