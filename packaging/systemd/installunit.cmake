# Installs sermond's systemd unit with ExecStart naming the program where this installation
# put it (run by `cmake --install` and the package build, CMAKE_INSTALL_PREFIX being the prefix).
file(READ "${SERMOND_UNIT_SOURCE}" unit)
string(REGEX REPLACE "ExecStart=[^ \n]*sermond" "ExecStart=${CMAKE_INSTALL_PREFIX}/${SERMOND_HELPERDIR}/sermond"
  unit "${unit}")
file(WRITE "${SERMOND_UNIT_STAGED}" "${unit}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" TYPE FILE FILES "${SERMOND_UNIT_STAGED}")
