# Run by `cmake --install` (and by cpack): the launcher script and the entry of each file
# manager, with the install's own paths written into them. Installing into ~/.local is an
# install for the user, which also gets the entries that only exist per user (Nautilus and
# Caja scripts, the Thunar action merged into the user's list); any other prefix is a system
# install, whose Nemo action and Dolphin service menu go under the prefix.
# The Nemo action, the Dolphin service menu and the Thunar action carry their name and comment
# in every language of po/; a Nautilus or Caja script is one file whose name is the English one.
# Expects QB_INSTALL_SOURCE (this folder), QB_INSTALL_WORK (a folder to make files in) and
# QB_ENTRY_TEMPLATES (the build's translated entries).

include("${QB_INSTALL_SOURCE}/MergeThunarAction.cmake")

set(prefix "${CMAKE_INSTALL_PREFIX}")
set(QB_LIB "${prefix}/lib/quillbyte")
# The paths go into shell words and desktop-entry strings in double quotes: characters that
# mean something there are refused rather than half-escaped.
if(QB_LIB MATCHES "[\"`$\\\\%\n]")
  message(FATAL_ERROR "Quill Byte: the install prefix \"${prefix}\" holds a character "
    "(\" ` $ \\ % or a line break) that the file managers' entries cannot carry; "
    "choose another prefix.")
endif()
function(qb_xml_text text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
qb_xml_text("${QB_LIB}" QB_LIB_XML)

# Thunar's translated names and descriptions, from the Nemo action's Name[LANG] and Comment[LANG].
set(QB_THUNAR_NAMES "")
set(QB_THUNAR_DESCRIPTIONS "")
file(STRINGS "${QB_ENTRY_TEMPLATES}/quillbyte.nemo_action.in" translated ENCODING UTF-8
  REGEX "^(Name|Comment)\\[")
foreach(line IN LISTS translated)
  if(NOT line MATCHES "^(Name|Comment)\\[([^]]+)\\]=(.*)$")
    continue()
  endif()
  set(key "${CMAKE_MATCH_1}")
  qb_xml_text("${CMAKE_MATCH_2}" lang)
  qb_xml_text("${CMAKE_MATCH_3}" text)
  if(key STREQUAL "Name")
    string(APPEND QB_THUNAR_NAMES "\n    <name xml:lang=\"${lang}\">${text}</name>")
  else()
    string(APPEND QB_THUNAR_DESCRIPTIONS
      "\n    <description xml:lang=\"${lang}\">${text}</description>")
  endif()
endforeach()

set(user_install FALSE)
if(DEFINED ENV{HOME} AND prefix STREQUAL "$ENV{HOME}/.local")
  set(user_install TRUE)
endif()
if(DEFINED ENV{XDG_CONFIG_HOME} AND IS_ABSOLUTE "$ENV{XDG_CONFIG_HOME}")
  set(config "$ENV{XDG_CONFIG_HOME}")
else()
  set(config "$ENV{HOME}/.config")
endif()

set(work "${QB_INSTALL_WORK}/entries")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
set(script "${work}/Convert text…")
configure_file("${QB_INSTALL_SOURCE}/convert-text.in" "${work}/convert-text" @ONLY)
configure_file("${QB_INSTALL_SOURCE}/convert-text.in" "${script}" @ONLY)
configure_file("${QB_ENTRY_TEMPLATES}/quillbyte.nemo_action.in"
  "${work}/quillbyte.nemo_action" @ONLY)
configure_file("${QB_ENTRY_TEMPLATES}/quillbyte-convert-text.desktop.in"
  "${work}/quillbyte-convert-text.desktop" @ONLY)

set(executable OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
  WORLD_EXECUTE)
file(INSTALL "${work}/convert-text" DESTINATION "${QB_LIB}" FILE_PERMISSIONS ${executable})
file(INSTALL "${work}/quillbyte.nemo_action" DESTINATION "${prefix}/share/nemo/actions")
# KDE ignores a service menu that is not executable.
file(INSTALL "${work}/quillbyte-convert-text.desktop"
  DESTINATION "${prefix}/share/kio/servicemenus" FILE_PERMISSIONS ${executable})

if(user_install)
  file(INSTALL "${script}" DESTINATION "${prefix}/share/nautilus/scripts"
    FILE_PERMISSIONS ${executable})
  file(INSTALL "${script}" DESTINATION "${config}/caja/scripts" FILE_PERMISSIONS ${executable})
  configure_file("${QB_INSTALL_SOURCE}/thunar-action.xml.in" "${work}/thunar-action.xml" @ONLY)
  file(READ "${work}/thunar-action.xml" action)
  qb_merge_thunar_action("$ENV{DESTDIR}${config}/Thunar/uca.xml" "${action}")
endif()
