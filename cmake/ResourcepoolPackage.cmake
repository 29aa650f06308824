# What an install gives a caller's build: the CMake package
# (find_package(resourcepool) with resourcepool::resourcepool and, for host
# callers, resourcepool::hostplatform, resourcepool::hosttrace and
# resourcepool::log) and the pkg-config files resourcepool.pc,
# resourcepool-hostplatform.pc and resourcepool-hosttrace.pc. Both are relocatable:
# they find the prefix from where they are installed.
include(CMakePackageConfigHelpers)

set(RP_CMAKE_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/resourcepool")
install(EXPORT resourcepoolTargets NAMESPACE resourcepool::
  DESTINATION "${RP_CMAKE_PACKAGE_DIR}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/package/resourcepoolConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/package/resourcepoolConfig.cmake"
  INSTALL_DESTINATION "${RP_CMAKE_PACKAGE_DIR}")
# The interface (slot orders, record layouts) holds within a major version.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/resourcepoolConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/package/resourcepoolConfig.cmake"
  "${PROJECT_BINARY_DIR}/package/resourcepoolConfigVersion.cmake"
  DESTINATION "${RP_CMAKE_PACKAGE_DIR}")

set(RP_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH RP_PKGCONFIG_TO_PREFIX "/${RP_PKGCONFIG_DIR}" "/")
string(REGEX REPLACE "/$" "" RP_PKGCONFIG_TO_PREFIX "${RP_PKGCONFIG_TO_PREFIX}")
foreach(pc resourcepool resourcepool-hostplatform resourcepool-hosttrace)
  configure_file("${CMAKE_CURRENT_LIST_DIR}/package/${pc}.pc.in"
    "${PROJECT_BINARY_DIR}/package/${pc}.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/package/${pc}.pc" DESTINATION "${RP_PKGCONFIG_DIR}")
endforeach()

