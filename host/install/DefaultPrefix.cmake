# Included by the top of the build before any room, so that its install step runs first.
# The default install prefix is the ~/.local of whoever runs `cmake --install`, found when the
# install runs: the build folder keeps "$HOME/.local" as its prefix, word for word, and the
# first install step puts the installing user's home in its place (not "~", which CMake expands
# when it configures). A prefix given when configuring (-D) or
# installing (--prefix) is used as it is given.
set(QB_HOME_PREFIX "$HOME/.local")
if(NOT QB_DEFAULT_PREFIX_SET)
  # A fresh build folder, or one that an older build made the configuring user's home.
  if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR
     (QB_USER_PREFIX_GIVEN AND DEFINED ENV{HOME} AND
      CMAKE_INSTALL_PREFIX STREQUAL "$ENV{HOME}/.local"))
    set(CMAKE_INSTALL_PREFIX "${QB_HOME_PREFIX}" CACHE PATH
      "Where to install; $HOME/.local is the installing user's, found when the install runs" FORCE)
  endif()
  set(QB_DEFAULT_PREFIX_SET ON CACHE INTERNAL "the default prefix has been made the installer's")
endif()
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"${QB_HOME_PREFIX}\")
    if(NOT DEFINED ENV{HOME} OR NOT IS_ABSOLUTE \"\$ENV{HOME}\")
      message(FATAL_ERROR \"Quill Byte: there is no home folder (HOME) to install into; \"
        \"give the place with --prefix.\")
    endif()
    set(CMAKE_INSTALL_PREFIX \"\$ENV{HOME}/.local\")
  endif()
")
