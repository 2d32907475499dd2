# Writes the version source at every build: `git describe --tags --always --dirty` of the
# checkout when there is one, else the project's version; FERLAVO_VERSION set at configure
# time wins over both. The file is rewritten only when the text changes, so an unchanged
# version recompiles nothing.
#
#   cmake -DSRC=<source dir> -DOUT=<file> -DFALLBACK=<version> [-DOVERRIDE=<version>] -P version_gen.cmake
set(version "${OVERRIDE}")
if(version STREQUAL "" AND EXISTS "${SRC}/.git")
  find_program(GIT git)
  if(GIT)
    execute_process(COMMAND ${GIT} -C ${SRC} describe --tags --always --dirty
                    OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0)
      set(version "")
    endif()
  endif()
endif()
if(version STREQUAL "")
  set(version "${FALLBACK}")
endif()
# Only characters that need no escaping in a C++ string, JSON or a log line.
string(REGEX REPLACE "[^A-Za-z0-9._+~-]" "_" version "${version}")

set(text "// Generated at build time by cmake/version_gen.cmake.\nnamespace ferlavo::version {\nextern const char kStamp[];\nconst char kStamp[] = \"${version}\";\n}  // namespace ferlavo::version\n")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
