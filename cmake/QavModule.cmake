# How a module is built, in this tree and from the installed package
# (find_package(QAV CONFIG) includes this file):
#
#   qav_add_module(Goods SOURCES goods.cpp library.cpp)
#
# makes Goods.so, a module as a host loads it, linked with the whole
# framework (QAV::framework), so that no class a form names, which registers
# itself by a static object that no code refers to, is dropped.

# The five exports of a module (module-exports.map): the linker version script
# a module uses unless it names one of its own.
set(QAV_MODULE_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/module-exports.map)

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

# qav_add_module(TARGET SOURCES source... [EXPORTS_MAP file]): a module
# library TARGET.so of the sources, linked with the whole framework, that
# exports what EXPORTS_MAP names (default: the five exports of a module).
function(qav_add_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXPORTS_MAP" "SOURCES")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "qav_add_module(${target}): no SOURCES given")
  endif()
  if(NOT arg_EXPORTS_MAP)
    set(arg_EXPORTS_MAP ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/module-exports.map)
  endif()
  add_library(${target} MODULE ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE QAV::framework)
  qav_module_library(${target} ${arg_EXPORTS_MAP})
endfunction()
