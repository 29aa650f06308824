# cmake -DLIBRARY=<libresourcepool.so> -P check_vendor_path.cmake
# Fails unless the library loads its engine and adaptation library from
# the target's vendor directory.
foreach(path "/vendor/lib64/libcamerapostproc.so" "/vendor/lib64/libcamx_adapt_plat.so")
  file(STRINGS "${LIBRARY}" found REGEX "^${path}$")
  if(NOT found)
    message(FATAL_ERROR "${LIBRARY} does not load ${path}")
  endif()
endforeach()
message(STATUS "${LIBRARY} loads from /vendor/lib64")
