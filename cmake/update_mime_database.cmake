# Rebuilds the shared MIME database in a folder (share/mime), when the tool is there.
function(kavrol_update_mime_database folder)
  find_program(KAVROL_UPDATE_MIME update-mime-database)
  if(NOT KAVROL_UPDATE_MIME)
    message(STATUS "update-mime-database not found: the MIME types take effect once it has run")
    return()
  endif()
  message(STATUS "Updating the MIME database in ${folder}")
  execute_process(COMMAND ${KAVROL_UPDATE_MIME} ${folder} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(WARNING "update-mime-database ${folder} failed (${result})")
  endif()
endfunction()

# After the last package has left a MIME folder, the database rebuilt there describes no
# type at all: its files (and the folder, when nothing else is in it) are removed rather
# than left behind. A folder that still holds packages keeps its rebuilt database.
function(kavrol_drop_empty_mime_database folder)
  file(GLOB packages "${folder}/packages/*.xml")
  if(packages OR NOT IS_DIRECTORY "${folder}")
    return()
  endif()
  message(STATUS "No MIME packages left in ${folder}: removing its empty database")
  foreach(generated aliases generic-icons globs globs2 icons magic mime.cache subclasses treemagic types
                    version XMLnamespaces)
    file(REMOVE "${folder}/${generated}")
  endforeach()
  # The media-type folders (application/, ...) that update-mime-database emptied, then the
  # packages folder and the MIME folder itself, each only when empty.
  file(GLOB entries LIST_DIRECTORIES true "${folder}/*")
  foreach(entry IN LISTS entries)
    file(GLOB inside LIST_DIRECTORIES true "${entry}/*")
    if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}" AND NOT inside)
      file(REMOVE_RECURSE "${entry}")
    endif()
  endforeach()
  file(GLOB inside LIST_DIRECTORIES true "${folder}/*")
  if(NOT inside)
    file(REMOVE_RECURSE "${folder}")
  endif()
endfunction()
