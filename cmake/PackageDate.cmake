# Read by CPack before it packs (CPACK_PROJECT_CONFIG_FILE). Every time stamp in the package
# (the files in its archives, the archives in the .deb) is SOURCE_DATE_EPOCH, so that two
# builds of the same commit give the same bytes wherever they are made. When the environment
# does not set it, it is the time of the last commit of the sources, or the release date when
# they are not a git checkout.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND git -C ${CPACK_MASKGEN_TOOLS_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    set(epoch ${CPACK_MASKGEN_TOOLS_RELEASE_EPOCH})
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
