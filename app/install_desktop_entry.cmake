# Runs at install time (cmake --install): writes the desktop entry with the installed program's
# absolute path, which is known only now (--prefix may differ from the configured prefix), into
# share/applications. Set before it runs: NF_DESKTOP_TEMPLATE, NF_DESKTOP_STAGING (a file in
# the build tree), NF_BINDIR, NF_DATADIR.
if(IS_ABSOLUTE "${NF_BINDIR}")
  set(program "${NF_BINDIR}/Nightfold")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${NF_BINDIR}/Nightfold")
endif()
if(IS_ABSOLUTE "${NF_DATADIR}")
  set(applications "${NF_DATADIR}/applications")
else()
  set(applications "${CMAKE_INSTALL_PREFIX}/${NF_DATADIR}/applications")
endif()

# Exec: a path with a reserved character is quoted, and inside the quotes " ` $ \ are escaped
# with a backslash; "%" is doubled. Then, as for every string value, each backslash is doubled.
set(exec "${program}")
if(exec MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
  foreach(special "\\" "\"" "`" "$")
    string(REPLACE "${special}" "\\${special}" exec "${exec}")
  endforeach()
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" NF_EXEC "${exec}")
string(REPLACE "\\" "\\\\" NF_TRY_EXEC "${program}")

configure_file("${NF_DESKTOP_TEMPLATE}" "${NF_DESKTOP_STAGING}" @ONLY)
file(INSTALL "${NF_DESKTOP_STAGING}" DESTINATION "${applications}")
