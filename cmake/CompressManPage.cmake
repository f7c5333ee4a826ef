# cmake -DSOURCE=man/x.1 -DOUTPUT=build/man/x.1.gz -DVERSION=1.2.3 -P CompressManPage.cmake
# Writes the manual page with the version of this build in its footer (the .TH line's
# "maskgen-tools X.Y.Z"), compressed as Debian wants: gzip -9n, no name and no time stamp.
file(READ ${SOURCE} page)
string(REGEX REPLACE "(\\.TH [^\n]*\"maskgen-tools )[^\"]*\"" "\\1${VERSION}\"" page "${page}")
string(REGEX REPLACE "\\.gz$" "" uncompressed ${OUTPUT})
file(WRITE ${uncompressed} "${page}")
execute_process(COMMAND gzip -9nf ${uncompressed} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${uncompressed}")
endif()
