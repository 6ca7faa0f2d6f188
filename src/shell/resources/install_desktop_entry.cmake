# Install step: the desktop entry, pointing at the installed executable, and the sidecar
# programs copied (not linked) beside it. Runs inside `cmake --install`, where
# CMAKE_INSTALL_PREFIX is the prefix being installed to. Needs RESOURCES and BIN_DIR.
set(app_dir "${CMAKE_INSTALL_PREFIX}/lib/reelhold")
set(REELHOLD_EXEC "${CMAKE_INSTALL_PREFIX}/bin/reelhold")
set(entry "${CMAKE_INSTALL_PREFIX}/share/applications/com.tarnfield.reelhold.desktop")
configure_file("${RESOURCES}/com.tarnfield.reelhold.desktop.in" "${entry}" @ONLY)
message(STATUS "Installing: ${entry}")

foreach(name yt-dlp ffmpeg ffprobe deno whisper-cli)
  if(EXISTS "${BIN_DIR}/${name}")
    file(REAL_PATH "${BIN_DIR}/${name}" source)
    file(COPY_FILE "${source}" "${app_dir}/${name}" ONLY_IF_DIFFERENT)
    file(CHMOD "${app_dir}/${name}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    message(STATUS "Installing: ${app_dir}/${name}")
  endif()
endforeach()

file(MAKE_DIRECTORY "${CMAKE_INSTALL_PREFIX}/bin")
file(CREATE_LINK "../lib/reelhold/reelhold" "${REELHOLD_EXEC}" SYMBOLIC)
message(STATUS "Installing: ${REELHOLD_EXEC} -> ../lib/reelhold/reelhold")
