# Passes when the template kept in po/ and the one made from the sources hold the same messages.
# Expects MSGCMP, FRESH (made from the sources) and KEPT (po/quillbyte.pot).
foreach(pair "${KEPT};${FRESH}" "${FRESH};${KEPT}")
  list(GET pair 0 definitions)
  list(GET pair 1 reference)
  execute_process(COMMAND ${MSGCMP} --use-untranslated ${definitions} ${reference}
    RESULT_VARIABLE same ERROR_VARIABLE differences)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "po/quillbyte.pot is not the template of the sources (cmake --build "
      "build --target quillbyte-pot remakes it):\n${differences}")
  endif()
endforeach()
