# Part of the build: the image, resources appended, must still run as a program. Without a
# screen it tells why on standard error, writes the install notice there and ends with 0.
execute_process(
  COMMAND env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u QB_DISPLAY ${IMAGE}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 60)
string(FIND "${err}" "Please view the readme file for information on how to install Quillbyte"
  notice)
if(NOT result EQUAL 0 OR notice EQUAL -1)
  message(FATAL_ERROR "${IMAGE} does not run as a program (exit ${result}):\n${out}${err}")
endif()
