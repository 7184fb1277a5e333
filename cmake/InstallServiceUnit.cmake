# Install-time step: writes the systemd user unit straight to where the install puts it, with
# ExecStart naming the installed program escaped by systemd's rules. Expects SERVICE_IN (the
# template), SERVICE_DIR (the unit's folder, without DESTDIR) and PROGRAM_AT (the program's path).

# The command of an Exec line as one quoted word: backslash and quote escaped, a line feed as \n,
# and systemd's specifiers (%) doubled, so the path is taken as written. ($ is left alone: systemd
# expands variables in the arguments only, never in the command.)
function(ostinel_systemd_command out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "%" "%%" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

ostinel_systemd_command(OSTINEL_INSTALLED_PROGRAM "${PROGRAM_AT}")
set(unit "$ENV{DESTDIR}${SERVICE_DIR}/ostinel.service")
message(STATUS "Installing: ${unit}")
configure_file("${SERVICE_IN}" "${unit}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit}")
