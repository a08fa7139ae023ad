# One language's catalog: its LANG.po brought up to the template made from the sources, then
# compiled with msgfmt's checks. Fails on any message that is untranslated or fuzzy, and on any
# translation whose format directives or layout msgfmt --check finds wrong.
# Expects LANG, SOURCE, TEMPLATE, MERGED, CATALOG, MSGMERGE, MSGFMT.
execute_process(
  COMMAND ${MSGMERGE} --quiet --no-fuzzy-matching --no-wrap -o ${MERGED} ${SOURCE} ${TEMPLATE}
  RESULT_VARIABLE merged ERROR_VARIABLE merge_errors)
if(NOT merged EQUAL 0)
  message(FATAL_ERROR "po/${LANG}.po could not be merged with the template:\n${merge_errors}")
endif()
get_filename_component(folder ${CATALOG} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(
  COMMAND ${MSGFMT} --check --statistics -o ${CATALOG} ${MERGED}
  RESULT_VARIABLE compiled ERROR_VARIABLE statistics)
string(STRIP "${statistics}" statistics)
if(NOT compiled EQUAL 0)
  file(REMOVE ${CATALOG})
  message(FATAL_ERROR "po/${LANG}.po does not compile:\n${statistics}")
endif()
if(statistics MATCHES "untranslated|fuzzy")
  file(REMOVE ${CATALOG})
  message(FATAL_ERROR "po/${LANG}.po is not complete: ${statistics}. Translate every message "
    "(msgmerge -U po/${LANG}.po po/quillbyte.pot shows the new ones).")
endif()
message(STATUS "${LANG}: ${statistics}")
