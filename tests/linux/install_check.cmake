# SPDX-License-Identifier: GPL-2.0-or-later
# cmake --install into a scratch prefix puts in place what the Debian
# package holds: both programs, both manual pages (formatting without a
# warning, each showing the version), the README, every page and picture
# of doc/ and the bench's guide, CHIPBURN.COM where the DOS build is made
# and the bridge's firmware where avr-gcc is found; the message catalogue of
# each language (the installed English one gives chipburn-sim --help in
# English) and the manual pages of each language they are translated into,
# in that language;
# no manual page source lands among the documents. Where the window is
# built, its program, manual pages, desktop entry, icon and AppStream file
# too, and they alone make the component gui (the package chipburn-gui),
# the rest the component Unspecified (chipburn, whose catalogues the window
# reads: chipburn-gui --help in English from the installed one).
# -DBUILD=<build dir> -DSOURCE=<source dir> -DPREFIX=<scratch dir>
# -DVERSION=<project version> -DDOS=<ON when CHIPBURN.COM is built>
# -DBRIDGE=<the firmware's .hex when it is built, else empty>
# -DGUI=<ON when chipburn-gui is built>
# -DCATALOGUES=<the languages of the catalogues> -DMAN_LANGUAGES=<of the pages>
# -DBINDIR=... -DMANDIR=... -DDOCDIR=... -DDATADIR=... -DLOCALEDIR=... (relative
# to the prefix)
cmake_policy(SET CMP0057 NEW) # IN_LIST
string(REPLACE "," ";" CATALOGUES "${CATALOGUES}")
string(REPLACE "," ";" MAN_LANGUAGES "${MAN_LANGUAGES}")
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
foreach(lang ${CATALOGUES})
  list(APPEND expected ${LOCALEDIR}/${lang}/LC_MESSAGES/chipburn.mo)
endforeach()
foreach(lang ${MAN_LANGUAGES})
  list(APPEND expected ${MANDIR}/${lang}/man1/chipburn.1 ${MANDIR}/${lang}/man1/chipburn-sim.1)
endforeach()

set(gui_files)
if(GUI)
  set(gui_files ${BINDIR}/chipburn-gui ${MANDIR}/man1/chipburn-gui.1
                ${DATADIR}/applications/org.chipburn.chipburn_gui.desktop
                ${DATADIR}/icons/hicolor/scalable/apps/org.chipburn.chipburn_gui.svg
                ${DATADIR}/metainfo/org.chipburn.chipburn_gui.metainfo.xml)
  foreach(lang ${MAN_LANGUAGES})
    list(APPEND gui_files ${MANDIR}/${lang}/man1/chipburn-gui.1)
  endforeach()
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
if(BRIDGE)
  execute_process(COMMAND cmp ${BRIDGE} ${PREFIX}/${DATADIR}/chipburn/chipburn-bridge.hex
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the installed chipburn-bridge.hex is not the one built")
  endif()
endif()

set(pages man1/chipburn.1 man1/chipburn-sim.1)
foreach(lang ${MAN_LANGUAGES})
  list(APPEND pages ${lang}/man1/chipburn.1 ${lang}/man1/chipburn-sim.1)
endforeach()
if(GUI)
  list(APPEND pages man1/chipburn-gui.1)
  foreach(lang ${MAN_LANGUAGES})
    list(APPEND pages ${lang}/man1/chipburn-gui.1)
  endforeach()
endif()
foreach(page ${pages})
  set(path ${PREFIX}/${MANDIR}/${page})
  # -k: the translated pages are UTF-8, as man reads them.
  execute_process(COMMAND groff -k -man -ww -z ${path}
                  RESULT_VARIABLE rc ERROR_VARIABLE warnings)
  if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${page} does not format cleanly (${rc}):\n${warnings}")
  endif()
  file(STRINGS ${path} th REGEX "^\\.TH ")
  if(NOT th MATCHES "\"chipburn ${VERSION}\"")
    message(FATAL_ERROR "${page}: not version ${VERSION}: ${th}")
  endif()
endforeach()

# A translated page is in its language: its section headings are not the
# English page's (po4a falls back to the English text for every paragraph
# it finds no translation of).
foreach(lang ${MAN_LANGUAGES})
  foreach(page ${pages})
    if(NOT page MATCHES "^${lang}/man1/(.*)$")
      continue()
    endif()
    file(STRINGS ${PREFIX}/${MANDIR}/man1/${CMAKE_MATCH_1} english REGEX "^\\.SH ")
    file(STRINGS ${PREFIX}/${MANDIR}/${page} translated REGEX "^\\.SH ")
    list(GET english 0 english)
    list(GET translated 0 translated)
    if(translated STREQUAL english)
      message(FATAL_ERROR "${page} is not translated: its first heading is \"${translated}\"")
    endif()
  endforeach()
endforeach()

# The installed catalogue speaks: --help in English from the prefix's.
if("en" IN_LIST CATALOGUES)
  execute_process(COMMAND env LC_ALL=C.UTF-8 LANGUAGE=en
                          CHIPBURN_LOCALEDIR=${PREFIX}/${LOCALEDIR}
                          ${PREFIX}/${BINDIR}/chipburn-sim --help
                  RESULT_VARIABLE rc OUTPUT_VARIABLE help)
  if(NOT rc EQUAL 0 OR NOT help MATCHES "^Usage: CHIPBURN <1 [|] 2>\n")
    message(FATAL_ERROR "chipburn-sim --help with the installed catalogue (${rc}):\n${help}")
  endif()
  if(GUI)
    execute_process(COMMAND env LC_ALL=C.UTF-8 LANGUAGE=en QT_QPA_PLATFORM=offscreen
                            CHIPBURN_LOCALEDIR=${PREFIX}/${LOCALEDIR}
                            ${PREFIX}/${BINDIR}/chipburn-gui --help
                    RESULT_VARIABLE rc OUTPUT_VARIABLE help)
    if(NOT rc EQUAL 0 OR NOT help MATCHES "\nchipburn's window: programs the AT89C1051"
       OR help MATCHES "porta|il chip|finestra")
      message(FATAL_ERROR "chipburn-gui --help with the installed catalogue (${rc}):\n${help}")
    endif()
  endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
