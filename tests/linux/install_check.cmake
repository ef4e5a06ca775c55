# SPDX-License-Identifier: GPL-2.0-or-later
# cmake --install into a scratch prefix puts both programs and the manual
# page in place, and the page formats without a warning.
# -DBUILD=<build dir> -DPREFIX=<scratch dir> -DPAGE=<doc/chipburn.1>
# -DBINDIR=... -DMANDIR=... (relative to the prefix)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f ${BINDIR}/chipburn ${BINDIR}/chipburn-sim
          ${MANDIR}/man1/chipburn.1)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
foreach(f chipburn chipburn-sim)
  execute_process(COMMAND test -x ${PREFIX}/${BINDIR}/${f} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "not executable: ${f}")
  endif()
endforeach()
execute_process(COMMAND groff -man -ww -z ${PAGE}
                RESULT_VARIABLE rc ERROR_VARIABLE warnings)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "chipburn.1 does not format cleanly (${rc}):\n${warnings}")
endif()
file(REMOVE_RECURSE ${PREFIX})
