# Installs the scheduling examples (under the documentation) and the systemd template units
# (in the systemd unit directory, not enabled) with the program's installed path in place of
# /usr/bin/talmor. Run by `cmake --install`, where CMAKE_INSTALL_PREFIX is the prefix in force.
if(IS_ABSOLUTE "${talmor_bin_dir}")
  set(bin "${talmor_bin_dir}")
else()
  set(bin "${CMAKE_INSTALL_PREFIX}/${talmor_bin_dir}")
endif()
foreach(directory doc unit)
  if(NOT IS_ABSOLUTE "${talmor_${directory}_dir}")
    set(talmor_${directory}_dir "${CMAKE_INSTALL_PREFIX}/${talmor_${directory}_dir}")
  endif()
endforeach()

set(schedule "${talmor_source_dir}/examples/schedule")
foreach(name crontab cron.d/talmor talmor@.service talmor@.timer)
  file(READ "${schedule}/${name}" text)
  string(REPLACE "/usr/bin/talmor" "${bin}/talmor" text "${text}")
  if(NOT bin STREQUAL "/usr/bin")
    string(REPLACE "PATH=/usr/bin:/bin" "PATH=${bin}:/usr/bin:/bin" text "${text}")
  endif()
  file(WRITE "${talmor_work_dir}/${name}" "${text}")
endforeach()

file(INSTALL "${talmor_work_dir}/crontab" "${talmor_work_dir}/cron.d" "${talmor_work_dir}/talmor@.service"
             "${talmor_work_dir}/talmor@.timer"
     DESTINATION "${talmor_doc_dir}/examples/schedule")
file(INSTALL "${talmor_work_dir}/talmor@.service" "${talmor_work_dir}/talmor@.timer"
     DESTINATION "${talmor_unit_dir}")
