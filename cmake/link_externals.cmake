# Links each external program prepared by scripts/setup into the executables' folder.
foreach(name yt-dlp ffmpeg ffprobe deno whisper-cli)
  if(EXISTS "${SRC}/${name}")
    file(CREATE_LINK "${SRC}/${name}" "${DST}/${name}" SYMBOLIC)
  endif()
endforeach()
