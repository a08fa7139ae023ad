# Run by `cmake --install` (and by cpack): the launcher script and the entry of each file
# manager, with the install's own paths written into them. Installing into the ~/.local of the
# user who runs the install (HOME, when it runs) is an install for that user, which also gets
# the entries that only exist per user (Nautilus and Caja scripts, the Thunar action merged into
# the user's list) and leaves out a Nemo action that a system install already provides (Nemo
# would list both); any other prefix is a system install, whose Nemo action and Dolphin service
# menu go under the prefix. Every file goes under DESTDIR when it is set.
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

# The folders of the system's shared data and configuration, as the file managers read them.
if(DEFINED ENV{XDG_DATA_DIRS} AND NOT "$ENV{XDG_DATA_DIRS}" STREQUAL "")
  string(REPLACE ":" ";" data_dirs "$ENV{XDG_DATA_DIRS}")
else()
  set(data_dirs /usr/local/share /usr/share)
endif()
if(DEFINED ENV{XDG_CONFIG_DIRS} AND NOT "$ENV{XDG_CONFIG_DIRS}" STREQUAL "")
  string(REPLACE ":" ";" config_dirs "$ENV{XDG_CONFIG_DIRS}")
else()
  set(config_dirs /etc/xdg)
endif()

set(executable OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
  WORLD_EXECUTE)
file(INSTALL "${work}/convert-text" DESTINATION "${QB_LIB}" FILE_PERMISSIONS ${executable})
set(system_nemo "")
if(user_install)
  foreach(dir IN LISTS data_dirs)
    if(IS_ABSOLUTE "${dir}" AND NOT dir STREQUAL "${prefix}/share" AND
       EXISTS "${dir}/nemo/actions/quillbyte.nemo_action")
      set(system_nemo "${dir}/nemo/actions/quillbyte.nemo_action")
      break()
    endif()
  endforeach()
endif()
if(system_nemo STREQUAL "")
  file(INSTALL "${work}/quillbyte.nemo_action" DESTINATION "${prefix}/share/nemo/actions")
else()
  # Ours from an earlier install would make the second entry.
  file(REMOVE "$ENV{DESTDIR}${prefix}/share/nemo/actions/quillbyte.nemo_action")
  message(STATUS "Nemo's entry is left to the system's: ${system_nemo}")
endif()
# KDE ignores a service menu that is not executable.
file(INSTALL "${work}/quillbyte-convert-text.desktop"
  DESTINATION "${prefix}/share/kio/servicemenus" FILE_PERMISSIONS ${executable})

configure_file("${QB_INSTALL_SOURCE}/changelog.in" "${work}/changelog" @ONLY)
execute_process(COMMAND gzip -9n -c "${work}/changelog" OUTPUT_FILE "${work}/changelog.gz"
  COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL "${work}/changelog.gz" DESTINATION "${prefix}/share/doc/quillbyte")
if(NOT user_install)
  # What Debian's checker is told of the package's files, with the reasons.
  file(INSTALL "${QB_INSTALL_SOURCE}/quillbyte.lintian-overrides"
    DESTINATION "${prefix}/share/lintian/overrides" RENAME quillbyte)
endif()

if(user_install)
  file(INSTALL "${script}" DESTINATION "${prefix}/share/nautilus/scripts"
    FILE_PERMISSIONS ${executable})
  file(INSTALL "${script}" DESTINATION "${config}/caja/scripts" FILE_PERMISSIONS ${executable})
  configure_file("${QB_INSTALL_SOURCE}/thunar-action.xml.in" "${work}/thunar-action.xml" @ONLY)
  file(READ "${work}/thunar-action.xml" action)
  set(system_uca "")
  foreach(dir IN LISTS config_dirs)
    if(IS_ABSOLUTE "${dir}" AND EXISTS "${dir}/Thunar/uca.xml")
      set(system_uca "${dir}/Thunar/uca.xml")
      break()
    endif()
  endforeach()
  qb_merge_thunar_action("$ENV{DESTDIR}${config}/Thunar/uca.xml" "${action}" "${system_uca}")
endif()
