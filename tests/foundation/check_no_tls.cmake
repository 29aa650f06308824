# Fails when the library has a thread-local storage segment: in a library
# that is loaded with dlopen, the first use of such storage on each thread
# allocates, so no path of the library could be free of allocation.
execute_process(COMMAND ${READELF} -lW ${LIBRARY}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
if(out MATCHES "\n +TLS ")
  message(FATAL_ERROR "${LIBRARY} has thread-local storage:\n${out}")
endif()
message(STATUS "no thread-local storage in ${LIBRARY}")
