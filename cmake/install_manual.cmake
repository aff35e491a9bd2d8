# Installs the manual page as the prefix installed to needs it: the
# documentation paths it names are those under that prefix, and the page is
# compressed with gzip -9n (no name or time stamp inside), as Debian wants
# manual pages.  Run by `cmake --install` (make install, the package build);
# TOLVANE_MANUAL, TOLVANE_MANUAL_WORK, TOLVANE_MANDIR and TOLVANE_DOCDIR are
# set by the install rule before it.
file(READ "${TOLVANE_MANUAL}" page)
if(IS_ABSOLUTE "${TOLVANE_DOCDIR}")
  set(docdir "${TOLVANE_DOCDIR}")
else()
  set(docdir "${CMAKE_INSTALL_PREFIX}/${TOLVANE_DOCDIR}")
endif()
# The page's own text names the Debian package's folder.
string(REPLACE "/usr/share/doc/tolvane" "${docdir}" page "${page}")
file(MAKE_DIRECTORY "${TOLVANE_MANUAL_WORK}")
file(WRITE "${TOLVANE_MANUAL_WORK}/tolvane.1" "${page}")
execute_process(COMMAND gzip -9nf "${TOLVANE_MANUAL_WORK}/tolvane.1" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip could not compress the manual page")
endif()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${TOLVANE_MANDIR}/man1" TYPE FILE
  FILES "${TOLVANE_MANUAL_WORK}/tolvane.1.gz")
