# SPDX-License-Identifier: GPL-2.0-or-later
# cmake --install into a scratch prefix puts in place what the Debian
# package holds: both programs, both manual pages (formatting without a
# warning, each showing the version), the README, every page and picture
# of doc/ and the bench's guide, and CHIPBURN.COM where the DOS build is
# made; no manual page source lands among the documents. Where the window
# is built, its program, manual page, desktop entry, icon and AppStream
# file too, and they alone make the component gui (the package
# chipburn-gui), the rest the component Unspecified (chipburn).
# -DBUILD=<build dir> -DSOURCE=<source dir> -DPREFIX=<scratch dir>
# -DVERSION=<project version> -DDOS=<ON when CHIPBURN.COM is built>
# -DGUI=<ON when chipburn-gui is built>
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

set(gui_files)
if(GUI)
  set(gui_files ${BINDIR}/chipburn-gui ${MANDIR}/man1/chipburn-gui.1
                ${DATADIR}/applications/org.chipburn.chipburn_gui.desktop
                ${DATADIR}/icons/hicolor/scalable/apps/org.chipburn.chipburn_gui.svg
                ${DATADIR}/metainfo/org.chipburn.chipburn_gui.metainfo.xml)
endif()

file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
set(all ${expected} ${gui_files})
list(SORT all)
list(SORT installed)
if(NOT installed STREQUAL all)
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${all}")
endif()

# Each package's component holds its own files and nothing of the other's.
foreach(component Unspecified gui)
  set(dir ${PREFIX}-${component})
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${dir}
                          --component ${component}
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install --component ${component} failed: ${rc}")
  endif()
  file(GLOB_RECURSE got RELATIVE ${dir} ${dir}/*)
  if(component STREQUAL gui)
    set(want ${gui_files})
  else()
    set(want ${expected})
  endif()
  list(SORT got)
  list(SORT want)
  if(NOT "${got}" STREQUAL "${want}")
    message(FATAL_ERROR "component ${component}:\n  ${got}\nexpected:\n  ${want}")
  endif()
  file(REMOVE_RECURSE ${dir})
endforeach()

set(programs chipburn chipburn-sim)
if(GUI)
  list(APPEND programs chipburn-gui)
endif()
foreach(f ${programs})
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

set(pages chipburn.1 chipburn-sim.1)
if(GUI)
  list(APPEND pages chipburn-gui.1)
endif()
foreach(page ${pages})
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
