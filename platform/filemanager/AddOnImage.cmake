# An add-on image: one ELF file that runs as a program (its entry is the C library's start-up
# code, which calls main) and that a file manager loads with dlopen as a shared object named
# "_APP_", finding its entry process_refs by name. The image is a shared object and not a
# position-independent executable, since glibc refuses to dlopen one flagged as such; the
# interpreter section and the start-up object make it runnable, and the version script leaves
# process_refs as its one exported name. Its section ".exports" lists that name.

# The program interpreter of this toolchain, read from a program it builds.
if(NOT QB_PROGRAM_INTERPRETER)
  set(probe_dir ${CMAKE_BINARY_DIR}/addon-image-probe)
  file(WRITE ${probe_dir}/probe.cpp "int main() { return 0; }\n")
  try_compile(probe_built ${probe_dir}/build ${probe_dir}/probe.cpp
    COPY_FILE ${probe_dir}/probe)
  if(NOT probe_built)
    message(FATAL_ERROR "add-on image: cannot build a program to learn the interpreter from")
  endif()
  execute_process(COMMAND ${CMAKE_READELF} --program-headers ${probe_dir}/probe
    OUTPUT_VARIABLE probe_headers RESULT_VARIABLE probe_read)
  string(REGEX MATCH "Requesting program interpreter: ([^]]+)\\]" found "${probe_headers}")
  if(NOT probe_read EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "add-on image: no program interpreter found in ${probe_dir}/probe")
  endif()
  set(QB_PROGRAM_INTERPRETER ${CMAKE_MATCH_1} CACHE INTERNAL "the toolchain's ld.so")
endif()

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=Scrt1.o
  OUTPUT_VARIABLE startup OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${startup}")
  message(FATAL_ERROR "add-on image: the start-up object Scrt1.o is not there")
endif()
set(QB_STARTUP_OBJECT ${startup} CACHE INTERNAL "the C library's start-up object")

# qb_add_addon_image(TARGET OUTPUT_NAME name SOURCES ... LIBRARIES ...)
# The image lands in the build's bin/ folder under its output name.
function(qb_add_addon_image target)
  cmake_parse_arguments(arg "" "OUTPUT_NAME" "SOURCES;LIBRARIES" ${ARGN})
  set(interp ${CMAKE_CURRENT_BINARY_DIR}/${target}_interp.cpp)
  file(CONFIGURE OUTPUT ${interp} CONTENT
    "// The program interpreter, so that the image also runs as a program.\n\
[[gnu::section(\".interp\"), gnu::used]] static const char INTERPRETER[] = \"@QB_PROGRAM_INTERPRETER@\";\n")
  add_library(${target} MODULE ${arg_SOURCES} ${interp}
    ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Exports.cpp)
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
  set(map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/addon-image.map)
  target_link_options(${target} PRIVATE
    ${QB_STARTUP_OBJECT}
    -Wl,-e,_start
    -Wl,-soname,_APP_
    -Wl,--version-script=${map}
    -Wl,--no-undefined)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${arg_OUTPUT_NAME}
    PREFIX ""
    SUFFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    LINK_DEPENDS ${map}
    POSITION_INDEPENDENT_CODE ON)
endfunction()
