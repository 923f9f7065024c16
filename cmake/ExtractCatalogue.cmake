# cmake -DSOURCE_DIR=<repo> -DXGETTEXT=<xgettext> -DVERSION=<x.y.z> -DBUGS_ADDRESS=<url>
#       -DOUTPUT=<file.pot>
#       [-DMSGCMP=<msgcmp> -DMSGGREP=<msggrep> -DCATALOGUE=<lang.po>] -P ExtractCatalogue.cmake
# Extracts the "kestrune" catalogue template from the program's sources. With CATALOGUE, also
# fails when a key of that template has no translation in the catalogue (untranslated and fuzzy
# entries count as missing), or when a translation writes three full stops for an ellipsis ("…").
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h)
list(SORT sources)
execute_process(
  COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8
          --keyword=_ --keyword=N_ --keyword=wxTRANSLATE --keyword=wxGetTranslation:1
          --keyword=wxPLURAL:1,2 --add-comments=TRANSLATORS: --add-location=file
          --package-name=Kestrune --package-version=${VERSION}
          --msgid-bugs-address=${BUGS_ADDRESS} --output=${OUTPUT} ${sources}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE extracted)
if(NOT extracted EQUAL 0)
  message(FATAL_ERROR "xgettext failed")
endif()
if(CATALOGUE)
  execute_process(COMMAND ${MSGCMP} ${CATALOGUE} ${OUTPUT} RESULT_VARIABLE compared)
  if(NOT compared EQUAL 0)
    message(FATAL_ERROR "${CATALOGUE} lacks translations of the keys above")
  endif()
  execute_process(COMMAND ${MSGGREP} --msgstr --fixed-strings --regexp=... ${CATALOGUE}
    OUTPUT_VARIABLE dotted RESULT_VARIABLE searched)
  if(NOT searched EQUAL 0)
    message(FATAL_ERROR "msggrep failed on ${CATALOGUE}")
  endif()
  if(NOT dotted STREQUAL "")
    message(FATAL_ERROR "${CATALOGUE} writes \"...\" where it means \"…\":\n${dotted}")
  endif()
endif()
