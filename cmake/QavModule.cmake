# qav_module_library(TARGET EXPORTS_MAP): makes TARGET a module as a host
# loads it: a shared object that carries its own copy of the platform and
# the framework, linked in and hidden, and exports only what EXPORTS_MAP (a
# linker version script) names, so that its C++ code can meet no other copy
# in the process.
function(qav_module_library target exports_map)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN;$ORIGIN/../lib"
    LINK_DEPENDS ${exports_map})
  target_link_options(${target} PRIVATE -Wl,--version-script=${exports_map} -Wl,--exclude-libs,ALL)
  # Every symbol the module needs must be defined at link time, except under
  # clang's sanitizers: their run times live in the executable, never in a
  # shared library, so a module leaves their symbols to the program that loads it.
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (QAV_SANITIZE OR QAV_FUZZ)))
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
endfunction()
