# Fails when the program PROGRAM names a C++ library among the libraries it
# needs (a sanitized build's run times are the compiler's, not the program's,
# and are not counted).
#   cmake -DPROGRAM=path -P links_no_cxx.cmake
execute_process(COMMAND readelf -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf cannot read ${PROGRAM}")
endif()
if(dynamic MATCHES "NEEDED[^\n]*\\[(libstdc\\+\\+[^]]*|libc\\+\\+[^]]*)\\]")
  message(FATAL_ERROR "${PROGRAM} needs the C++ library ${CMAKE_MATCH_1}")
endif()
