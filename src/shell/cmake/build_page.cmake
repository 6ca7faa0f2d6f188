# Builds the page with npm (when web/ holds an npm project) and embeds its output folder.
# Run with cmake -P and: WEB_DIR, FALLBACK_DIR, EMBED_TOOL, OUTPUT, FUNCTION, LOCK_FILE.
# Several build folders share one web/ folder, so the whole step runs under one lock.

get_filename_component(lock_folder "${LOCK_FILE}" DIRECTORY)
file(MAKE_DIRECTORY "${lock_folder}")
file(LOCK "${LOCK_FILE}" GUARD PROCESS TIMEOUT 1800 RESULT_VARIABLE lock_result)
if(NOT lock_result STREQUAL "0")
  message(FATAL_ERROR "cannot take the page build lock ${LOCK_FILE}: ${lock_result}")
endif()

function(run_npm)
  execute_process(COMMAND npm ${ARGN} WORKING_DIRECTORY "${WEB_DIR}" RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "npm ${ARGN} failed in ${WEB_DIR} (${code})")
  endif()
endfunction()

if(EXISTS "${WEB_DIR}/package.json")
  # Install the dependencies only when the lock (or the manifest) is newer than what npm last
  # installed; `npm ci` wipes node_modules, which other builds may be reading.
  set(installed "${WEB_DIR}/node_modules/.package-lock.json")
  if(EXISTS "${WEB_DIR}/package-lock.json")
    set(manifest "${WEB_DIR}/package-lock.json")
    set(install_command ci)
  else()
    set(manifest "${WEB_DIR}/package.json")
    set(install_command install)
  endif()
  if(NOT EXISTS "${installed}" OR "${manifest}" IS_NEWER_THAN "${installed}")
    run_npm(${install_command} --no-audit --no-fund)
  endif()
  run_npm(run build)
  set(page_dir "${WEB_DIR}/dist")
else()
  set(page_dir "${FALLBACK_DIR}")
endif()

if(NOT EXISTS "${page_dir}/index.html")
  message(FATAL_ERROR "the page folder ${page_dir} has no index.html")
endif()
execute_process(COMMAND "${EMBED_TOOL}" "${page_dir}" "${OUTPUT}" "${FUNCTION}" RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "embed-page failed for ${page_dir}")
endif()
file(LOCK "${LOCK_FILE}" RELEASE)
