# SPDX-License-Identifier: GPL-2.0-or-later
# cmake --install into a scratch prefix puts in place what the Debian
# package holds: both programs, both manual pages (formatting without a
# warning, each showing the version), the README, every page and picture
# of doc/ and the bench's guide, CHIPBURN.COM where the DOS build is made
# and the bridge's firmware where avr-gcc is found; no manual page source
# lands among the documents.
# -DBUILD=<build dir> -DSOURCE=<source dir> -DPREFIX=<scratch dir>
# -DVERSION=<project version> -DDOS=<ON when CHIPBURN.COM is built>
# -DBRIDGE=<the firmware's .hex when it is built, else empty>
# -DBINDIR=... -DMANDIR=... -DDOCDIR=... -DDATADIR=... (relative to the prefix)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

file(GLOB_RECURSE docs RELATIVE ${SOURCE} ${SOURCE}/doc/*.md ${SOURCE}/doc/*.png)
if(NOT docs)
  message(FATAL_ERROR "no documents found in ${SOURCE}/doc")
endif()
set(expected ${BINDIR}/chipburn ${BINDIR}/chipburn-sim
             ${MANDIR}/man1/chipburn.1 ${MANDIR}/man1/chipburn-sim.1
             ${DOCDIR}/README.md ${DOCDIR}/sim/README.md)
foreach(d ${docs})
  list(APPEND expected ${DOCDIR}/${d})
endforeach()
if(DOS)
  list(APPEND expected ${DATADIR}/chipburn/CHIPBURN.COM)
endif()
if(BRIDGE)
  list(APPEND expected ${DATADIR}/chipburn/chipburn-bridge.hex)
endif()

file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT expected)
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()

foreach(f chipburn chipburn-sim)
  execute_process(COMMAND test -x ${PREFIX}/${BINDIR}/${f} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "not executable: ${f}")
  endif()
endforeach()
if(DOS)
  execute_process(COMMAND cmp ${BUILD}/CHIPBURN.COM ${PREFIX}/${DATADIR}/chipburn/CHIPBURN.COM
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the installed CHIPBURN.COM is not the one built")
  endif()
endif()
if(BRIDGE)
  execute_process(COMMAND cmp ${BRIDGE} ${PREFIX}/${DATADIR}/chipburn/chipburn-bridge.hex
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the installed chipburn-bridge.hex is not the one built")
  endif()
endif()

foreach(page chipburn.1 chipburn-sim.1)
  set(path ${PREFIX}/${MANDIR}/man1/${page})
  execute_process(COMMAND groff -man -ww -z ${path}
                  RESULT_VARIABLE rc ERROR_VARIABLE warnings)
  if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${page} does not format cleanly (${rc}):\n${warnings}")
  endif()
  file(STRINGS ${path} th REGEX "^\\.TH ")
  if(NOT th MATCHES "\"chipburn ${VERSION}\"")
    message(FATAL_ERROR "${page}: not version ${VERSION}: ${th}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
