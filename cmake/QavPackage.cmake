# The Debian packages, made by CPack from the install components
# (cmake/QavInstall.cmake); scripts/package.sh builds and checks them:
#
#   qavhost        the host with the notes module and its manual page
#   libqavoleaut1  the contract's shared run-time library, in a package of its
#                  own named after its SONAME as Debian's policy for shared
#                  libraries asks, so that hosts and modules of other
#                  packages can depend on it alone
#   qav-dev        the SDK: headers, the framework, libqavoleaut.so, the CMake
#                  package and the pkg-config file
#
# Dependencies come from what the binaries link (dpkg-shlibdeps) and from
# what the platform loads by name at run time: the Python run-time library
# and the standard library's sqlite3 module that the notes scripts import,
# named by the Debian packages that hold their files on the build machine.

# The Debian package that holds FILE, in VAR; fails when none does.
function(qav_debian_package_of var file)
  execute_process(COMMAND dpkg-query -S ${file} OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "No Debian package holds ${file}, which the packages must depend on")
  endif()
  string(REGEX REPLACE "[:,].*" "" owner "${owner}")
  set(${var} ${owner} PARENT_SCOPE)
endfunction()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorntnved)
set(CPACK_PACKAGE_VENDOR "The VornTNVED developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QAV_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime library development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QAV_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QAV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the contract's library, which another of these
# packages holds, in the build; the dependency on it is named below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${QAV_LIB_DIR})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(QAV_SAME_VERSION "(= ${QAV_DEBIAN_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${QAV_PACKAGE_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION text)
if(TARGET qavhost)
  find_package(Python3 3.11 REQUIRED COMPONENTS Development.Embed)
  set(python python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
  list(GET Python3_LIBRARIES 0 python_library)
  get_filename_component(python_libdir ${python_library} DIRECTORY)
  qav_debian_package_of(python_runtime ${python_libdir}/lib${python}.so.1.0)
  qav_debian_package_of(python_sqlite3 /usr/lib/${python}/sqlite3/__init__.py)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS
    "${QAV_PACKAGE_library} ${QAV_SAME_VERSION}, ${python_runtime}, ${python_sqlite3}")
endif()
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "explanatory notes to the TN VED, with their reference host
qavhost loads the notes module the way a host application loads its
plug-in modules and shows the explanatory notes to the TN VED commodity
nomenclature: a page per commodity code, the notes as plain text at a
terminal, a ranked search over every word form of the notes, and a
read-only viewer for a web browser on this machine.
.
The package holds the program, the notes module with its database and
its Python scripts, and the manual page.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${QAV_PACKAGE_library})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# A shlibs file for each library with a SONAME (the notes module has none:
# it is loaded by path, never linked), so that packages built against the
# library depend on this version of it or a later one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The loader's cache learns of the library through dpkg's ldconfig trigger
# (CPack adds maintainer scripts that call ldconfig as well).
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/triggers)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "run-time library of the VornTNVED module contract
The one library that a plug-in module of the VornTNVED framework and its
host share: texts, variants, arrays and the thread's error information,
with a C interface under OLE Automation's names, so that modules and hosts
built with any compiler and C++ run-time library can meet.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${QAV_PACKAGE_development})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${QAV_PACKAGE_library} ${QAV_SAME_VERSION}, libicu-dev, pkgconf | pkg-config")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "SDK of the VornTNVED module framework and host contract
Headers and libraries to build plug-in modules on the VornTNVED framework
and hosts that load them: the contract's headers (the interfaces and the
run-time library's), the framework's and the platform's headers, the
framework as static libraries that a module links whole, the CMake package
QAV (find_package(QAV CONFIG) with QAV::contract, QAV::framework and
qav_add_module) and the pkg-config file qav-contract.pc.")

include(CPack)
