# What cmake --install lays out under its prefix, in three components (the
# Debian packages of cmake/QavPackage.cmake are made of them):
#
#   runtime      bin/qavhost, the notes module's folder (VornTNVED.so,
#                vorn.db3, plib/) under QAV_INSTALL_MODULEDIR, the manual page
#   library      the contract's shared run-time library, libqavoleaut.so.N
#   development  the headers under include/qav/ (each by its path from the
#                source root, as the code includes it), the framework's
#                archives, libqavoleaut.so, the CMake package QAV and the
#                pkg-config file qav-contract.pc
#
# Nothing installed names the build or the source folder: programs find their
# libraries and the module folder relative to themselves (RPATH $ORIGIN), and
# the package files relative to where they stand, so the tree may be moved.
include(CMakePackageConfigHelpers)

set(QAV_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/qav)
set(QAV_INSTALL_NOTES_MODULEDIR ${QAV_INSTALL_MODULEDIR}/VornTNVED)

# The RPATH that finds the installed libraries from a binary installed in DIR;
# none where the libraries go to a folder the loader searches anyway (/usr).
function(qav_install_rpath target dir)
  if(CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES)
    return()
  endif()
  file(RELATIVE_PATH to_libdir /prefix/${dir} /prefix/${CMAKE_INSTALL_LIBDIR})
  string(REGEX REPLACE "/$" "" to_libdir "${to_libdir}")
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libdir}")
endfunction()

# The contract's run-time library and the framework a module links whole.
install(TARGETS qavoleaut qavplatform_units qavplatform qavframework_units qavframework
  EXPORT QAVTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)

# An install that strips (cmake --install --strip, the packages) strips the
# framework's archives of their debugging information too, which CMake leaves
# in archives; their symbols stay, for the modules that link them.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(archive $<TARGET_FILE_NAME:qavplatform_units> $<TARGET_FILE_NAME:qavframework_units>)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/\${archive}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()" COMPONENT development)

# The contract's headers, which a host needs (interfaces/, platform/oleaut/),
# and the framework's and the platform's, which a module needs. Headers that
# only the platform's own sources include stay behind.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/interfaces ${CMAKE_SOURCE_DIR}/framework ${CMAKE_SOURCE_DIR}/moduleinfo
    ${CMAKE_SOURCE_DIR}/data ${CMAKE_SOURCE_DIR}/table ${CMAKE_SOURCE_DIR}/platform
  DESTINATION ${QAV_INSTALL_INCLUDEDIR} COMPONENT development
  FILES_MATCHING PATTERN "*.h"
  PATTERN "vorn_*" EXCLUDE
  PATTERN "*internal.h" EXCLUDE
  PATTERN "python_api.h" EXCLUDE)

if(TARGET qavhost)
  qav_install_rpath(qavhost ${CMAKE_INSTALL_BINDIR})
  install(TARGETS qavhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()

# The notes module as one folder: the library, its database and its scripts.
qav_install_rpath(VornTNVED ${QAV_INSTALL_NOTES_MODULEDIR})
install(TARGETS VornTNVED LIBRARY DESTINATION ${QAV_INSTALL_NOTES_MODULEDIR} COMPONENT runtime)
install(FILES ${QAV_MODULE_DIR}/vorn.db3 DESTINATION ${QAV_INSTALL_NOTES_MODULEDIR} COMPONENT runtime)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/plib DESTINATION ${QAV_INSTALL_NOTES_MODULEDIR} COMPONENT runtime
  FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)

# The CMake package: find_package(QAV CONFIG) gives QAV::contract,
# QAV::framework and qav_add_module().
install(EXPORT QAVTargets NAMESPACE QAV:: DESTINATION ${QAV_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QAVConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/QAVConfig.cmake
  INSTALL_DESTINATION ${QAV_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/QAVConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/QAVConfig.cmake ${CMAKE_BINARY_DIR}/package/QAVConfigVersion.cmake
    ${CMAKE_SOURCE_DIR}/cmake/QavModule.cmake ${CMAKE_SOURCE_DIR}/cmake/module-exports.map
  DESTINATION ${QAV_INSTALL_CMAKEDIR} COMPONENT development)

# The pkg-config file of the contract, for hosts in C: its prefix is found
# from the file's own folder.
file(RELATIVE_PATH QAV_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QAV_PC_TO_PREFIX "${QAV_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/qav-contract.pc.in ${CMAKE_BINARY_DIR}/package/qav-contract.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/qav-contract.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# Each component's package name, which names its folder of documents too.
set(QAV_PACKAGE_runtime qavhost)
set(QAV_PACKAGE_library libqavoleaut1)
set(QAV_PACKAGE_development qav-dev)

# Files installed compressed, as Debian keeps manual pages and changelogs:
# gzip -9n, so that the same text gives the same bytes.
function(qav_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
set(QAV_GZIPPED ${CMAKE_BINARY_DIR}/package/gz)
file(MAKE_DIRECTORY ${QAV_GZIPPED})
qav_gzip(${CMAKE_SOURCE_DIR}/man/qavhost.1 ${QAV_GZIPPED}/qavhost.1.gz)
# The packages' version and maintainer (cmake/QavPackage.cmake uses them too).
set(QAV_DEBIAN_RELEASE 1 CACHE STRING "The Debian revision of the packages")
set(QAV_DEBIAN_VERSION ${PROJECT_VERSION}-${QAV_DEBIAN_RELEASE})
set(QAV_PACKAGE_MAINTAINER "VornTNVED developers <vorntnved@example.org>" CACHE STRING
  "The packages' maintainer, as Name <address>")
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
qav_gzip(${CMAKE_BINARY_DIR}/package/changelog ${QAV_GZIPPED}/changelog.Debian.gz)
add_custom_target(qav_gzipped ALL DEPENDS ${QAV_GZIPPED}/qavhost.1.gz ${QAV_GZIPPED}/changelog.Debian.gz)

if(TARGET qavhost)
  install(FILES ${QAV_GZIPPED}/qavhost.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endif()
# The copyright and the changelog of each package.
foreach(component runtime library development)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${QAV_GZIPPED}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${QAV_PACKAGE_${component}} COMPONENT ${component})
endforeach()

# The documents: the user's beside the program, the developer's beside the SDK.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/host.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qavhost COMPONENT runtime)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qav-dev COMPONENT development
  FILES_MATCHING PATTERN "*.md")
