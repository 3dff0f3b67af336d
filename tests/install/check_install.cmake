# Installs the build at BUILD_DIR into a fresh folder and checks that the
# viewer, the offline programs, the demo content and the documentation are
# all there. Run by CTest with -DBUILD_DIR=... -DPREFIX=...
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed with ${status}")
endif()
include(GNUInstallDirs)
foreach(expected
    ${CMAKE_INSTALL_BINDIR}/dravik
    ${CMAKE_INSTALL_BINDIR}/dravik-bake
    ${CMAKE_INSTALL_BINDIR}/dravik-preview
    ${CMAKE_INSTALL_BINDIR}/dravik-import
    ${CMAKE_INSTALL_DATADIR}/dravik/content/dravik.xml
    ${CMAKE_INSTALL_DATADIR}/dravik/content/fighter.skel
    ${CMAKE_INSTALL_DATADIR}/dravik/content/idle.anim
    ${CMAKE_INSTALL_DATADIR}/dravik/content/Tahoma.bmp
    ${CMAKE_INSTALL_DATADIR}/doc/Dravik/README.md
    ${CMAKE_INSTALL_DATADIR}/doc/Dravik/formats.md
    ${CMAKE_INSTALL_DATADIR}/doc/Dravik/architecture.md)
  if(NOT EXISTS ${PREFIX}/${expected})
    message(FATAL_ERROR "not installed: ${expected}")
  endif()
endforeach()
if(EXISTS ${PREFIX}/${CMAKE_INSTALL_DATADIR}/dravik/content/.baked)
  message(FATAL_ERROR "the bake stamp was installed")
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "installed: the viewer, the tools, the content and the documentation")
