# Where `cmake --install` and the Debian package put things: programs users start in bin/,
# helpers that only other programs start in their own folder below libexec/.
include(GNUInstallDirs)
set(LOCKBENCH_INSTALL_HELPERDIR "${CMAKE_INSTALL_LIBEXECDIR}/lockbench")
