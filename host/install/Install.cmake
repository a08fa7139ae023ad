# Installing: `cmake --install build` puts everything under ~/.local for the user who runs it;
# `cmake --install build --prefix /usr` (as root) installs for every user of the system, and
# `cpack -G DEB` from the build folder makes a Debian package that does the same.
#
#   PREFIX/lib/quillbyte/       Quillbyte (the image), addon-host, the kit and its displays,
#                               convert-text
#   PREFIX/share/icons/hicolor/ the icons, 32x32 and 16x16
#   PREFIX/share/doc/quillbyte/ README.md (and docs/DEVELOPING.md, which it links), the licence
#                               as copyright, changelog.gz
#   PREFIX/share/locale/LANG/LC_MESSAGES/quillbyte.mo, the translations (po/)
#   and each file manager's entry (InstallEntries.cmake).
# The default prefix, the installing user's ~/.local, is found when the install runs
# (DefaultPrefix.cmake); DESTDIR puts every file, the user's Thunar list too, under a staging
# folder while the entries name the final places.

set(QB_INSTALL_LIB lib/quillbyte)
# The holder of the licence and the package's maintainer.
set(QB_MAINTAINER "Kestrel Works <quillbyte@kestrelworks.invalid>")
set_target_properties(quillbyte_image addon-host qb_kit qb_display_qt qb_display_headless
  PROPERTIES INSTALL_RPATH "$ORIGIN")
# The image is a program too.
install(TARGETS quillbyte_image LIBRARY DESTINATION ${QB_INSTALL_LIB}
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)
install(TARGETS qb_kit qb_display_qt qb_display_headless LIBRARY DESTINATION ${QB_INSTALL_LIB})
install(TARGETS addon-host RUNTIME DESTINATION ${QB_INSTALL_LIB})
install(FILES ${QB_ICON_DIR}/32x32/quillbyte.png DESTINATION share/icons/hicolor/32x32/apps)
install(FILES ${QB_ICON_DIR}/16x16/quillbyte.png DESTINATION share/icons/hicolor/16x16/apps)
# A stripped install (`cmake --install --strip`, and the package) cuts off what follows the ELF
# image, the image's resources among it: they are appended again, and the image checked.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    set(image \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QB_INSTALL_LIB}/Quillbyte\")
    execute_process(COMMAND \"$<TARGET_FILE:qb-add-resources>\" \"\${image}\"
      COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND \"$<TARGET_FILE:qb-check-image>\" \"\${image}\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
")
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/quillbyte)
# Beside the README in the folder its link names.
install(FILES ${CMAKE_SOURCE_DIR}/docs/DEVELOPING.md DESTINATION share/doc/quillbyte/docs)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION share/doc/quillbyte RENAME copyright)
install(CODE "
  set(QB_VERSION \"${PROJECT_VERSION}\")
  set(QB_MAINTAINER \"${QB_MAINTAINER}\")
  set(QB_INSTALL_SOURCE \"${CMAKE_CURRENT_LIST_DIR}\")
  set(QB_INSTALL_WORK \"${CMAKE_CURRENT_BINARY_DIR}/install-work\")
  set(QB_ENTRY_TEMPLATES \"${QB_ENTRY_TEMPLATES}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/InstallEntries.cmake\")
")

# The Debian package: the same files under /usr. Thunar's system list of actions belongs to
# Thunar's own package, so the package leaves it alone (the README shows how to add the action).
set(CPACK_PACKAGE_NAME quillbyte)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrel Works")
set(CPACK_PACKAGE_CONTACT "${QB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Rewrites text files in place: line endings and code page, from the file manager")
# The extended description; CPack puts the summary above it.
set(CPACK_PACKAGE_DESCRIPTION "Adds 'Convert text...' to the context menu of Nemo and Dolphin (and,
with one step each user takes, of Nautilus, Caja and Thunar). It shows the
selected files one at a time, with their line-ending style and whether they
look like UTF-8, and rewrites each in place to the line endings (LF, CR LF or
CR) and code page (22 of them, from UTF-8 and ISO-8859 to Japanese, Korean and
Cyrillic) chosen. A file is replaced only once its new text is written in
full, and a conversion that would lose characters asks first.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install code writes paths of the final places into the entries, so it must see /usr as
# its prefix while the files go into the package's staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
# Stripped in the package (the image's resources appended again); the build keeps its debug
# information.
set(CPACK_STRIP_FILES ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DropLdconfigScripts.cmake)
include(CPack)
